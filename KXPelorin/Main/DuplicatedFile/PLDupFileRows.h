#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>

class QListView;
class QPainter;

// What the page's drawn lists share: the list's look and the pieces of a row.
namespace dupfile {

// No selection, no frame, rows of one height, hover tracked, a vertical overlay scroller only,
// and the page's background showing through.
void setUpRowList(QListView* list);
// One line of text in `rect`, shortened in the middle when it does not fit.
void drawRowText(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, const QColor& colour,
                 Qt::Alignment alignment);
// The reveal button's picture, 20 by 20.
QPixmap finderPicture();

}  // namespace dupfile
