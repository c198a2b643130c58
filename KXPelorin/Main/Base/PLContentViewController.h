#pragma once

#include <QSplitter>

#include <memory>
#include <vector>

#include "KXPelorin/Main/Common/PLViewController.h"
#include "PLModule.h"

class PLModuleContentController;
class PLModuleInfo;
class PLModuleListController;

// The module view's split view: side by side, without a visible divider.
class PLContentSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit PLContentSplitView(QWidget* parent = nullptr);
};

// The module view: the module list on the left, the page host on the right. Owns the five rows,
// the list and the page host. Main thread only.
class PLContentViewController : public PLViewController {
    Q_OBJECT
public:
    static constexpr int listThickness = 220;
    static constexpr int contentMinimumThickness = 932;

    explicit PLContentViewController(QObject* parent = nullptr);
    ~PLContentViewController() override;

    PLModuleListController* moduleListCtrl();
    PLModuleContentController* moduleContentCtrl() const { return moduleContentCtrl_.get(); }
    const std::vector<std::shared_ptr<PLModuleInfo>>& modules() const { return modules_; }

    // Selects the row of `key` and shows its page; a key without a row changes nothing.
    void showModuleFor(PLModule key);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void setupUI();

    std::vector<std::shared_ptr<PLModuleInfo>> modules_;
    std::unique_ptr<PLModuleListController> moduleListCtrl_;
    std::unique_ptr<PLModuleContentController> moduleContentCtrl_;
};
