#pragma once

#include <memory>
#include <optional>

#include <QSplitter>

#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "Platform/NotificationCenter.h"

class PLAppDetaiView;
class PLAppListView;

// The scanned state of the uninstaller page: the application list beside the detail of the
// highlighted application, over the page's view model.
class PLAUContentView : public QSplitter {
    Q_OBJECT
public:
    explicit PLAUContentView(std::shared_ptr<PLAUViewModel> viewModel, QWidget* parent = nullptr);
    ~PLAUContentView() override;

    const std::shared_ptr<PLAUViewModel>& viewModel() const { return viewModel_; }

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

    std::shared_ptr<PLAUViewModel> viewModel_;
    std::optional<PLAUViewModel::AppList> apps_;
    PLAppListView* appListView_ = nullptr;
    PLAppDetaiView* appDetailView_ = nullptr;
    platform::ObserverToken listRemoved_;
};
