#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QStyledItemDelegate>

#include <cstdint>
#include <memory>
#include <vector>

class PLLargeFileScanningResultEntry;

// The rows of the file list: a model over the shared entries and the delegate that draws one
// 52-point row per entry (check box, icon, name, date, size) and ticks it. No widget per row.
class PLBigFileDetailModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Entry = std::shared_ptr<PLLargeFileScanningResultEntry>;
    using EntryList = std::vector<Entry>;

    explicit PLBigFileDetailModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setEntries(EntryList entries);
    const EntryList& entries() const { return entries_; }
    // The entry of a row, or null.
    Entry entryAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    EntryList entries_;
};

class PLBigFileDetailCollectionViewItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    using Entry = std::shared_ptr<PLLargeFileScanningResultEntry>;
    static constexpr const char* kSelectedStatusChanged = "bigfile_selected_status_changed";

    explicit PLBigFileDetailCollectionViewItem(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    // Where the row's parts lie inside the space the list gives a row.
    static QRect backRect(const QRect& cell);
    static QRect checkRect(const QRect& cell);
    // The texts a row shows.
    static QString dateText(const PLLargeFileScanningResultEntry& entry);
    static QString sizeText(std::uint64_t bytes);
    // The theme icon of a file kind, looked up once.
    static QIcon iconFor(const PLLargeFileScanningResultEntry& entry);
    // Ticks or unticks the entry and announces it.
    static void setChecked(const Entry& entry, bool checked);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};
