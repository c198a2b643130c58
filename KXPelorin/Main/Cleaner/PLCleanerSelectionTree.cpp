/*
 * Holds a clean's selection as a tree of nodes and hands it to Qt as a flat list of the rows now
 * shown, which the delegate paints and hit-tests and the view drives from presses. setGroups makes
 * one root per group, and appendShown walks the open nodes in order, filling children on their
 * first visit, into rows_, which points into the tree. setOpen then splices rows out and back in.
 * The group's isExpanded and the category's confirmIsExpanded flags steer the painted arrows,
 * Node::open steers the rows, and toggle sets both. A node's children copy the selection when
 * first built, and the old tree is freed on a global dispatch queue.
 */
#include "KXPelorin/Main/Cleaner/PLCleanerSelectionTree.h"

#include <QPainter>
#include <QPainterPath>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroup.h"
#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"
#include "KXPelorin/Main/Cleaner/PLCleanOutlineView.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "Platform/Dispatch.h"
#include "KXPelorin/Main/Common/View/PLPopoverBox.h"

// A group node sets only group, and category and file nodes set only item. level is 0, 1 or 2 and
// drives indent and isLastInGroup. children is resized once, while built is still false, so the
// pointers rows_ keeps into it stay valid.
struct PLCleanerSelectionModel::Node {
    Kind kind = Kind::group;
    std::shared_ptr<PLJunkGroup> group;
    std::shared_ptr<PLBaseCategoryItem> item;
    int level = 0;
    bool open = true;
    bool built = false;
    std::vector<Node> children;
};

namespace {

// A tree of a hundred thousand nodes takes a while to free: a worker does it.
void releaseElsewhere(std::shared_ptr<std::vector<PLCleanerSelectionModel::Node>>& roots);

}  // namespace

// roots_ starts as an empty vector, so releaseElsewhere returns at once if no groups were ever
// set.
PLCleanerSelectionModel::PLCleanerSelectionModel(QObject* parent)
    : QAbstractListModel(parent), roots_(std::make_shared<std::vector<Node>>()) {}

// Hands the tree to a worker. roots_ is left empty by the move.
PLCleanerSelectionModel::~PLCleanerSelectionModel() { releaseElsewhere(roots_); }

// The whole swap sits inside one model reset. rows_ still points into the old tree until it is
// cleared below, but nothing reads it before endResetModel.
void PLCleanerSelectionModel::setGroups(GroupsDataSource::GroupList groups) {
    beginResetModel();
    releaseElsewhere(roots_);
    groups_ = std::move(groups);
    // One default node per group: level 0, open, not built.
    roots_ = std::make_shared<std::vector<Node>>(groups_.size());
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        auto& node = (*roots_)[i];
        node.kind = Kind::group;
        node.group = groups_[i];
        // Forced true so the group's arrow flag agrees with its node, which starts open.
        groups_[i]->setIsExpanded(true);
    }
    rows_.clear();
    // Nodes start open, so this builds and lists the whole tree. For example, a group holding a
    // category of 3 files and one loose file gives rows G, C, f, f, f, F.
    for (auto& node : *roots_) appendShown(rows_, node);
    endResetModel();
}

// Runs at most once per node. A group's children come from its selectedFiles(), a category's from
// its selectedArray(), and a file gets none.
void PLCleanerSelectionModel::build(Node& node) const {
    if (node.built) return;
    node.built = true;
    if (node.kind == Kind::group) {
        const auto entries = node.group->selectedFiles();
        node.children.resize(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto& child = node.children[i];
            // The kind chosen here is what lets the static_pointer_cast below and category() skip
            // a runtime check.
            child.kind = std::dynamic_pointer_cast<PLCategoryItem>(entries[i]) ? Kind::category : Kind::file;
            child.item = entries[i];
            child.level = 1;
        }
    } else if (node.kind == Kind::category) {
        const auto files = std::static_pointer_cast<PLCategoryItem>(node.item)->selectedArray();
        node.children.resize(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            auto& child = node.children[i];
            child.kind = Kind::file;
            child.item = files[i];
            child.level = 2;
            // File children are marked built, though appendShown never builds file nodes in any
            // case.
            child.built = true;
        }
    }
}

// Pre-order walk. A closed node is still listed, but its children are not.
void PLCleanerSelectionModel::appendShown(std::vector<Node*>& rows, Node& node) const {
    rows.push_back(&node);
    if (!node.open || node.kind == Kind::file) return;
    build(node);
    for (auto& child : node.children) appendShown(rows, child);
}

// Counts the run of following rows deeper than this one. For levels [0,1,2,2,1,0], row 1 gives 2
// and row 0 gives 4.
int PLCleanerSelectionModel::shownBelow(int row) const {
    const int level = rows_[row]->level;
    int count = 0;
    while (row + 1 + count < static_cast<int>(rows_.size()) && rows_[row + 1 + count]->level > level) ++count;
    return count;
}

// An invalid index or one past the end yields null. Every accessor below passes that on as null or
// nullopt.
PLCleanerSelectionModel::Node* PLCleanerSelectionModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return nullptr;
    return rows_[index.row()];
}

std::optional<PLCleanerSelectionModel::Kind> PLCleanerSelectionModel::kindOf(const QModelIndex& index) const {
    auto* node = nodeOf(index);
    if (!node) return std::nullopt;
    return node->kind;
}

PLJunkGroup* PLCleanerSelectionModel::group(const QModelIndex& index) const {
    auto* node = nodeOf(index);
    return node ? node->group.get() : nullptr;
}

PLBaseCategoryItem* PLCleanerSelectionModel::item(const QModelIndex& index) const {
    auto* node = nodeOf(index);
    return node ? node->item.get() : nullptr;
}

PLCategoryItem* PLCleanerSelectionModel::category(const QModelIndex& index) const {
    auto* node = nodeOf(index);
    return node && node->kind == Kind::category ? static_cast<PLCategoryItem*>(node->item.get()) : nullptr;
}

PLCategorySubItem* PLCleanerSelectionModel::file(const QModelIndex& index) const {
    auto* node = nodeOf(index);
    // dynamic_cast, so a file-kind node whose item is not a PLCategorySubItem yields null; paint
    // allows for that.
    return node && node->kind == Kind::file ? dynamic_cast<PLCategorySubItem*>(node->item.get()) : nullptr;
}

// True when the next row starts another group or there is none. paint uses it to close the group's
// frame.
bool PLCleanerSelectionModel::isLastInGroup(const QModelIndex& index) const {
    const int next = index.row() + 1;
    return next >= static_cast<int>(rows_.size()) || rows_[next]->level == 0;
}

bool PLCleanerSelectionModel::isOpen(const QModelIndex& index) const {
    auto* node = nodeOf(index);
    return node && node->open;
}

// Whatever is shown below the row is taken out first, in both directions. Children keep their own
// open flags, so a shallow reopen brings back what was open under them.
void PLCleanerSelectionModel::setOpen(const QModelIndex& index, bool open, bool deep) {
    Node* node = nodeOf(index);
    if (!node || node->kind == Kind::file) return;
    const int row = index.row();
    if (const int shown = shownBelow(row); shown > 0) {
        beginRemoveRows({}, row + 1, row + shown);
        rows_.erase(rows_.begin() + row + 1, rows_.begin() + row + 1 + shown);
        endRemoveRows();
    }
    node->open = open;
    if (!open) {
        emit dataChanged(index, index);
        return;
    }
    // Opens only the direct children. Their children are files, which have nothing to open.
    if (deep) {
        build(*node);
        for (auto& child : node->children) child.open = true;
    }
    std::vector<Node*> below;
    appendShown(below, *node);
    // appendShown listed the node itself first.
    below.erase(below.begin());  // the node itself is shown already
    if (!below.empty()) {
        beginInsertRows({}, row + 1, row + static_cast<int>(below.size()));
        rows_.insert(rows_.begin() + row + 1, below.begin(), below.end());
        endInsertRows();
    }
    // Repaints the row itself, whose arrow follows the new state.
    emit dataChanged(index, index);
}

// A flat list: only the invisible root has rows.
int PLCleanerSelectionModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PLCleanerSelectionModel::data(const QModelIndex& index, int role) const {
    const Node* node = nodeOf(index);
    if (!node) return {};
    if (role == Qt::DisplayRole) {
        // Group titles go through cleanerui::text, and file names are shown as they are.
        if (node->kind == Kind::group) return cleanerui::text(node->group->title());
        // A category's name is a key of the table, where the product names its own ones.
        if (node->kind == Kind::category) return cleanerui::text(node->item->name());
        return QString::fromStdString(node->item->name());
    }
    // Group nodes have no item, so they get no tooltip.
    if (role == Qt::ToolTipRole && node->item) return cleanerui::plainToolTip(node->item->path());
    if (role == PLCleanOutlineView::kLevelRole) return node->level;
    return {};
}

namespace {

// Moving the pointer into the task empties the caller's. The last reference to the nodes, with
// their group and item pointers, then drops on the global queue. A null or empty tree is not
// dispatched.
void releaseElsewhere(std::shared_ptr<std::vector<PLCleanerSelectionModel::Node>>& roots) {
    if (!roots || roots->empty()) return;
    platform::dispatch::globalQueue()->async([doomed = std::move(roots)]() mutable { doomed.reset(); });
}

}  // namespace

namespace {

constexpr int kArrowSide = 32;
constexpr int kIconSide = 32;
constexpr int kWarningSide = 20;
constexpr int kManualWidth = 128;
constexpr int kManualHeight = 32;

}  // namespace

PLCleanerSelectionDelegate::PLCleanerSelectionDelegate(PLCleanOutlineView* view, PLCleanerSelectionModel* model,
                                                       Look look)
    : QStyledItemDelegate(view), view_(view), model_(model), look_(look) {}

// Width 0: rows take their width from the viewport, and every row has the same height.
QSize PLCleanerSelectionDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {0, PLCleanOutlineView::kRowHeight};
}

int PLCleanerSelectionDelegate::fileIconInset(int level) {
    switch (level) {
        case 1: return 38;
        case 2: return 56;
        default: return 24;
    }
}

// The same horizontal span for every row, so the pieces of a group's frame line up from row to
// row.
QRect PLCleanerSelectionDelegate::frameRect(const QRect& rowRect) const {
    const QRect viewport = view_->viewport()->rect();
    return {viewport.left() + kFrameInset, rowRect.top(), viewport.width() - 2 * kFrameInset, rowRect.height()};
}

// Shifted right by level times kIndentPerLevel.
QRect PLCleanerSelectionDelegate::contentRect(const QRect& rowRect, const QModelIndex& index) const {
    QRect frame = frameRect(rowRect);
    frame.setLeft(frame.left() + PLCleanOutlineView::levelOf(index) * PLCleanOutlineView::kIndentPerLevel);
    return frame;
}

// Files have no arrow, and the empty rect contains no point.
QRect PLCleanerSelectionDelegate::expandRect(const QRect& rowRect, const QModelIndex& index) const {
    if (model_->kindOf(index) == PLCleanerSelectionModel::Kind::file) return {};
    const QRect content = contentRect(rowRect, index);
    return {content.left() + 4, content.center().y() - kArrowSide / 2 + 1, kArrowSide, kArrowSide};
}

QRect PLCleanerSelectionDelegate::iconRect(const QRect& rowRect, const QModelIndex& index) const {
    const QRect content = contentRect(rowRect, index);
    const int top = content.center().y() - kIconSide / 2 + 1;
    if (model_->kindOf(index) == PLCleanerSelectionModel::Kind::file)
        return {content.left() + fileIconInset(PLCleanOutlineView::levelOf(index)), top, kIconSide, kIconSide};
    // 4 px after the arrow. With content.left() at x, the arrow spans x+4 to x+35 and the icon
    // starts at x+40.
    return {expandRect(rowRect, index).right() + 1 + 4, top, kIconSide, kIconSide};
}

QRect PLCleanerSelectionDelegate::warningRect(const QRect& rowRect, const QModelIndex&) const {
    if (look_ != Look::removeFail) return {};
    const QRect frame = frameRect(rowRect);
    return {frame.right() - 12 - kWarningSide + 1, frame.center().y() - kWarningSide / 2 + 1, kWarningSide,
            kWarningSide};
}

QRect PLCleanerSelectionDelegate::sizeRect(const QRect& rowRect, const QModelIndex& index) const {
    const QRect frame = frameRect(rowRect);
    // Say frame.right() is 687: the warning mark's left is 687-12-20+1 = 656, so the size column
    // ends at 644.
    const int right = look_ == Look::removeFail ? warningRect(rowRect, index).left() - 12 : frame.right() - 12;
    const bool file = model_->kindOf(index) == PLCleanerSelectionModel::Kind::file;
    // A file's size column is 80 px wide, a group's 160, a category's 145.
    const int width = file ? 80 : (model_->kindOf(index) == PLCleanerSelectionModel::Kind::group ? 160 : 145);
    return {right - width, frame.top(), width, frame.height()};
}

QRect PLCleanerSelectionDelegate::finderRect(const QRect& rowRect, const QModelIndex& index) const {
    if (model_->kindOf(index) != PLCleanerSelectionModel::Kind::file) return {};
    const QRect size = sizeRect(rowRect, index);
    const int midY = rowRect.center().y() + 1;
    // The remove-fail look has a 128×32 "Remove manually" button 12 px left of the size. The
    // confirm look has a 32 px Finder icon flush against it.
    if (look_ == Look::removeFail)
        return {size.left() - 12 - kManualWidth, midY - kManualHeight / 2, kManualWidth, kManualHeight};
    return {size.left() - 32, midY - 16, 32, 32};
}

bool PLCleanerSelectionDelegate::isRemoved(const QModelIndex& index) const {
    // A group row reports the group's flag, and any other row reports its item's.
    if (auto* group = model_->group(index)) return group->isRemoved();
    auto* item = model_->item(index);
    return item && item->isRemoved();
}

bool PLCleanerSelectionDelegate::offersManualRemoval(const QModelIndex& index) const {
    auto* file = model_->file(index);
    if (look_ != Look::removeFail || !file || file->isRemoved()) return false;
    // With errorOf unset, or when it returns nullopt, the file is offered for manual removal. Only
    // a permission-denied error holds it back.
    const auto error = errorOf ? errorOf(*file) : std::nullopt;
    return !(error && error->isPermissionDenied());
}

PLCleanerSelectionDelegate::Part PLCleanerSelectionDelegate::partAt(const QRect& rowRect, const QModelIndex& index,
                                                                  const QPoint& at) const {
    const auto kind = model_->kindOf(index);
    if (!kind) return Part::none;
    // The warning mark is tested first and wins over every other part.
    if (look_ == Look::removeFail && warningRect(rowRect, index).contains(at)) return Part::warning;
    if (*kind == PLCleanerSelectionModel::Kind::file) {
        // The finder area counts only where it is drawn: under the pointer in the confirm look, or
        // where manual removal is offered.
        const bool finderShown = look_ == Look::confirm ? index == view_->hoveredIndex() : offersManualRemoval(index);
        if (finderShown && finderRect(rowRect, index).contains(at)) return Part::finder;
        return Part::row;
    }
    // handlePress treats expand and row alike.
    return expandRect(rowRect, index).contains(at) ? Part::expand : Part::row;
}

bool PLCleanerSelectionDelegate::isLastInGroup(const QModelIndex& index) const { return model_->isLastInGroup(index); }

void PLCleanerSelectionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    const auto kind = model_->kindOf(index);
    if (!kind) return;
    const QRect rowRect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The group's frame: its top on the group's line, its bottom under its last line.
    const QRectF frame = QRectF(frameRect(rowRect)).adjusted(0.5, 0, -0.5, 0);
    // Each row draws its own slice of the group's outline: rounded top on the group row, rounded
    // bottom on the last row, side lines only in between. A group with nothing shown below it gets
    // both.
    const bool top = *kind == PLCleanerSelectionModel::Kind::group;
    const bool bottom = isLastInGroup(index);
    painter->setPen(QPen(PLColor::pl_colorWithHex("#1b2638"), 1));
    QPainterPath edge;
    constexpr double r = 12;
    edge.moveTo(frame.left(), top ? frame.top() + r : frame.top());
    // Running to bottom()+1 joins the side lines to the next row's.
    edge.lineTo(frame.left(), bottom ? frame.bottom() - r : frame.bottom() + 1);
    if (bottom) {
        edge.quadTo(frame.left(), frame.bottom(), frame.left() + r, frame.bottom());
        edge.lineTo(frame.right() - r, frame.bottom());
        edge.quadTo(frame.right(), frame.bottom(), frame.right(), frame.bottom() - r);
    } else {
        // Jumps without drawing, so a middle row has no bottom line.
        edge.moveTo(frame.right(), frame.bottom() + 1);
    }
    edge.lineTo(frame.right(), top ? frame.top() + r : frame.top());
    if (top) {
        edge.quadTo(frame.right(), frame.top(), frame.right() - r, frame.top());
        edge.lineTo(frame.left() + r, frame.top());
        edge.quadTo(frame.left(), frame.top(), frame.left(), frame.top() + r);
    }
    painter->drawPath(edge);

    const QRect icon = iconRect(rowRect, index);
    const QRect size = sizeRect(rowRect, index);
    std::uint64_t bytes = 0;
    if (*kind == PLCleanerSelectionModel::Kind::group) {
        auto* group = model_->group(index);
        bytes = group->selectedTotalSize();
        // The arrow reads the shared expanded flags, not Node::open; toggle keeps the two in step.
        const bool open = group->isExpanded();
        cleanerui::imageIcon(open ? "icon_common_arrow_triangle_down" : "icon_common_arrow_triangle_right")
            .paint(painter, expandRect(rowRect, index).adjusted(8, 8, -8, -8));
        cleanerui::imageIcon(QString::fromStdString(group->iconName())).paint(painter, icon);
    } else if (*kind == PLCleanerSelectionModel::Kind::category) {
        auto* category = model_->category(index);
        bytes = category->selectedSize();
        const bool open = category->confirmIsExpanded();
        cleanerui::imageIcon(open ? "icon_common_arrow_triangle_down" : "icon_common_arrow_triangle_right")
            .paint(painter, expandRect(rowRect, index).adjusted(8, 8, -8, -8));
        cleanerui::itemIcon(category->icon()).paint(painter, icon);
    } else {
        auto* file = model_->file(index);
        bytes = file ? file->size() : 0;
        if (file) cleanerui::itemIcon(file->icon()).paint(painter, icon);
    }

    painter->setFont(PLFont::systemFont(14));
    painter->setPen(PLColor::pl_colorWithHex("#FFFFFFAD"));
    painter->drawText(size, Qt::AlignRight | Qt::AlignVCenter, cleanerui::diskSize(bytes));

    // The title's right edge moves left for the hover icon or the manual-removal button.
    int titleRight = size.left() - 4;
    if (*kind == PLCleanerSelectionModel::Kind::file) {
        const QRect finder = finderRect(rowRect, index);
        if (look_ == Look::confirm && index == view_->hoveredIndex()) {
            cleanerui::imageIcon(QStringLiteral("icon_common_arrow_finder")).paint(painter, finder.adjusted(6, 6, -6, -6));
            titleRight = finder.left() - 4;
        } else if (offersManualRemoval(index)) {
            QPainterPath button;
            button.addRoundedRect(QRectF(finder).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            painter->fillPath(button, PLColor::pl_colorWithHexValue(0x476380));
            painter->setPen(PLColor::pl_colorWithHexValue(0x1D2B40));
            painter->drawPath(button);
            painter->setPen(Qt::white);
            painter->drawText(finder, Qt::AlignCenter, cleanerui::text("Remove manually"));
            titleRight = finder.left() - 12;
        }
    }
    if (look_ == Look::removeFail) {
        const char* mark = isRemoved(index) ? "icon_common_file_removed" : "icon_common_file_warning";
        cleanerui::imageIcon(mark).paint(painter, warningRect(rowRect, index));
    }
    const int titleLeft = icon.right() + 1 + (*kind == PLCleanerSelectionModel::Kind::file ? 12 : 4);
    // Clamped at zero so a narrow viewport gives an empty rect, not a negative one. ElideMiddle
    // keeps both ends of the name.
    const QRect title(titleLeft, rowRect.top(), std::max(0, titleRight - titleLeft), rowRect.height());
    painter->setPen(Qt::white);
    const QString name = index.data(Qt::DisplayRole).toString();
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(name, Qt::ElideMiddle, title.width()));
    painter->restore();
}

PLCleanerSelectionView::PLCleanerSelectionView(PLCleanerSelectionDelegate::Look look, QWidget* parent)
    : PLCleanOutlineView(parent) {
    // The model and delegate are children of the view and go away with it.
    model_ = new PLCleanerSelectionModel(this);
    setModel(model_);
    delegate_ = new PLCleanerSelectionDelegate(this, model_, look);
    setItemDelegate(delegate_);
    pressed = [this](const QModelIndex& index, const QPoint& at) { handlePress(index, at); };
}

void PLCleanerSelectionView::setGroups(GroupsDataSource::GroupList groups) { model_->setGroups(std::move(groups)); }

void PLCleanerSelectionView::handlePress(const QModelIndex& index, const QPoint& at) {
    if (!index.isValid()) return;
    // visualRect is in viewport coordinates, so the mark's rect passed to warningClicked is too.
    const QRect rowRect = visualRect(index);
    switch (delegate_->partAt(rowRect, index, at)) {
        case PLCleanerSelectionDelegate::Part::warning:
            if (warningClicked) warningClicked(index, delegate_->warningRect(rowRect, index));
            return;
        case PLCleanerSelectionDelegate::Part::finder:
            // Serves both the hover Finder icon and the "Remove manually" button.
            if (auto* file = model_->file(index)) cleanerui::reveal(file->path());
            return;
        default:
            PLPopoverBox::dismiss();
            // A press on a file's row only dismisses the popover, since toggle ignores files.
            toggle(index);
    }
}

void PLCleanerSelectionView::toggle(const QModelIndex& index) {
    const auto kind = model_->kindOf(index);
    if (!kind || *kind == PLCleanerSelectionModel::Kind::file) return;
    // The object's own flag is flipped first, then the rows follow it with a deep setOpen.
    if (*kind == PLCleanerSelectionModel::Kind::group) {
        auto* group = model_->group(index);
        const bool open = !group->isExpanded();
        group->setIsExpanded(open);
        // Opening or closing a group opens its categories again.
        for (const auto& entry : group->selectedFiles()) {
            if (auto category = std::dynamic_pointer_cast<PLCategoryItem>(entry)) category->setConfirmIsExpanded(true);
        }
        model_->setOpen(index, open, true);
    } else {
        auto* category = model_->category(index);
        const bool open = !category->confirmIsExpanded();
        category->setConfirmIsExpanded(open);
        model_->setOpen(index, open, true);
    }
    // A full repaint, since categories' arrows below may have changed as well as this row's.
    viewport()->update();
}
