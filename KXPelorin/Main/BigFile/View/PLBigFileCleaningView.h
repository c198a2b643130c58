#pragma once

#include <functional>

#include "KXPelorin/Main/BigFile/View/PLBigFileDialogFrame.h"

class PLAutoLinearProgressBar;
class PLAnimationView;

// Shown while files are removed: the removing animation, a line of text, the progress bar and a
// "Finish" that stays disabled. Main thread.
class PLBigFileCleaningView : public PLBigFileDialogFrame {
    Q_OBJECT
public:
    explicit PLBigFileCleaningView(QWidget* parent = nullptr);

    std::function<void()> cleanFinished;
    PLAutoLinearProgressBar* progressBar() const { return progressBar_; }
    PLAnimationView* animationView() const { return animation_; }
    PLPrimaryButton* finishButton() const { return finish_; }

protected:
    void layoutContent() override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    PLAnimationView* animation_;
    PLLabel* text_;
    PLAutoLinearProgressBar* progressBar_;
    PLPrimaryButton* finish_;
};
