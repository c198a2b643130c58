/*
 * Right pane of the large-file results. It shows a title, a sort button that opens a checkable
 * menu, and either the file list or a tip view. setDataArray stores an optional list, and
 * reloadView copies it into the model and picks list or tip: no list shows the empty list, an
 * empty list shows the tip. Menu items are identified by the English raw value kept in their data,
 * while their text is the localised form. The menuSetSelected methods keep the ticks and the
 * button title in step, and call sortTypeChanged or sortOrderChanged only when asked to, so the
 * defaults set at construction fire no callbacks.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailView.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

#include "KXPelorin/CoreServices/BigFile/PLBigFileViewModel.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailCollectionViewItem.h"
#include "KXPelorin/Main/BigFile/View/PLBigTipView.h"
#include "KXPelorin/Main/BigFile/View/PLCollectionView.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/Dispatch.h"
#include "Platform/Workspace.h"

namespace {

QString largeFiles(const std::string& key) {
    return QString::fromStdString(StringExtension::localized(key, StringExtension::largeFiles()));
}

// These arrays fix the order of the menu items and are also the sets that get unticked before a
// new choice is ticked.
constexpr PLBigFileDetailView::SortType kTypes[] = {PLBigFileDetailView::SortType::name,
                                                    PLBigFileDetailView::SortType::size,
                                                    PLBigFileDetailView::SortType::lastUsedDate};
constexpr PLBigFileDetailView::SortOrder kOrders[] = {PLBigFileDetailView::SortOrder::ascend,
                                                      PLBigFileDetailView::SortOrder::descend};

}  // namespace

// The raw strings serve as localisation keys, as action data and as the match keys in
// sortTypeClicked and sortOrderClicked, so they must stay in step with all three. lastUsedDate
// reaches the default case.
const char* PLBigFileDetailView::rawValue(SortType type) {
    switch (type) {
    case SortType::name: return "Name";
    case SortType::size: return "Size";
    default: return "Last Opened";
    }
}

const char* PLBigFileDetailView::rawValue(SortOrder order) { return order == SortOrder::ascend ? "Ascending" : "Descending"; }

PLBigFileDetailView::PLBigFileDetailView(QWidget* parent) : QWidget(parent) {
    titleLabel_ = PLLabel::pl_label(this);
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setFont(PLFont::boldSystemFont(18));
    titleLabel_->setTextColor(PLColor::pl_color("#FFFFFF"));
    titleLabel_->setText(largeFiles("All Files"));

    sortButton_ = new QPushButton(this);
    sortButton_->setFlat(true);
    sortButton_->setFocusPolicy(Qt::NoFocus);
    sortButton_->setFont(PLFont::systemFont(12));
    sortButton_->setLayoutDirection(Qt::RightToLeft);  // the arrow right of the title
    sortButton_->setIcon(QIcon(QPixmap::fromImage(PLImage::named("icon_common_arrow_down"))));
    sortButton_->setIconSize(QSize(16, 16));
    sortButton_->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; background: transparent; }"));
    connect(sortButton_, &QPushButton::clicked, this, [this] { sortMenuShow(); });

    emptyView_ = new PLBigTipView(this);
    auto* image = new QLabel;
    image->setPixmap(QPixmap::fromImage(PLImage::named("icon_common_page_dataEmpty")));
    image->setAlignment(Qt::AlignCenter);
    emptyView_->setImageView(image);
    emptyView_->title()->setTextColor(PLColor::pl_color(0xFFFFFF, 0.4));
    emptyView_->title()->setText(largeFiles("There seems to be nothing"));
    // The tip's button only calls didResetSearchKey, and only when it is set; the view does not
    // clear the key itself.
    emptyView_->didBtnClicked = [this] {
        if (didResetSearchKey) didResetSearchKey();
    };

    // The model and the delegate are both parented to the list and go away with it.
    list_ = new PLCollectionView(this);
    model_ = new PLBigFileDetailModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(new PLBigFileDetailCollectionViewItem(list_));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu position arrives in list coordinates and is mapped to global coordinates in
    // showContextMenu.
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showContextMenu(at); });

    sortMenu_ = new QMenu(this);
    for (SortType type : kTypes) {
        QAction* item = sortMenu_->addAction(largeFiles(rawValue(type)));
        item->setCheckable(true);
        item->setData(QString::fromLatin1(rawValue(type)));
        connect(item, &QAction::triggered, this, [this, item] { sortTypeClicked(item); });
    }
    sortMenu_->addSeparator();
    for (SortOrder order : kOrders) {
        QAction* item = sortMenu_->addAction(largeFiles(rawValue(order)));
        item->setCheckable(true);
        item->setData(QString::fromLatin1(rawValue(order)));
        connect(item, &QAction::triggered, this, [this, item] { sortOrderClicked(item); });
    }
    // dataArray_ is still empty here, so the first reload shows an empty list rather than the tip.
    defaultSortUI();
    reloadView();
}

// Geometry is fixed, not laid out: the header band is 60 high, and the tip is inset 16 on each
// side and at the bottom. At height 500 the list gets 440 and the tip 424. The event is never
// read, so menuSetSelectedSortType can call this with nullptr to place the resized sort button.
void PLBigFileDetailView::resizeEvent(QResizeEvent*) {
    titleLabel_->setGeometry(16, 19, 300, 22);
    sortButton_->adjustSize();
    sortButton_->setGeometry(width() - 16 - sortButton_->width(), 20, sortButton_->width(), 20);
    emptyView_->setGeometry(16, 60, std::max(0, width() - 32), std::max(0, height() - 76));
    list_->setGeometry(0, 60, width(), std::max(0, height() - 60));
    list_->doItemsLayout();
}

// Passing nullopt shows the list, empty; passing an empty list shows the "nothing" tip.
void PLBigFileDetailView::setDataArray(std::optional<EntryList> entries) {
    dataArray_ = std::move(entries);
    reloadView();
}

// Reads the stored array, not the model, and gives null when there is no array or the index is out
// of range.
PLBigFileDetailView::Entry PLBigFileDetailView::getModelByIndex(long index) const {
    if (!dataArray_ || index < 0 || static_cast<std::size_t>(index) >= dataArray_->size()) return nullptr;
    return (*dataArray_)[static_cast<std::size_t>(index)];
}

void PLBigFileDetailView::reloadView() {
    // With no array, the model is given an empty list, so rows from earlier data are not kept.
    model_->setEntries(dataArray_.value_or(EntryList{}));
    if (dataArray_ && dataArray_->empty()) {
        emptyView_->show();
        list_->hide();
        const std::string& key = PLBigFileViewModel::sharedInstance().searchKey();
        // An empty search key gives the plain tip. Otherwise the tip names the key and shows the
        // button that resets it.
        if (key.empty()) {
            emptyView_->setTipType(PLBigTipView::TipViewType::iconWithTitle);
            emptyView_->title()->setText(largeFiles("There seems to be nothing"));
        } else {
            emptyView_->setTipType(PLBigTipView::TipViewType::iconTitleWithButton);
            // The search text goes in once, as it is: it is never read as a format.
            std::string line = StringExtension::localized("%@ file not found", StringExtension::largeFiles());
            // Only the first "%@" is replaced; if the translation has none, the line is shown as
            // it stands, without the key.
            if (const auto at = line.find("%@"); at != std::string::npos) line.replace(at, 2, key);
            emptyView_->title()->setText(QString::fromStdString(line));
        }
    } else {
        emptyView_->hide();
        list_->show();
    }
}

void PLBigFileDetailView::scrollToTop() { list_->verticalScrollBar()->setValue(0); }

// Size, descending, is the default sort. Both setters run without callbacks, so the owner is not
// told of this state.
void PLBigFileDetailView::defaultSortUI() {
    menuSetSelectedSortType(SortType::size, false);
    menuSetSelectedSortOrder(SortOrder::descend, false);
}

// Only the sort menu and button go back to the defaults; the data and the tip stay as they are.
void PLBigFileDetailView::reset() { defaultSortUI(); }

// The popup is posted to the main queue rather than opened inside the click handler. The QPointer
// guard stops the deferred call if the view has been destroyed in the meantime. The menu opens 8
// points below the button's bottom-left corner.
void PLBigFileDetailView::sortMenuShow() {
    QPointer<PLBigFileDetailView> self = this;
    platform::dispatch::mainQueue()->async([self] {
        if (!self) return;
        const QRect bounds = self->sortButton_->rect();
        self->sortMenu_->popup(self->sortButton_->mapToGlobal(QPoint(bounds.left(), bounds.bottom() + 8)));
    });
}

// This is a linear search over the actions by their data. Separators have no string data and never
// match; an unknown raw value gives null.
QAction* PLBigFileDetailView::menuItem(const char* raw) const {
    for (QAction* item : sortMenu_->actions())
        if (item->data().toString() == QLatin1String(raw)) return item;
    return nullptr;
}

// Unticking every type first leaves one tick in this group, since QActions outside an action group
// do not untick each other. The button title is rebuilt from the chosen item's localised text, and
// its width changes with it, so the layout is redone while the view is visible.
void PLBigFileDetailView::menuSetSelectedSortType(SortType type, bool shouldCallback) {
    for (SortType t : kTypes) menuItem(rawValue(t))->setChecked(false);
    QAction* chosen = menuItem(rawValue(type));
    chosen->setChecked(true);
    sortButton_->setText(QString::fromStdString(StringExtension::localizedFormat(
        "Sort：%@", {chosen->text().toStdString()}, StringExtension::largeFiles())));
    if (isVisible()) resizeEvent(nullptr);
    if (sortTypeChanged && shouldCallback) sortTypeChanged(type);
}

void PLBigFileDetailView::menuSetSelectedSortOrder(SortOrder order, bool shouldCallback) {
    for (SortOrder o : kOrders) menuItem(rawValue(o))->setChecked(false);
    menuItem(rawValue(order))->setChecked(true);
    if (sortOrderChanged && shouldCallback) sortOrderChanged(order);
}

// A null item, or data that matches no type, changes nothing. The match always fires the callback,
// even when the chosen type is already ticked.
void PLBigFileDetailView::sortTypeClicked(QAction* item) {
    const QString raw = item ? item->data().toString() : QString();
    for (SortType type : kTypes)
        if (raw == QLatin1String(rawValue(type))) return menuSetSelectedSortType(type, true);
}

void PLBigFileDetailView::sortOrderClicked(QAction* item) {
    const QString raw = item ? item->data().toString() : QString();
    for (SortOrder order : kOrders)
        if (raw == QLatin1String(rawValue(order))) return menuSetSelectedSortOrder(order, true);
}

// A point between rows gives an invalid index, row -1, and so no menu. The menu deletes itself on
// close, and the path is captured as a copy at the time the menu opens.
void PLBigFileDetailView::showContextMenu(const QPoint& at) {
    const auto entry = model_->entryAt(list_->indexAt(at).row());
    if (!entry) return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* go = menu->addAction(QString::fromStdString(StringExtension::localized("Go to File")));
    const std::string path = entry->filePath();
    connect(go, &QAction::triggered, this, [path] { platform::Workspace::reveal(path); });
    menu->popup(list_->viewport()->mapToGlobal(at));
}
