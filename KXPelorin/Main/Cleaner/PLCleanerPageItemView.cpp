/*
 * Shows one junk group in the right pane. reloadData hands the group to the outline model, writes
 * a sentence chosen by the group's type, and picks at most one overlay to cover the outline (the
 * full-disk-access view, the unreadable label or the empty view), hiding the others. Overlays are
 * created on first use and afterwards only shown or hidden, so every place that touches them
 * allows null. Presses on the outline arrive through its pressed callback, toggle selection and
 * post kItemChecked; this view's own observer then refreshes the matching category row.
 */
#include "KXPelorin/Main/Cleaner/PLCleanerPageItemView.h"

#include <QHelpEvent>
#include <QPointer>
#include <QToolTip>
#include <QResizeEvent>
#include <QScrollBar>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroup.h"
#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"
#include "KXPelorin/Main/Cleaner/PLCleanOutlineView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerDetailModel.h"
#include "KXPelorin/Main/Cleaner/PLCleanerViewModel.h"
#include "KXPelorin/Main/Cleaner/PLFDAView.h"
#include "KXPelorin/Main/Cleaner/PLScannView.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "Platform/Dispatch.h"
#include "Platform/Layout.h"

namespace {

// Margin used on the left and top, and between the content and the overlays.
constexpr int kInset = 16;
// Fixed overlay height; placeOverlay centres it vertically.
constexpr int kOverlayHeight = 347;

// Picks the Linux wording and the Linux overlay in place of the full-disk-access view.
bool linuxLayout() { return platform::Layout::kind() == platform::LayoutKind::linux; }

}  // namespace

PLCleanerPageItemView::PLCleanerPageItemView(PLCleanerViewModel& model, const QRect& frame, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("PLCleanerPageItemView"));
    setGeometry(frame);
    descLabel_ = PLLabel::pl_label(this);
    descLabel_->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
    descLabel_->setFont(PLFont::systemFont(14));
    descLabel_->setTextColor(cleanerui::white(0.68));
    noticeLabel_ = PLLabel::pl_label(this);
    noticeLabel_->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
    noticeLabel_->setFont(PLFont::systemFont(12));
    noticeLabel_->setTextColor(QColor(0xFF, 0xB0, 0x3B));
    noticeLabel_->hide();

    // The model and the delegate are parented to the outline view, so they are destroyed along
    // with it.
    outlineView_ = new PLCleanOutlineView(this);
    outlineModel_ = new PLCleanerDetailModel(outlineView_);
    outlineView_->setModel(outlineModel_);
    outlineDelegate_ = new PLCleanerDetailDelegate(outlineView_, outlineModel_);
    outlineView_->setItemDelegate(outlineDelegate_);
    outlineView_->pressed = [this](const QModelIndex& index, const QPoint& at) { pressed(index, at); };
    // Tooltip events are delivered to the viewport, not to the outline view, so the filter goes
    // there.
    outlineView_->viewport()->installEventFilter(this);

    // The QPointer makes a notification that arrives after this view is destroyed do nothing.
    QPointer<PLCleanerPageItemView> self(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    checkedObserver_ = platform::ObserverToken(
        center, center.addObserver(kItemChecked, [self](const platform::Notification& note) {
            // note.object is the category or file pointer posted by pressed, or by another view
            // posting the same name.
            if (self) self->reloadView(note.object);
        }));
}

PLCleanerPageItemView::~PLCleanerPageItemView() = default;

// Only the single values 1, 2, 4, 8, 16, 32 and 64 have a sentence; any other value, including a
// combination such as 3, gives an empty string and an empty description.
std::string PLCleanerPageItemView::groupNameWithType(std::uint64_t type) {
    switch (type) {
        case 1: return StringExtension::localized("system and application cache files", StringExtension::cleanUp());
        case 2: return StringExtension::localized("system and application log information", StringExtension::cleanUp());
        case 4: return StringExtension::localized("unused disk images and installation packages", StringExtension::cleanUp());
        case 8:
            // Only the browsers' caches are offered on Linux.
            return StringExtension::localized(linuxLayout() ? "web cache files" : "web cache, cookies, history, etc.",
                                              StringExtension::cleanUp());
        case 16: return StringExtension::localized("Files in Trash", StringExtension::cleanUp());
        case 32:
            return StringExtension::localized("When developing with Xcode, a large amount of intermediate version "
                                              "information and project index are generated",
                                              StringExtension::cleanUp());
        case 64: return StringExtension::localized("Mail Cache", StringExtension::cleanUp());
        default: return {};
    }
}

PLScannEmptyView* PLCleanerPageItemView::emptyCleanView() {
    if (!emptyCleanView_) emptyCleanView_ = new PLScannEmptyView(this);
    return emptyCleanView_;
}

PLFDAView* PLCleanerPageItemView::fdaView() {
    if (!fdaView_) fdaView_ = new PLFDAView(this);
    return fdaView_;
}

PLLabel* PLCleanerPageItemView::unreadableView() {
    if (!unreadableView_) {
        unreadableView_ = PLLabel::pl_label(this);
        unreadableView_->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
        unreadableView_->setFont(PLFont::systemFont(14));
        unreadableView_->setTextColor(cleanerui::white(0.68));
        unreadableView_->setAlignment(Qt::AlignCenter);
    }
    return unreadableView_;
}

// group must not be null, since it is dereferenced. group_ keeps it alive while the outline model
// shows it.
void PLCleanerPageItemView::reloadData(const std::shared_ptr<PLJunkGroup>& group) {
    group_ = group;
    outlineModel_->setGroup(group);
    const auto type = rawValue(group->type());
    descLabel_->setText(QString::fromStdString(groupNameWithType(type)));

    const auto places = model_.unreadablePlaces(type);
    const QString unreadable = cleanerui::unreadablePlacesText(places);
    const bool hasEntries = !group->files().empty();
    QWidget* overlay = nullptr;
    // Example: access granted, no files and two unreadable places gives the unreadable label; the
    // same with no unreadable places gives the empty view. A group that has files gets no overlay.
    if (!group->fdaAuth()) {
        // Linux has no pane to grant it: say what could not be read, and why.
        overlay = linuxLayout() ? static_cast<QWidget*>(unreadableView()) : static_cast<QWidget*>(fdaView());
    } else if (!hasEntries) {
        overlay = places.empty() ? static_cast<QWidget*>(emptyCleanView()) : static_cast<QWidget*>(unreadableView());
    }
    // The text is set only when the label exists and is the chosen overlay; otherwise it goes to
    // the notice below.
    if (overlay && overlay == unreadableView_) unreadableView_->setText(unreadable);
    // Skips overlays not yet created (null) and the chosen one.
    for (QWidget* view : {static_cast<QWidget*>(emptyCleanView_), static_cast<QWidget*>(fdaView_),
                          static_cast<QWidget*>(unreadableView_)}) {
        if (view && view != overlay) view->hide();
    }
    // With entries, what could not be read goes above them.
    noticeLabel_->setText(overlay ? QString() : unreadable);
    // The notice shows only when nothing covers the outline and something could not be read.
    noticeLabel_->setVisible(!overlay && !unreadable.isEmpty());
    if (overlay) {
        overlay->show();
        overlay->raise();
    }
    // Runs last because layoutSubviews reads the notice's visibility set just above.
    layoutSubviews();
}

void PLCleanerPageItemView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// Null is allowed because overlays exist only after first use. Example: a 600x500 view gives the
// rectangle (16, 76, 568, 347); the width is floored at 0 for very narrow views.
void PLCleanerPageItemView::placeOverlay(QWidget* overlay) {
    if (!overlay) return;
    const int w = width() - kInset;
    overlay->setGeometry(kInset, (height() - kOverlayHeight) / 2, std::max(0, w - kInset), kOverlayHeight);
}

// Stacks the description (at least 18 high), the notice if it is visible (at least 16), and then
// the outline, with 8 px gaps. The outline runs to the right edge and fills the remaining height.
void PLCleanerPageItemView::layoutSubviews() {
    const int w = width() - 2 * kInset;
    const int descHeight = descLabel_->heightForWidth(w);
    descLabel_->setGeometry(kInset, kInset, w, std::max(18, descHeight));
    // bottom() is the last pixel row, so +1 gives the first free row, then the gap.
    int top = descLabel_->geometry().bottom() + 1 + 8;
    if (noticeLabel_->isVisible()) {
        const int noticeHeight = noticeLabel_->heightForWidth(w);
        noticeLabel_->setGeometry(kInset, top, w, std::max(16, noticeHeight));
        top = noticeLabel_->geometry().bottom() + 1 + 8;
    }
    outlineView_->setGeometry(kInset, top, width() - kInset, std::max(0, height() - top));
    placeOverlay(emptyCleanView_);
    placeOverlay(fdaView_);
    placeOverlay(unreadableView_);
}

// Only top-level rows in column 0 are searched. A posted category that is found has just its row
// refreshed; a posted file, or an object not in this group, repaints the whole viewport.
void PLCleanerPageItemView::reloadView(const void* object) {
    for (int row = 0; row < outlineModel_->rowCount(); ++row) {
        const QModelIndex index = outlineModel_->index(row, 0);
        if (outlineModel_->item(index) == object && outlineModel_->category(index)) {
            outlineModel_->refresh(index);
            return;
        }
    }
    outlineView_->viewport()->update();
}

bool PLCleanerPageItemView::eventFilter(QObject* watched, QEvent* event) {
    // Other objects and other events go to the base filter unchanged.
    if (watched != outlineView_->viewport() || event->type() != QEvent::ToolTip) return QWidget::eventFilter(watched, event);
    // Over the button the tip names it; elsewhere on a row it is the item's path.
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = outlineView_->indexAt(help->pos());
    if (index.isValid() && outlineDelegate_->partAt(outlineView_->visualRect(index), index, help->pos()) ==
                               PLCleanerDetailDelegate::Part::finder) {
        QToolTip::showText(help->globalPos(), cleanerui::text("Show in Finder"), outlineView_->viewport());
        return true;
    }
    // Returning false lets the viewport handle the tooltip itself.
    return false;
}

// Called for each press on the outline. A category row toggles on its checkbox and otherwise
// expands or collapses; a file row reveals its path on the finder part and otherwise toggles its
// own selection.
void PLCleanerPageItemView::pressed(const QModelIndex& index, const QPoint& at) {
    if (!index.isValid()) return;
    const QRect rowRect = outlineView_->visualRect(index);
    const auto part = outlineDelegate_->partAt(rowRect, index, at);
    auto& center = platform::NotificationCenter::defaultCenter();
    if (auto* category = outlineModel_->category(index)) {
        if (part == PLCleanerDetailDelegate::Part::checkbox) {
            // A mixed category becomes fully selected.
            const bool select = category->stateValue() != 1;
            category->setSelected(select);
            category->setStateValue(select ? 1 : 0);
            // The category pointer posted here is what reloadView matches against the rows.
            center.post(kItemChecked, category);
            return;
        }
        outlineModel_->setExpanded(index, !category->isExpand());
        return;
    }
    // A row that is neither a category nor a file does nothing.
    if (auto* file = outlineModel_->subItem(index)) {
        if (part == PLCleanerDetailDelegate::Part::finder) {
            cleanerui::reveal(file->path());
            return;
        }
        file->setSelected(!file->selected());
        center.post(kItemChecked, file);
    }
}
