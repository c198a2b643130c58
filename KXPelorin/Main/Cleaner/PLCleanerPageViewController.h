#pragma once

#include "KXPelorin/Main/Base/PLBaseViewController.h"

class PLCleanContentView;
class PLCleanerViewModel;
class PLLabel;

// The junk-cleaner page (module key 2): a header with the size cleaned last time, and the page's
// content below it. Main thread.
class PLCleanerPageViewController : public PLBaseViewController {
    Q_OBJECT
public:
    // The page of `model`; the shared view model when none is given.
    explicit PLCleanerPageViewController(PLCleanerViewModel* model = nullptr, QObject* parent = nullptr);

    PLLabel* titleLabel() const { return titleLabel_; }
    PLLabel* subTitleLabel() const { return subTitleLabel_; }
    PLCleanContentView* contentView() const { return contentView_; }

    void reload();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidAppear();

    PLCleanerViewModel& model_;
    PLLabel* titleLabel_ = nullptr;
    PLLabel* subTitleLabel_ = nullptr;
    PLCleanContentView* contentView_ = nullptr;
};
