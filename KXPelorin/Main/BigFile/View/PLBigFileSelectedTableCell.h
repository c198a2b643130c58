#pragma once

#include <QStyledItemDelegate>

#include <memory>

class PLBigFileDetailModel;
class PLLargeFileScanningResultEntry;
class QListView;

// The rows of the removal dialogs, drawn by one delegate over the dialog's entry list: icon, name,
// date and size; by type a Finder arrow while hovered, the failure's warning icon (its reason as
// tool tip), a check box and "Manual removal". Main thread.
class PLBigFileSelectedTableCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class CellType { Selected, Failed, FailedTryDelete };
    static constexpr const char* kFailedSelectedStatusChanged = "bigfile_failed_selected_status_changed";
    static constexpr int kRowHeight = 68;

    explicit PLBigFileSelectedTableCell(CellType type = CellType::Selected, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), cellType_(type) {}

    CellType cellType() const { return cellType_; }

    // Where the parts lie in a row of that rectangle, for an entry that has failed or not.
    struct Parts {
        QRect background, checkbox, icon, title, subTitle, size, status, finder, manual;
    };
    Parts partsFor(const QRect& row, const PLLargeFileScanningResultEntry& entry) const;
    static QString dateText(const PLLargeFileScanningResultEntry& entry);
    // A dialog's list: transparent, no selection, one drawn row of that type per entry.
    static QListView* makeList(QWidget* parent, PLBigFileDetailModel*& model, CellType type);
    static void toggleSelect(const std::shared_ptr<PLLargeFileScanningResultEntry>& entry, bool checked);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    CellType cellType_;
};
