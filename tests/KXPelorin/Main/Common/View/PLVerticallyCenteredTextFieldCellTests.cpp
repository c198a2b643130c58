/*
 * Checks the vertically centred text cell in two ways. titleRectForBounds keeps the bounds' x and
 * width and returns a rectangle of the font's natural line height, centred in the bounds. paint
 * draws a list item's text with its ink centred in the row. inkRows finds the drawn text by
 * scanning a rendered image for dark pixels.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include "KXPelorin/Main/Common/View/PLVerticallyCenteredTextFieldCell.h"

namespace {

// Top and bottom rows holding dark text pixels.
std::pair<int, int> inkRows(const QImage& image) {
    // top starts past the last row and bottom before the first, so an image with no dark pixels
    // returns top greater than bottom, which the paint test rejects.
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return {top, bottom};
}

}  // namespace

TEST(PLVerticallyCenteredTextFieldCell, TitleRectIsNaturalHeightCentred) {
    QFont font("WenQuanYi Micro Hei", 13);
    const int c = QFontMetrics(font).height();
    // Bounds taller than a line, exactly one line, and 10 shorter. If c were 17, bounds of height
    // 60 at y 10 would give a title at 10 + (60 - 17) / 2 = 31.
    for (const QRect bounds : {QRect(5, 10, 100, 60), QRect(0, 0, 80, c), QRect(0, 20, 80, c - 10)}) {
        const QRect title = PLVerticallyCenteredTextFieldCell::titleRectForBounds(bounds, font);
        EXPECT_EQ(title.x(), bounds.x());
        EXPECT_EQ(title.width(), bounds.width());
        EXPECT_EQ(title.height(), c);
        EXPECT_EQ(title.y(), bounds.y() + (bounds.height() - c) / 2);
    }
    // A field lower than the text: negative offset, the middles still meet.
    const QRect low = PLVerticallyCenteredTextFieldCell::titleRectForBounds(QRect(0, 20, 80, c - 10), font);
    EXPECT_LT(low.y(), 20);
}

TEST(PLVerticallyCenteredTextFieldCell, TextIsDrawnInTheMiddleOfTheRow) {
    QListView list;
    QStandardItemModel model;
    model.appendRow(new QStandardItem("Hamburg"));
    list.setModel(&model);
    PLVerticallyCenteredTextFieldCell cell;
    QStyleOptionViewItem option;
    option.initFrom(&list);
    // An 80-high row. The ink's middle should land near y 40, within 6, since glyph ascent and
    // descent are not symmetric.
    option.rect = QRect(0, 0, 200, 80);
    option.font = QFont("WenQuanYi Micro Hei", 13);
    option.palette.setColor(QPalette::Text, Qt::black);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    QImage image(200, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        cell.paint(&painter, option, model.index(0, 0));
    }
    const auto [top, bottom] = inkRows(image);
    ASSERT_LE(top, bottom);
    EXPECT_NEAR((top + bottom) / 2.0, 40, 6);
}
