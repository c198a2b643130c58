#pragma once

#include <QRect>
#include <QStyledItemDelegate>

class QFont;

// A cell that draws its single line of text centred vertically in the row instead of at the top.
class PLVerticallyCenteredTextFieldCell : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The natural text height, centred in `bounds`; negative offset when the row is lower.
    static QRect titleRectForBounds(const QRect& bounds, const QFont& font);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
