#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class PLAnimationView;
class PLLabel;
class PLPrimaryButton;

// The result of an uninstall: the bytes cleaned and the applications removed, and the button that
// closes the flow. Main thread.
class PLAURemovedView : public QWidget {
    Q_OBJECT
public:
    explicit PLAURemovedView(QWidget* parent = nullptr);

    std::function<void()> cleanFinished;

    std::uint64_t size() const { return size_; }
    // Every assignment rewrites the size line.
    void setSize(std::uint64_t size);
    std::int64_t count() const { return count_; }
    // Every assignment rewrites the count line; 0 empties it.
    void setCount(std::int64_t count);
    // Plays the animation once.
    void startAnimating();

    PLAnimationView* imageView() const { return imageView_; }
    PLLabel* sizelabel() const { return sizelabel_; }
    PLLabel* countlabel() const { return countlabel_; }
    PLPrimaryButton* finishButton() const { return finishButton_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setupUI();
    PLAnimationView* imageView_ = nullptr;
    std::uint64_t size_ = 0;
    std::int64_t count_ = 0;
    PLLabel* sizelabel_ = nullptr;
    PLLabel* countlabel_ = nullptr;
    PLPrimaryButton* finishButton_ = nullptr;
};
