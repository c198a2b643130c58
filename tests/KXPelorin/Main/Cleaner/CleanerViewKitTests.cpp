/*
 * Checks two helpers of the cleaner's view kit: item icons fall back to the kit's own folder and
 * file pictures when no theme icon is found, and tooltips escape HTML so a path's markup shows as
 * text.
 */
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"

namespace {

// Drawn at a fixed 32×32 so two icons can be compared pixel for pixel as images.
QImage drawn(const QIcon& icon) { return icon.pixmap(32, 32).toImage(); }

// True as soon as one pixel has nonzero alpha; an icon that drew nothing gives a fully transparent
// image and false.
bool drawsSomething(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}

}  // namespace

// The test platform has no icon theme: every item falls back to our own pictures.
TEST(CleanerViewKit, ItemsWithoutAThemeIconShowOurOwnFileOrFolder) {
    const QImage folder = drawn(cleanerui::itemIcon(PLFileIcon{{}, "folder"}));
    const QImage file = drawn(cleanerui::itemIcon(PLFileIcon{{}, "x-office-document"}));
    const QImage none = drawn(cleanerui::itemIcon(PLFileIcon{"/no/such/icon.svg", ""}));
    EXPECT_TRUE(drawsSomething(folder));
    EXPECT_TRUE(drawsSomething(file));
    EXPECT_EQ(folder, drawn(cleanerui::imageIcon(QStringLiteral("icon_common_folder"))));
    EXPECT_EQ(file, drawn(cleanerui::imageIcon(QStringLiteral("icon_common_file"))));
    // An unreadable path with an empty theme name ends on the same file picture as a document.
    EXPECT_EQ(none, file);
}

TEST(CleanerViewKit, TooltipsShowMarkupAsWritten) {
    const QString tip = cleanerui::plainToolTip("/home/u/<b>bold</b> & more");
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &amp; more")));
}
