#pragma once

#include <cstddef>
#include <functional>

#include "KXPelorin/Main/BigFile/View/PLBigFileDialogFrame.h"

// Shown when a scan ends without any large file; it says how many folders could not be read,
// if any, so that nothing reads as a clean result that was not one. Main thread.
class PLBigFileNotFoundView : public PLBigFileDialogFrame {
    Q_OBJECT
public:
    explicit PLBigFileNotFoundView(QWidget* parent = nullptr);

    std::function<void()> btnClicked;
    void setUnreadableFolderCount(std::size_t count);

    PLLabel* headline() const { return headline_; }
    PLLabel* text() const { return text_; }
    PLPrimaryButton* finishButton() const { return finish_; }

protected:
    void layoutContent() override;

private:
    QWidget* picture_;
    PLLabel* headline_;
    PLLabel* text_;
    PLPrimaryButton* finish_;
};
