#pragma once

#include <memory>

#include "PLBaseViewController.h"

class PLContentViewController;
class PLFirstEntryViewController;

// The main window's root: the first-run agreement page or the module view, over the window's
// background picture. Main thread only.
class PLMainViewController : public PLBaseViewController {
    Q_OBJECT
public:
    explicit PLMainViewController(QObject* parent = nullptr);
    ~PLMainViewController() override;

    // Made on first use.
    PLContentViewController* contentViewController();
    PLFirstEntryViewController* firstEntryCtrl();
    // The controller shown now, or null.
    PLViewController* shownChild() const { return shownChild_; }

    void showContentUIForState(bool firstUsing);

    // The reveal that brought the shown child in, in milliseconds (0 before any).
    int lastRevealMilliseconds() const { return lastRevealMilliseconds_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void setupUI();
    void startWebsiteServices();

    std::unique_ptr<PLContentViewController> contentViewController_;
    std::unique_ptr<PLFirstEntryViewController> firstEntryCtrl_;
    PLViewController* shownChild_ = nullptr;
    int lastRevealMilliseconds_ = 0;
};
