/*
 * Declares the in-progress dialog and the result dialog of a clean. Each is a fixed layout of
 * labels, an animation and a Finish button, built once in setupUI and placed on resize. The owner
 * drives the first through its progress methods and the second through setSize, setCount and
 * startAnimating. It hears about Finish through cleanFinished.
 */
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class PLAnimationView;
class PLAutoLinearProgressBar;
class PLLabel;
class PLPrimaryButton;

// The dialog shown while the selection is removed (720 × 560): "file_removing" and a bar paced by
// time, which runs to 100 % once the removal has succeeded. It never closes itself. Main thread.
class PLCleanerCleaningView : public QWidget {
    Q_OBJECT
public:
    explicit PLCleanerCleaningView(const QRect& frame, QWidget* parent = nullptr);

    // Called when Finish is clicked; while empty, a click does nothing.
    std::function<void()> cleanFinished;

    void setProgress(double value);
    void resetStartProgressStatus();
    void resetEndProgressStatus();
    // Hands the bar a callback to run when it completes.
    void progressFinisedWithCompletion(std::function<void(double)> completion);

    PLAutoLinearProgressBar* progressBar() const { return progressBar_; }
    PLPrimaryButton* finishButton() const { return finishButton_; }
    PLLabel* titleLabel() const { return titleLabel_; }

protected:
    // An empty handler leaves the press accepted, so it does not pass on to the parent widget.
    void mousePressEvent(QMouseEvent*) override {}
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();

    QWidget* content_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    PLLabel* titleLabel_ = nullptr;
    PLAnimationView* animation_ = nullptr;
    PLLabel* hintLabel_ = nullptr;
    PLAutoLinearProgressBar* progressBar_ = nullptr;
    PLPrimaryButton* finishButton_ = nullptr;
};

// The dialog that ends a clean (720 × 560): "file_removed" once and the size removed. Main thread.
class PLCleanerCleanedView : public QWidget {
    Q_OBJECT
public:
    explicit PLCleanerCleanedView(const QRect& frame, QWidget* parent = nullptr);

    std::function<void()> cleanFinished;

    std::uint64_t size() const { return size_; }
    // Stores the size, rewrites its label and lays out again.
    void setSize(std::uint64_t size);
    std::uint64_t count() const { return count_; }
    // Zero clears the text after the size; otherwise it is shown in rich text.
    void setCount(std::uint64_t count);
    void startAnimating();

    PLAnimationView* animationView() const { return animationView_; }
    PLLabel* sizelabel() const { return sizelabel_; }
    PLLabel* countlabel() const { return countlabel_; }
    PLPrimaryButton* finishButton() const { return finishButton_; }

protected:
    // As in the cleaning dialog, presses stop here.
    void mousePressEvent(QMouseEvent*) override {}
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    // Places every child; it depends on the labels' current text, so it must run after either of
    // them changes.
    void layoutSubviews();

    QWidget* content_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    PLLabel* titleLabel_ = nullptr;
    PLAnimationView* animationView_ = nullptr;
    PLLabel* headlineLabel_ = nullptr;
    PLLabel* sizelabel_ = nullptr;
    PLLabel* countlabel_ = nullptr;
    PLPrimaryButton* finishButton_ = nullptr;
    // The last values passed to setSize and setCount, read back only through the getters.
    std::uint64_t size_ = 0;
    std::uint64_t count_ = 0;
};
