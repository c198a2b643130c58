#pragma once

#include <memory>
#include <optional>

#include <QSplitter>

#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "Platform/NotificationCenter.h"

class PLAppDetaiView;
class PLAppListView;

// The scanned state of the uninstaller page: the application list beside the detail of the
// highlighted application. The class also holds the page's one view model.
class PLAUContentView : public QSplitter {
    Q_OBJECT
public:
    explicit PLAUContentView(QWidget* parent = nullptr);
    ~PLAUContentView() override;

    // The page's one view model; every view of the page reaches it through here.
    static std::shared_ptr<PLAUViewModel> viewModel();
    // Tests put a view model over fake tasks in place before the page is built.
    static void setViewModel(std::shared_ptr<PLAUViewModel> model);

    const std::optional<PLAUViewModel::AppList>& apps() const { return apps_; }
    // Every assignment refreshes both panes.
    void setApps(std::optional<PLAUViewModel::AppList> apps);
    // Back to the unsearched, unfiltered list (force: also when nothing changed).
    void reset(bool force);

    // Both panes again from the view model's list.
    void updateListAndDetaiView();
    void updateListSearchAndFilterUI(bool force);

    PLAppListView* appListView();
    PLAppDetaiView* appDetailView();

private:
    void setupUI();
    // The detail follows the first highlighted application of the view model's list.
    void showHighlightedDetail();

    std::optional<PLAUViewModel::AppList> apps_;
    PLAppListView* appListView_ = nullptr;
    PLAppDetaiView* appDetailView_ = nullptr;
    platform::ObserverToken listRemoved_;
};
