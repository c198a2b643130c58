/*
 * Shared pieces for the page's painted lists: a setup that gives a QListView the common look, a
 * one-line text painter that shortens text in the middle, a per-row cache of size and date texts,
 * and the reveal button's picture. RowTexts must be reset to the current row count before size or
 * date is called, since both index with at(), which throws for a row past the end.
 */
#include "PLDupFileRows.h"

#include <QFontMetrics>
#include <QListView>
#include <QPainter>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/Main/Common/View/PLScroller.h"
#include "PLDupFileText.h"
#include "PLLib/Appearance/PLImage.h"

namespace dupfile {

void setUpRowList(QListView* list) {
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFrameShape(QFrame::NoFrame);
    list->setUniformItemSizes(true);
    list->setSpacing(0);
    list->setMouseTracking(true);
    list->viewport()->setAttribute(Qt::WA_Hover);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBar(new PLScroller(Qt::Vertical, list));
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    list->viewport()->setAutoFillBackground(false);
}

void drawRowText(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, const QColor& colour,
                 Qt::Alignment alignment) {
    painter->setFont(font);
    painter->setPen(colour);
    // Text wider than the rect keeps its start and end, with an ellipsis in the middle.
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideMiddle, rect.width());
    painter->drawText(rect, static_cast<int>(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

void RowTexts::reset(std::size_t rows) {
    // Every row starts empty; each text is built on its first request.
    sizes_.assign(rows, std::nullopt);
    dates_.assign(rows, std::nullopt);
}

const QString& RowTexts::size(std::size_t row, const PLFileObject& file) {
    auto& text = sizes_.at(row);
    if (!text) text = sizeText(file.fileSize());
    return *text;
}

const QString& RowTexts::date(std::size_t row, const PLFileObject& file) {
    auto& text = dates_.at(row);
    if (!text) {
        // The pattern is built once, on the first date requested, and reused for every row until
        // the cache is rebuilt.
        if (!pattern_) pattern_ = datePattern();
        text = dateText(file, *pattern_);
    }
    return *text;
}

QPixmap finderPicture() {
    // Static, so the image is loaded and scaled only once, on the first call.
    static const QPixmap picture = QPixmap::fromImage(
        PLImage::named(QStringLiteral("icon_common_arrow_finder")).scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return picture;
}

}  // namespace dupfile
