/*
 * Paints an item-view cell with its text vertically centred in a band one line high. The style
 * draws everything except the text, then the text is drawn in the rect from titleRectForBounds,
 * keeping the cell's horizontal alignment.
 */
#include "PLVerticallyCenteredTextFieldCell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

QRect PLVerticallyCenteredTextFieldCell::titleRectForBounds(const QRect& bounds, const QFont& font) {
    const int natural = QFontMetrics(font).height();
    // Centres one line height in the bounds by integer division: bounds 30 high with a 16-high
    // font start 7 below the top. A font taller than the bounds gives a negative offset.
    return QRect(bounds.x(), bounds.y() + (bounds.height() - natural) / 2, bounds.width(), natural);
}

void PLVerticallyCenteredTextFieldCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // Cleared so the style paints the background, selection and icon without the text, which is
    // then drawn only once, below.
    opt.text.clear();
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const QRect title = titleRectForBounds(opt.rect, opt.font);
    painter->save();
    painter->setFont(opt.font);
    // Selected cells take the palette's highlighted-text colour.
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const int horizontal = int(opt.displayAlignment & Qt::AlignHorizontal_Mask);
    // AlignTop stands in for the cell's vertical alignment, because the rect is already one line
    // high and centred.
    painter->drawText(title, horizontal | Qt::AlignTop | Qt::TextSingleLine, text);
    painter->restore();
}
