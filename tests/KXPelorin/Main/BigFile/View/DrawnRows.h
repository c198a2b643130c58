#pragma once

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QRect>

#include <algorithm>

namespace bigpagetest {

// What a list shows of its rows: its viewport as drawn, transparent where nothing is drawn.
inline QImage drawnRows(const QListView& list) {
    QApplication::processEvents();
    return list.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The right edge of the list's widest row: the viewport's, or less, when every row stays inside.
inline int rowsRightEdge(const QListView& list) {
    int right = -1;
    for (int r = 0; r < list.model()->rowCount(); ++r)
        right = std::max(right, list.visualRect(list.model()->index(r, 0)).right());
    return right;
}

// The first and last columns of `area` in which anything is drawn; -1 when nothing is.
struct Ink {
    int left = -1;
    int right = -1;
};
inline Ink inkIn(const QImage& image, const QRect& area) {
    Ink ink;
    const QRect in = area & image.rect();
    for (int x = in.left(); x <= in.right(); ++x)
        for (int y = in.top(); y <= in.bottom(); ++y)
            if (qAlpha(image.pixel(x, y)) > 4) {
                if (ink.left < 0) ink.left = x;
                ink.right = x;
                break;
            }
    return ink;
}

}  // namespace bigpagetest
