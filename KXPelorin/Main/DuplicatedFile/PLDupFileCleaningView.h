#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>

class PLAnimationView;
class PLAutoLinearProgressBar;
class PLLabel;
class PLPrimaryButton;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;

// The three dialog contents around a removal and an empty scan, 720 x 560.
class PLDupFileDialogFrame : public QWidget {
    Q_OBJECT
public:
    PLDupFileDialogFrame(const QString& titleKey, const QString& background, QWidget* parent);
    // The 76-point bar along a dialog's bottom that holds its buttons.
    static std::pair<QWidget*, QHBoxLayout*> buttonBar(QWidget* parent);

    PLLabel* titleLabel = nullptr;
    PLPrimaryButton* confirmButton = nullptr;

protected:
    QVBoxLayout* body = nullptr;
};

// The removal runs: waiting text, percent bar, a Confirm that cannot be clicked. Calls
// cleanFinished when the bar reaches 100 percent.
class PLDupFileCleaningView : public PLDupFileDialogFrame {
    Q_OBJECT
public:
    explicit PLDupFileCleaningView(QWidget* parent = nullptr);
    std::function<void()> cleanFinished;
    // "file_removing", looping.
    PLAnimationView* animationView = nullptr;
    PLAutoLinearProgressBar* progressBar = nullptr;
};

// The removal is over: what was moved, and what was not and why.
class PLDupFileCleanedView : public PLDupFileDialogFrame {
    Q_OBJECT
public:
    explicit PLDupFileCleanedView(QWidget* parent = nullptr);
    std::function<void()> cleanFinished;

    std::uint64_t size() const { return size_; }
    void setSize(std::uint64_t size);
    std::uint64_t count() const { return count_; }
    void setCount(std::uint64_t count);
    // Copies that stayed in place and the reason; 0 hides the line. Any left turns the title,
    // picture and headline from "completed" to what did not happen.
    void setNotMoved(std::uint64_t count, const QString& reason);
    std::uint64_t notMoved() const { return notMoved_; }

    // "file_removed", played once; shown only when every chosen copy was moved.
    PLAnimationView* animationView = nullptr;
    // The warning in the animation's place otherwise.
    QLabel* warningPicture = nullptr;
    PLLabel* headline = nullptr;
    PLLabel* countlabel = nullptr;
    PLLabel* sizeLabel = nullptr;
    PLLabel* descLabel = nullptr;
    PLLabel* failureLabel = nullptr;

private:
    void updateLook();

    std::uint64_t size_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t notMoved_ = 0;
};

// A finished scan found no duplicate.
class PLDupFileNotFoundView : public PLDupFileDialogFrame {
    Q_OBJECT
public:
    explicit PLDupFileNotFoundView(QWidget* parent = nullptr);
    std::function<void()> sureAction;
};
