#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

class PLBigFileFilterModel;

// The filter column's rows: section headers ("By Type", "By Size", "By Visit Date"; none for the
// first section) and bucket cells, as one flat model with its delegate. No widget per row.
class PLBigFileFilterRows : public QAbstractListModel {
    Q_OBJECT
public:
    using Bucket = std::shared_ptr<PLBigFileFilterModel>;
    struct Row {
        std::size_t section = 0;
        long item = -1;  // -1: the section's header
        Bucket model;
    };

    explicit PLBigFileFilterRows(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // The first `sectionCount` sections of `sections`.
    void setSections(const std::vector<Bucket>& sections, long sectionCount);
    const std::vector<Row>& rows() const { return rows_; }
    const Row* rowAt(int row) const;
    // The row of a bucket, or -1.
    int rowOf(std::size_t section, std::size_t item) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<Row> rows_;
};

class PLBigFileFilterCollectionViewItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit PLBigFileFilterCollectionViewItem(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    // The bucket cell inside the space of its row: the column's width less 32, 40 high.
    static QRect backRect(const QRect& cell);
    static QColor fillFor(bool selected, bool hovered);
    static QString sizeText(std::uint64_t bytes);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
