/*
 * Builds the uninstaller's two-pane split over the shared view model: the application list on the
 * left and one application's detail on the right, each created lazily. The list's search, filter,
 * sort-type and sort-order callbacks each copy the view model's current value, change one part,
 * write it back, then refresh both panes. The detail shows the first highlighted application of
 * the view model's list. A removal notification reloads the panes from that list.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAUContentView.h"

#include <QPalette>
#include <QPointer>

#include <algorithm>

#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/Main/Common/View/ViewKit.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppDetaiView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppListView.h"
#include "KXPelorin/Main/Uninstall/Views/UninstallViewKit.h"

namespace {

using SearchType = PLAUViewModel::SearchType;
using SortType = PLAUViewModel::SortType;

}  // namespace

PLAUContentView::PLAUContentView(std::shared_ptr<PLAUViewModel> viewModel, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), viewModel_(std::move(viewModel)) {
    auto& center = platform::NotificationCenter::defaultCenter();
    QPointer<PLAUContentView> weak(this);
    // Keeping the token in listRemoved_ ties the registration to this view, and the QPointer check
    // makes a late notification do nothing.
    listRemoved_ = platform::ObserverToken(
        center, center.addObserver(PLAUViewModel::kAppListRemovedNotification, [weak](const platform::Notification&) {
            if (weak) weak->setApps(weak->viewModel()->apps());
        }));
    setupUI();
}

PLAUContentView::~PLAUContentView() = default;

void PLAUContentView::setupUI() {
    setHandleWidth(1);
    setChildrenCollapsible(false);
    // The divider: one point of "#193d49".
    setStyleSheet(QStringLiteral("QSplitter::handle { background: #193d49; }"));
    // Calling the getters here creates both panes, so the list takes splitter index 0 and the
    // detail index 1, as the stretch factors below assume.
    for (QWidget* pane : {static_cast<QWidget*>(appListView()), static_cast<QWidget*>(appDetailView())}) {
        viewkit::fill(pane, uninstallui::hex("#1D2B40", 0.2));
        addWidget(pane);
    }
    // The list is 0.68 times as wide as the detail.
    setStretchFactor(0, 68);
    setStretchFactor(1, 100);
    setSizes({360, 524});
}

PLAppListView* PLAUContentView::appListView() {
    if (appListView_) return appListView_;
    appListView_ = new PLAppListView(viewModel_);
    appListView_->resize(360, 0);
    QPointer<PLAUContentView> weak(this);
    // Each callback holds the view model by shared_ptr, so it still updates the model's state
    // after this view is gone; only the refresh is skipped.
    appListView_->setSearchBarTextDidChanged([weak, model = viewModel_](const QString& text) {
        auto search = model->searchType();
        search.setKeyWord(text.toStdString());
        model->setSearchType(search);
        if (weak) weak->updateListAndDetaiView();
    });
    appListView_->setFilterItemsChanged([weak, model = viewModel_](int index) {
        auto search = model->searchType();
        // Index 0 is all and 1 the app-store apps; every other index, such as 2, falls to other.
        search.changeSelf(index == 0 ? SearchType::all() : index == 1 ? SearchType::appStore() : SearchType::other());
        model->setSearchType(search);
        if (weak) weak->updateListAndDetaiView();
    });
    appListView_->didSelectCell = [weak](const std::shared_ptr<PLAUModel>& app) {
        if (weak) weak->appDetailView()->setModel(app);
    };
    appListView_->sortTypeChanged = [weak, model = viewModel_](PLAppListView::SortType type) {
        auto sort = model->sortType();
        // The current order is kept, so switching from name descending to size gives size
        // descending.
        const auto order = sort.order();
        sort.changeSelf(type == PLAppListView::SortType::name   ? SortType::name(order)
                        : type == PLAppListView::SortType::size ? SortType::size(order)
                                                                : SortType::lastUsedDate(order));
        model->setSortType(sort);
        if (weak) weak->updateListAndDetaiView();
    };
    appListView_->sortOrderChanged = [weak, model = viewModel_](PLAppListView::SortOrder order) {
        auto sort = model->sortType();
        sort.setOrder(order == PLAppListView::SortOrder::ascend ? SortType::SortOrder::ascend
                                                                : SortType::SortOrder::descend);
        model->setSortType(sort);
        if (weak) weak->updateListAndDetaiView();
    };
    return appListView_;
}

PLAppDetaiView* PLAUContentView::appDetailView() {
    if (appDetailView_) return appDetailView_;
    appDetailView_ = new PLAppDetaiView(viewModel_);
    appDetailView_->resize(524, 0);
    QPointer<PLAUContentView> weak(this);
    appDetailView_->showAllAppsEvent = [weak, model = viewModel_] {
        model->reset(false);
        if (weak) weak->reset(false);
    };
    return appDetailView_;
}

// With apps [A, B*, C*], where * marks highlighted, B is shown; with no list or nothing
// highlighted the detail gets a null model.
void PLAUContentView::showHighlightedDetail() {
    const auto& apps = viewModel()->apps();
    std::shared_ptr<PLAUModel> shown;
    if (apps) {
        const auto found = std::find_if(apps->begin(), apps->end(), [](const auto& app) { return app->isHlight(); });
        if (found != apps->end()) shown = *found;
    }
    appDetailView()->setModel(shown);
}

void PLAUContentView::updateListAndDetaiView() {
    appListView()->setApps(viewModel()->apps());
    showHighlightedDetail();
}

void PLAUContentView::setApps(std::optional<PLAUViewModel::AppList> apps) {
    apps_ = std::move(apps);
    appListView()->setApps(apps_);
    showHighlightedDetail();
}

void PLAUContentView::updateListSearchAndFilterUI(bool force) { appListView()->reset(force); }

// The list's search and filter controls reset first, then both panes reload from the view model.
void PLAUContentView::reset(bool force) {
    updateListSearchAndFilterUI(force);
    updateListAndDetaiView();
}
