/*
 * Declares the dialog shown after a removal. size and count keep the values that setSize and
 * setCount last received, and the accessors expose its labels, animation and button.
 */
#pragma once

#include <cstdint>
#include <functional>

#include "KXPelorin/Main/BigFile/View/PLBigFileDialogFrame.h"

class PLAnimationView;
class QLabel;

// Shown when a removal is over: the bytes removed and, when some failed, how many. Main thread.
class PLBigFileCleanedView : public PLBigFileDialogFrame {
    Q_OBJECT
public:
    explicit PLBigFileCleanedView(QWidget* parent = nullptr);

    // Called by Finish; if it is left empty, Finish does nothing.
    std::function<void()> cleanFinished;
    std::uint64_t size() const { return size_; }
    void setSize(std::uint64_t bytes);
    std::uint64_t count() const { return count_; }
    // failed is the number of files not removed; 0 leaves the count text empty.
    void setCount(std::uint64_t failed);

    QLabel* sizelabel() const { return sizelabel_; }
    QLabel* countlabel() const { return countlabel_; }
    PLAnimationView* imageView() const { return imageView_; }
    PLPrimaryButton* finishButton() const { return finish_; }

protected:
    void layoutContent() override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::uint64_t size_ = 0;
    std::uint64_t count_ = 0;
    PLAnimationView* imageView_;
    PLLabel* headline_;
    QLabel* sizelabel_;
    QLabel* countlabel_;
    PLPrimaryButton* finish_;
};
