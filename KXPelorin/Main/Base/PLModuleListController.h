#pragma once

#include <QPointer>

#include <memory>
#include <vector>

#include "KXPelorin/Main/Common/PLViewController.h"

class PLModuleContentController;
class PLModuleInfo;
class PLModuleListCell;
class QLabel;
class QScrollArea;

// The left column of the module view: five rows of 52 points and the logo below them. The rows
// are the module view's own objects; a click hands the row to the page host. Main thread only.
class PLModuleListController : public PLViewController {
    Q_OBJECT
public:
    static constexpr int rowHeight = 52;

    explicit PLModuleListController(std::vector<std::shared_ptr<PLModuleInfo>> modules, QObject* parent = nullptr);
    ~PLModuleListController() override;

    const std::vector<std::shared_ptr<PLModuleInfo>>& modules() const { return modules_; }

    // Held weakly: the module view owns the page host.
    PLModuleContentController* contentController() const { return contentController_; }
    void setContentController(PLModuleContentController* controller) { contentController_ = controller; }

    int numberOfRows() const { return static_cast<int>(modules_.size()); }
    // A new cell for `row`, every time.
    PLModuleListCell* tableViewViewForRow(int row);
    // Re-creates every cell from the rows.
    void reloadData();

    QWidget* tableView();
    QScrollArea* enclosingScrollView();
    QLabel* logoImageView() const { return logoImageView_; }
    // The cells on screen, top to bottom.
    std::vector<PLModuleListCell*> cells() const;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void setupUI();

    std::vector<std::shared_ptr<PLModuleInfo>> modules_;
    QPointer<PLModuleContentController> contentController_;
    QPointer<QWidget> tableView_;
    QPointer<QScrollArea> enclosingScrollView_;
    QLabel* logoImageView_ = nullptr;
};
