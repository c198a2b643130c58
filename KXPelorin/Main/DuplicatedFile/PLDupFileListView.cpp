/*
 * Builds the left column of the duplicate-file page: a bar with a sort menu button, a search field
 * and two grey buttons, above a list that paints every group row through one hidden cell in the
 * delegate. PLDupFileListModel owns the single optional vector of groups. setDupFiles replaces
 * that vector, switches between the empty view and the list, and makes sure a non-empty list has a
 * highlighted group. The highlight is a flag on the shared group objects, set through setIsHlight,
 * and clickRow moves it to the clicked row. Each sort menu action stores its untranslated key as
 * data; menuSetSelectedSortType and menuSetSelectedSortOrder match that key to check one item per
 * section and report the choice through the callbacks.
 */
#include "PLDupFileListView.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/Main/Common/View/PLSearchBar.h"
#include "KXPelorin/Main/Common/View/PLScroller.h"
#include "KXPelorin/Main/Common/View/ViewKit.h"
#include "PLDupFileListCell.h"
#include "PLDupFileText.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "Platform/Dispatch.h"

namespace {

// Row height in pixels, passed to viewkit::listRowSize for every row's size hint.
constexpr int kRowHeight = 68;

// Paints each visible row through one row widget, so a list of 100,000 groups keeps no
// widget per group.
class GroupRowDelegate : public QStyledItemDelegate {
public:
    // The stamp has no parent and is only ever drawn through render, never shown; the attribute
    // keeps it off screen.
    explicit GroupRowDelegate(QObject* parent) : QStyledItemDelegate(parent) { stamp_.setAttribute(Qt::WA_DontShowOnScreen); }

    // Loads the row's group into the stamp, sizes it to the row rect and lays it out, then renders
    // it with the painter moved to the row's top-left, since render draws at the widget's own
    // origin. Hover comes from the option's mouse-over state.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The static_cast holds because this delegate is installed only on the list whose model is
        // a PLDupFileListModel.
        auto* model = static_cast<const PLDupFileListModel*>(index.model());
        const auto& groups = model->groups();
        // A row index outside the current vector draws nothing, e.g. row 5 when 5 groups are
        // listed.
        if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= groups.size()) return;
        stamp_.setModel(groups[static_cast<std::size_t>(index.row())]);
        stamp_.setIsHovered(option.state & QStyle::State_MouseOver);
        stamp_.resize(option.rect.size());
        stamp_.layOutForRender();
        // save and restore undo the translate, so the next row's paint does not start offset.
        painter->save();
        painter->translate(option.rect.topLeft());
        stamp_.render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return viewkit::listRowSize(kRowHeight);
    }

private:
    // mutable because paint is const but reconfigures this one widget for every row.
    mutable PLDupFileListCell stamp_;
};

// The preset fills only what is unset when the button is made, so the grey type goes in before.
template <typename Button>
Button* greyButton(const QString& key, QWidget* parent) {
    // The lambda holds key by reference, so it is only valid while this call runs. Title and text
    // both take the translated key.
    auto* button = new Button(
        [&key](PLPrimaryButton* b) {
            b->setPrimaryButtonType(1);
            b->setNormalTitle(dupfile::text(key.toStdString()));
            b->setText(dupfile::text(key.toStdString()));
            b->setCornerRadius(8);
            b->setNormalFont(PLFont::systemFont(12));
            b->setHlightFont(PLFont::systemFont(12));
        },
        parent);
    // 28 high, matching the search bar's fixed height, so the bar's row stays level.
    button->setFixedSize(80, 28);
    return button;
}

}  // namespace

QString PLAutoButton::hintText() {
    return dupfile::text("If there are more than 500 files, the first 500 will be automatically selected.");
}

void PLAutoButton::setIsHover(bool hover) {
    // The hint is placed under the button's bottom-left corner in screen coordinates and hides
    // itself after 2000 ms; leaving the button hides it sooner.
    if (hover) QToolTip::showText(mapToGlobal(QPoint(0, height())), hintText(), this, QRect(), 2000);
    else QToolTip::hideText();
}

void PLAutoButton::enterEvent(QEnterEvent* event) {
    // The base handler runs first, so the button keeps its own hover look.
    PLPrimaryButton::enterEvent(event);
    setIsHover(true);
}

void PLAutoButton::leaveEvent(QEvent* event) {
    PLPrimaryButton::leaveEvent(event);
    setIsHover(false);
}

void PLDupFileListModel::setGroups(std::optional<Groups> groups) {
    // The reset brackets the move, so attached views drop every cached row before the old vector
    // is destroyed. Moving the vector in avoids copying it.
    beginResetModel();
    groups_ = std::move(groups);
    endResetModel();
}

const PLDupFileListModel::Groups& PLDupFileListModel::groups() const {
    // A static empty vector lets callers iterate without checking for absence; an absent result
    // and an empty one both give zero rows.
    static const Groups none;
    return groups_ ? *groups_ : none;
}

int PLDupFileListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invalid root index has rows.
    return parent.isValid() ? 0 : static_cast<int>(groups().size());
}

QVariant PLDupFileListModel::data(const QModelIndex& index, int role) const {
    const auto& all = groups();
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= all.size()) return {};
    const auto& group = all[static_cast<std::size_t>(index.row())];
    // Display and accessible text are the group's file name. Any other role, or a row that is out
    // of range, gives an empty QVariant.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return QString::fromStdString(group->fileName());
    return {};
}

PLDupFileListView::PLDupFileListView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PLDupFileListView"));
    searchBar = new PLSearchBar(this);
    searchBar->setCornerRadius(8);
    // At least 130 wide; it takes the bar's free width, so its hint reads whole in wider fonts.
    searchBar->setFixedHeight(28);
    searchBar->setMinimumWidth(130);
    searchBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    sortButton = new QToolButton(this);
    sortButton->setAutoRaise(true);
    sortButton->setFixedSize(34, 20);
    const QImage filter = PLImage::named(QStringLiteral("icon_common_filter"));
    // Without the image, the button falls back to an arrow glyph.
    if (!filter.isNull()) sortButton->setIcon(QIcon(QPixmap::fromImage(filter)));
    else sortButton->setText(QStringLiteral("⇅"));
    sortMenu = new QMenu(this);
    // The visible text is translated, so each action's data keeps the raw key for rawValue
    // comparisons.
    auto addItem = [this](const QString& raw, bool isType) {
        QAction* action = sortMenu->addAction(dupfile::text(raw.toStdString()));
        action->setCheckable(true);
        action->setData(raw);
        // Maps the raw key back to its enum value; isType chooses the section. Because the action
        // is checkable, clicking an item that is already checked unchecks it first, and the
        // menuSetSelected call checks it again.
        connect(action, &QAction::triggered, this, [this, raw, isType] {
            if (isType) {
                for (auto type : {SortType::name, SortType::size, SortType::lastUsedDate})
                    if (rawValue(type) == raw) menuSetSelectedSortType(type, true);
            } else {
                for (auto order : {SortOrder::ascend, SortOrder::descend})
                    if (rawValue(order) == raw) menuSetSelectedSortOrder(order, true);
            }
        });
    };
    for (auto type : {SortType::name, SortType::size, SortType::lastUsedDate}) addItem(rawValue(type), true);
    sortMenu->addSeparator();
    for (auto order : {SortOrder::ascend, SortOrder::descend}) addItem(rawValue(order), false);
    connect(sortButton, &QToolButton::clicked, this, [this] {
        QPointer<PLDupFileListView> weak = this;
        // The popup opens from a task on the main queue instead of inside the click handler. The
        // QPointer skips it if the view is gone by then. It appears 8 px below the button.
        platform::dispatch::mainQueue()->async([weak] {
            if (weak) weak->sortMenu->popup(weak->sortButton->mapToGlobal(QPoint(0, weak->sortButton->height() + 8)));
        });
    });

    autoButton = greyButton<PLAutoButton>(QStringLiteral("Auto Select"), this);
    cancelButton = greyButton<PLPrimaryButton>(QStringLiteral("Deselect All"), this);
    connect(autoButton, &QAbstractButton::clicked, this, [this] {
        if (autoSelectAction) autoSelectAction();
        // The hover hint may still be on screen when the button is clicked, so it is hidden here.
        QToolTip::hideText();
    });
    connect(cancelButton, &QAbstractButton::clicked, this, [this] {
        if (cancelSelectAction) cancelSelectAction();
    });

    listModel = new PLDupFileListModel(this);
    outlineView = new QListView(this);
    outlineView->setModel(listModel);
    // The delegate is parented to the view, so it lives exactly as long as the view.
    outlineView->setItemDelegate(new GroupRowDelegate(outlineView));
    outlineView->setUniformItemSizes(true);
    // No Qt selection: the highlight is a flag on each group, drawn by the cell.
    outlineView->setSelectionMode(QAbstractItemView::NoSelection);
    // Mouse tracking lets the mouse-over state reach the delegate without a button pressed.
    outlineView->setMouseTracking(true);
    outlineView->setFrameShape(QFrame::NoFrame);
    outlineView->viewport()->setAutoFillBackground(false);
    outlineView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    outlineView->setVerticalScrollBar(new PLScroller(Qt::Vertical, outlineView));
    outlineView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outlineView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(outlineView, &QListView::clicked, this, [this](const QModelIndex& index) { clickRow(index.row()); });

    emptyView = new QWidget(this);
    auto* emptyLabel = PLLabel::pl_label(emptyView);
    emptyLabel->setText(dupfile::text("There seems to be nothing"));
    emptyLabel->setFont(PLFont::systemFont(14));
    emptyLabel->setTextColor(QColor(255, 255, 255, 102));
    emptyLabel->setAlignment(Qt::AlignCenter);
    auto* emptyLayout = new QVBoxLayout(emptyView);
    emptyLayout->addWidget(emptyLabel, 0, Qt::AlignCenter);
    // Hidden until setDupFiles receives an empty result; the list and this view share the stretch,
    // and only one of them is visible.
    emptyView->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(16);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 0, 12, 0);
    bar->setSpacing(8);
    bar->addWidget(sortButton);
    bar->addWidget(searchBar, 1);
    bar->addSpacing(8);
    bar->addWidget(autoButton);
    bar->addWidget(cancelButton);
    column->addLayout(bar);
    column->addWidget(outlineView, 1);
    column->addWidget(emptyView, 1);

    // No callback is set while the constructor runs, so these calls only check Size and Descending
    // in the menu.
    menuSetSelectedSortType(SortType::size, true);
    menuSetSelectedSortOrder(SortOrder::descend, true);
}

QString PLDupFileListView::rawValue(SortType type) {
    switch (type) {
    case SortType::name: return QStringLiteral("Name");
    case SortType::size: return QStringLiteral("Size");
    case SortType::lastUsedDate: return QStringLiteral("Last Opened");
    }
    // Reached only for a value outside the enum, which gives an empty key.
    return {};
}

QString PLDupFileListView::rawValue(SortOrder order) {
    return order == SortOrder::ascend ? QStringLiteral("Ascending") : QStringLiteral("Descending");
}

void PLDupFileListView::setSearchBarTextDidChanged(std::function<void(const QString&)> closure) {
    // An empty closure is ignored, and the previous handler stays.
    if (!closure) return;
    searchBar->textDidChange = std::move(closure);
}

// An absent result is distinct from an empty one; the model's source holds both cases.
const std::optional<PLDupFileListView::Groups>& PLDupFileListView::dupFiles() const { return listModel->source(); }

void PLDupFileListView::setDupFiles(std::optional<Groups> groups) {
    // The one list is the model's: a copy of 100,000 groups per change is a visible pause.
    const auto& previous = listModel->groups();
    // The previous highlight is taken before setGroups destroys the old vector; the shared_ptr
    // keeps that group alive.
    auto old = std::find_if(previous.begin(), previous.end(), [](const auto& group) { return group->isHlight(); });
    const std::shared_ptr<PLDupFileModel> previousHighlight = old == previous.end() ? nullptr : *old;
    listModel->setGroups(std::move(groups));
    const auto& shown = listModel->source();
    // With no result at all, visibility and highlight are left as they were.
    if (!shown) return;
    emptyView->setVisible(shown->empty());
    outlineView->setVisible(!shown->empty());
    int target = -1;
    // If the new list still holds a lit group, e.g. at index 3, the list scrolls there. Otherwise
    // the old highlight is cleared, so that group cannot come back lit next to another, and row 0
    // is lit.
    auto lit = std::find_if(shown->begin(), shown->end(), [](const auto& group) { return group->isHlight(); });
    if (lit != shown->end()) {
        target = static_cast<int>(lit - shown->begin());
    } else {
        if (previousHighlight) previousHighlight->setIsHlight(false);
        if (!shown->empty()) {
            shown->front()->setIsHlight(true);
            target = 0;
        }
    }
    if (target < 0) return;
    QPointer<QListView> view = outlineView;
    // The scroll runs later on the main queue. It is skipped if the view is gone or the list has
    // since shrunk below target.
    platform::dispatch::mainQueue()->async([view, target] {
        if (view && target < view->model()->rowCount()) view->scrollTo(view->model()->index(target, 0));
    });
}

void PLDupFileListView::clickRow(int row) {
    const auto& shown = listModel->groups();
    // The click is ignored when there is no result or the row is out of range.
    if (!dupFiles() || row < 0 || static_cast<std::size_t>(row) >= shown.size()) return;
    auto group = shown[static_cast<std::size_t>(row)];
    // One highlighted group among everything listed.
    for (const auto& each : shown)
        if (each->isHlight()) {
            each->setIsHlight(false);
            break;
        }
    group->setIsHlight(true);
    // The highlight is not a model role, so no model signal fires; the viewport is repainted
    // directly.
    outlineView->viewport()->update();
    if (didSelectCell) didSelectCell(group);
}

void PLDupFileListView::reset(bool force) {
    // The search text is always cleared; force also restores Size and Descending, without firing
    // the callbacks.
    searchBar->resetSearBar();
    if (!force) return;
    menuSetSelectedSortType(SortType::size, false);
    menuSetSelectedSortOrder(SortOrder::descend, false);
}

// Unchecks every type item and leaves order items alone, then checks the first action whose data
// equals the type's key. For example, Name unchecks Size and Last Opened, checks Name and calls
// sortTypeChanged(name) when shouldCallback is true. If no action matches, nothing is checked and
// nothing is reported.
void PLDupFileListView::menuSetSelectedSortType(SortType type, bool shouldCallback) {
    QAction* first = nullptr;
    for (QAction* action : sortMenu->actions()) {
        const QString raw = action->data().toString();
        if (raw == rawValue(SortType::name) || raw == rawValue(SortType::size) || raw == rawValue(SortType::lastUsedDate))
            action->setChecked(false);
        if (!first && raw == rawValue(type)) first = action;
    }
    if (!first) return;
    first->setChecked(true);
    if (shouldCallback && sortTypeChanged) sortTypeChanged(type);
}

// Same as the type version but for the two order items: e.g. ascend unchecks Descending, checks
// Ascending and calls sortOrderChanged when asked.
void PLDupFileListView::menuSetSelectedSortOrder(SortOrder order, bool shouldCallback) {
    QAction* first = nullptr;
    for (QAction* action : sortMenu->actions()) {
        const QString raw = action->data().toString();
        if (raw == rawValue(SortOrder::ascend) || raw == rawValue(SortOrder::descend)) action->setChecked(false);
        if (!first && raw == rawValue(order)) first = action;
    }
    if (!first) return;
    first->setChecked(true);
    if (shouldCallback && sortOrderChanged) sortOrderChanged(order);
}
