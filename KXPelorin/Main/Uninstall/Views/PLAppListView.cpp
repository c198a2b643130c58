/*
 * Builds the application list page: a search bar, a sort button with a checkable menu, a filter
 * segment control and an outline view of PLAppListCell rows. Each sort type and order maps to a
 * raw key string, which is the menu item's data, the key for its label text and the value read
 * back when the item is clicked. setApps fills the outline with one empty item per application,
 * and viewFor builds or reuses a cell for each row from apps_. setApps also keeps exactly one
 * application lit and scrolls to it. The sort button, menu and segment control are created on
 * first use. Search, filter, sort and row events are passed on to handlers the owner installs.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAppListView.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>

#include <algorithm>

#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/Main/Common/View/PLSearchBar.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppListCell.h"
#include "KXPelorin/Main/Uninstall/Views/PLRowOutlineView.h"
#include "KXPelorin/Main/Uninstall/Views/PLSegmentControl.h"
#include "KXPelorin/Main/Uninstall/Views/UninstallViewKit.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "Platform/Dispatch.h"
#include "Platform/Layout.h"

namespace {

// The reuse identifier shared by makeView and setIdentifier.
constexpr const char* kCellIdentifier = "PLAppListCell";
// This order sets the menu order, the order of types() and the order sortType searches.
constexpr PLAppListView::SortType kTypes[] = {PLAppListView::SortType::name, PLAppListView::SortType::size,
                                             PLAppListView::SortType::lastUsedDate};
constexpr PLAppListView::SortOrder kOrders[] = {PLAppListView::SortOrder::ascend, PLAppListView::SortOrder::descend};

// Repaints the arrow white and keeps its alpha, because SourceIn takes shape from the image and
// colour from the fill. A missing image gives an empty icon.
QIcon whiteArrow() {
    QImage image = PLImage::named(QStringLiteral("icon_common_arrow_down"));
    if (image.isNull()) return {};
    // Painting with a composition mode needs a premultiplied format.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), Qt::white);
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

// Ticks the item carrying `key` among the items carrying one of `group`; the ticked item, or null.
QAction* tick(QMenu* menu, const QString& key, const QStringList& group) {
    // Unticks only the items in the group; for example, choosing "sort.size" clears "sort.name"
    // and leaves the order items alone.
    for (QAction* item : menu->actions())
        if (item->isChecked() && group.contains(item->data().toString())) item->setChecked(false);
    for (QAction* item : menu->actions())
        if (item->data().toString() == key) {
            item->setChecked(true);
            return item;
        }
    // When no item carries the key, the group is left unticked.
    return nullptr;
}

// The raw key strings of the given cases, used as the group in tick.
QStringList keys(const auto& cases) {
    QStringList out;
    for (auto each : cases) out << QString::fromLatin1(PLAppListView::rawValue(each));
    return out;
}

}  // namespace

// The returned keys are both stored data and text keys. A value outside the three cases falls back
// to "sort.name".
const char* PLAppListView::rawValue(SortType type) {
    switch (type) {
        case SortType::name: return "sort.name";
        case SortType::size: return "sort.size";
        case SortType::lastUsedDate: return "sort.lastOpenDate";
    }
    return "sort.name";
}

const char* PLAppListView::rawValue(SortOrder order) { return order == SortOrder::ascend ? "sort.asc" : "sort.des"; }

// Unknown keys give nullopt, and the click handlers then ignore the item.
std::optional<PLAppListView::SortType> PLAppListView::sortType(const QString& raw) {
    for (auto type : kTypes)
        if (raw == QLatin1String(rawValue(type))) return type;
    return std::nullopt;
}

std::optional<PLAppListView::SortOrder> PLAppListView::sortOrder(const QString& raw) {
    for (auto order : kOrders)
        if (raw == QLatin1String(rawValue(order))) return order;
    return std::nullopt;
}

// The argument only picks the overload; the labels come back in kTypes order.
QStringList PLAppListView::types(SortType) {
    QStringList out;
    for (auto type : kTypes) out << uninstallui::text(rawValue(type));
    return out;
}

QStringList PLAppListView::types(SortOrder) {
    QStringList out;
    for (auto order : kOrders) out << uninstallui::text(rawValue(order));
    return out;
}

PLAppListView::PLAppListView(std::shared_ptr<PLAUViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)) {
    searchBar_ = new PLSearchBar(this);
    searchBar_->setCornerRadius(8);
    outlineView_ = new PLRowOutlineView(this);
    rows_ = new QStandardItemModel(this);
    outlineView_->setModel(rows_);
    // Every row is 68 px high.
    outlineView_->heightOfRow = [](const QModelIndex&) { return 68; };
    outlineView_->viewFor = [this](const QModelIndex& index) { return viewFor(index.row()); };
    setupUI();
    // Must follow setupUI, since it ticks menu items and selects a segment.
    defaultUIStyle();
}

PLAppListView::~PLAppListView() = default;

void PLAppListView::setupUI() {
    sortButton();
    segmentControl();
}

void PLAppListView::resizeEvent(QResizeEvent*) { layoutContent(); }

void PLAppListView::layoutContent() {
    searchBar_->setGeometry(16, 16, 160, 28);
    QPushButton* button = sortButton();
    // Sizing the button to its text and icon first lets it be right-aligned 16 px from the edge,
    // at y = 20.
    button->adjustSize();
    button->setGeometry(width() - 16 - button->width(), 16 + (28 - 20) / 2, button->width(), 20);
    segmentControl()->setGeometry(16, 16 + 28 + 16, std::max(0, width() - 32), 24);
    // The list starts at 100, below the search row and the segments, each with a 16 px gap.
    const int top = 16 + 28 + 16 + 24 + 16;
    // The list takes the rest of the height less a 16 px bottom margin, and never less than 0.
    outlineView_->scrollView()->setGeometry(0, top, width(), std::max(0, height() - 16 - top));
}

QPushButton* PLAppListView::sortButton() {
    // Created once; setupUI makes the first call.
    if (sortButton_) return sortButton_;
    sortButton_ = new QPushButton(this);
    sortButton_->setFlat(true);
    sortButton_->setFocusPolicy(Qt::NoFocus);
    sortButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: white; }"));
    sortButton_->setIcon(whiteArrow());
    sortButton_->setIconSize(QSize(16, 16));
    sortButton_->setLayoutDirection(Qt::RightToLeft);  // the image right of the title
    sortButton_->setFont(PLFont::systemFont(12));
    connect(sortButton_, &QPushButton::clicked, this, [this] { sortMenuShow(); });
    return sortButton_;
}

QMenu* PLAppListView::sortMenu() {
    if (sortMenu_) return sortMenu_;
    // Built once, when the sort button is first clicked or when a sort item is first ticked.
    sortMenu_ = new QMenu(this);
    for (auto type : kTypes) {
        QAction* item = sortMenu_->addAction(uninstallui::text(rawValue(type)));
        item->setCheckable(true);
        item->setData(QString::fromLatin1(rawValue(type)));
        // The item pointer is captured, so the handler reads that item's raw key.
        connect(item, &QAction::triggered, this, [this, item] { sortTypeClicked(item); });
    }
    sortMenu_->addSeparator();
    for (auto order : kOrders) {
        QAction* item = sortMenu_->addAction(uninstallui::text(rawValue(order)));
        item->setCheckable(true);
        item->setData(QString::fromLatin1(rawValue(order)));
        connect(item, &QAction::triggered, this, [this, item] { sortOrderClicked(item); });
    }
    return sortMenu_;
}

PLSegmentControl* PLAppListView::segmentControl() {
    if (segmentControl_) return segmentControl_;
    segmentControl_ = new PLSegmentControl(this);
    // Linux has no App Store: there the middle segment holds the applications installed from a store remote.
    const bool linux = platform::Layout::kind() == platform::LayoutKind::linux;
    for (const char* key : {"all programs", linux ? "store apps" : "App Store", "other"})
        segmentControl_->addSegment(new PLSegment(uninstallui::text(key)));
    return segmentControl_;
}

void PLAppListView::setSearchBarTextDidChanged(std::function<void(const QString&)> handler) {
    // The stored handler is called through a guarded forwarder; installing another one replaces
    // it.
    searchBarTextDidChanged_ = std::move(handler);
    QPointer<PLAppListView> weak(this);
    searchBar_->textDidChange = [weak](const QString& text) {
        if (weak && weak->searchBarTextDidChanged_) weak->searchBarTextDidChanged_(text);
    };
}

void PLAppListView::setFilterItemsChanged(std::function<void(int)> handler) {
    filterItemsChanged_ = std::move(handler);
    QPointer<PLAppListView> weak(this);
    // The index of the chosen segment is passed on unchanged.
    segmentControl()->didSelectedSegment = [weak](PLSegment*, int index) {
        if (weak && weak->filterItemsChanged_) weak->filterItemsChanged_(index);
    };
}

void PLAppListView::sortMenuShow() {
    QPointer<PLAppListView> weak(this);
    // The menu opens on a later turn of the main queue, 8 px below the button's bottom-left
    // corner, and only if the view still exists.
    platform::dispatch::mainQueue()->async([weak] {
        if (!weak) return;
        QPushButton* button = weak->sortButton();
        weak->sortMenu()->popup(button->mapToGlobal(QPoint(0, button->height() + 8)));
    });
}

void PLAppListView::menuSetSelectedSortType(SortType type, bool shouldCallback) {
    // When no item matches, nothing changes and no handler runs.
    QAction* item = tick(sortMenu(), QString::fromLatin1(rawValue(type)), keys(kTypes));
    if (!item) return;
    // The button takes the ticked item's localised title, so the layout is redone for its new
    // width.
    sortButton()->setText(uninstallui::format("sort %@", item->text().toStdString()));
    layoutContent();
    // shouldCallback is false when reset sets the menu without telling the owner.
    if (shouldCallback && sortTypeChanged) sortTypeChanged(type);
}

void PLAppListView::menuSetSelectedSortOrder(SortOrder order, bool shouldCallback) {
    if (!tick(sortMenu(), QString::fromLatin1(rawValue(order)), keys(kOrders))) return;
    if (shouldCallback && sortOrderChanged) sortOrderChanged(order);
}

void PLAppListView::sortTypeClicked(QAction* item) {
    if (const auto type = sortType(item->data().toString())) menuSetSelectedSortType(*type, true);
}

void PLAppListView::sortOrderClicked(QAction* item) {
    if (const auto order = sortOrder(item->data().toString())) menuSetSelectedSortOrder(*order, true);
}

void PLAppListView::defaultUIStyle() {
    const auto& model = viewModel_;
    // Maps the view model's stored sort onto this view's own enum and reports it.
    switch (model->sortType().type()) {
        case PLAUViewModel::SortType::Case::name: menuSetSelectedSortType(SortType::name, true); break;
        case PLAUViewModel::SortType::Case::size: menuSetSelectedSortType(SortType::size, true); break;
        case PLAUViewModel::SortType::Case::lastUsedDate: menuSetSelectedSortType(SortType::lastUsedDate, true); break;
    }
    menuSetSelectedSortOrder(model->sortType().order() == PLAUViewModel::SortType::SortOrder::ascend ? SortOrder::ascend
                                                                                                   : SortOrder::descend,
                             true);
    // The segment index is the search type's case value, so the segments are listed in that case
    // order.
    segmentControl()->selectedSegmentAtIndex(static_cast<int>(model->searchType().type()));
    searchBar_->setValue(QString::fromStdString(model->searchType().keyword()));
}

void PLAppListView::reset(bool force) {
    // The filter and search are always reset; the sort goes back to name, ascending, only when
    // force is set.
    segmentControl()->selectedSegmentAtIndex(0, false);
    searchBar_->resetSearBar();
    if (!force) return;
    menuSetSelectedSortType(SortType::name, false);
    menuSetSelectedSortOrder(SortOrder::ascend, false);
}

QWidget* PLAppListView::viewFor(int row) {
    // Returns null when there is no list or the row is out of range.
    if (!apps_ || row < 0 || row >= static_cast<int>(apps_->size())) return nullptr;
    const auto& app = (*apps_)[static_cast<std::size_t>(row)];
    // A cell is reused when the outline has one spare; a new cell gets the identifier so that
    // makeView can hand it out later.
    auto* cell = static_cast<PLAppListCell*>(outlineView_->makeView(QString::fromLatin1(kCellIdentifier)));
    if (!cell) {
        cell = new PLAppListCell(viewModel_);
        PLRowOutlineView::setIdentifier(cell, QString::fromLatin1(kCellIdentifier));
    }
    // setModel rebinds every time, so a reused cell drops its old application.
    cell->setModel(app);
    QPointer<PLAppListView> weak(this);
    std::weak_ptr<PLAUModel> item = app;
    // Reinstalled on each call, so a reused cell reports its current application; the weak
    // reference keeps the cell from owning it.
    cell->didSelectCell = [weak, item] {
        auto model = item.lock();
        if (weak && weak->didSelectCell && model) weak->didSelectCell(model);
    };
    return cell;
}

PLAppListCell* PLAppListView::rowFor(const std::shared_ptr<PLAUModel>& app) const {
    if (!apps_) return nullptr;
    const auto found = std::find(apps_->begin(), apps_->end(), app);
    if (found == apps_->end()) return nullptr;
    // The application's position in apps_ is its row number.
    return static_cast<PLAppListCell*>(outlineView_->viewAtRow(rows_->index(static_cast<int>(found - apps_->begin()), 0)));
}

void PLAppListView::setApps(std::optional<PLAUViewModel::AppList> apps) {
    // The previous list is kept so its lit application can be unlit.
    const auto previous = std::move(apps_);
    apps_ = std::move(apps);
    rows_->clear();
    // The items carry no data; viewFor reads everything from apps_.
    for (std::size_t i = 0; apps_ && i < apps_->size(); ++i) rows_->appendRow(new QStandardItem);
    outlineView_->reloadRows();
    if (!apps_) return;
    int target = -1;
    // If an application in the new list is already lit, it keeps the highlight. Otherwise the
    // previous list's lit one is unlit and the first application is lit; for example, a filter
    // that hides the lit application moves the highlight to row 0.
    const auto lit = std::find_if(apps_->begin(), apps_->end(), [](const auto& app) { return app->isHlight(); });
    if (lit != apps_->end()) {
        target = static_cast<int>(lit - apps_->begin());
    } else {
        if (previous) {
            const auto old = std::find_if(previous->begin(), previous->end(), [](const auto& app) { return app->isHlight(); });
            if (old != previous->end()) (*old)->setIsHlight(false);
        }
        if (!apps_->empty()) {
            apps_->front()->setIsHlight(true);
            target = 0;
        }
    }
    // An empty list leaves nothing to scroll to.
    if (target < 0) return;
    QPointer<PLAppListView> weak(this);
    // The scroll runs after the reload on a later turn of the main queue, and the row count is
    // checked again in case the rows changed meanwhile.
    platform::dispatch::mainQueue()->async([weak, target] {
        if (weak && target < weak->rows_->rowCount()) weak->outlineView_->scrollTo(weak->rows_->index(target, 0));
    });
}
