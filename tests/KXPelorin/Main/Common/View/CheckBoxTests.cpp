/*
 * Tests CheckBox as a flat, unfocusable button whose icon comes from PLImage. A click only emits
 * clicked, and only setOn changes the state and the icon shown.
 */
#include "KXPelorin/Main/Common/View/CheckBox.h"

#include <gtest/gtest.h>

#include <QImage>

#include "PLLib/Appearance/PLImage.h"

namespace {

bool shows(const QIcon& icon, const char* name) {
    // A missing resource or an empty icon makes shows return false instead of matching another
    // empty image.
    const QImage expected = PLImage::named(name);
    return !expected.isNull() && !icon.isNull() &&
           icon.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32) ==
               expected.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(CheckBox, ShowsWhatItsOwnerSetsAndAClickChangesNothingByItself) {
    CheckBox box;
    EXPECT_FALSE(box.isOn());
    EXPECT_TRUE(shows(box.icon(), "icon_common_checkbox_off"));
    int clicks = 0;
    QObject::connect(&box, &QPushButton::clicked, [&clicks] { ++clicks; });
    // The click emits clicked once, but the box stays off, so the owner has to call setOn to
    // change it.
    box.click();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(box.isOn());
    EXPECT_TRUE(shows(box.icon(), "icon_common_checkbox_off"));

    box.setOn(true);
    EXPECT_TRUE(box.isOn());
    EXPECT_TRUE(shows(box.icon(), "icon_common_checkbox_on"));
    EXPECT_STREQ(CheckBox::imageName(true), "icon_common_checkbox_on");
    EXPECT_STREQ(CheckBox::imageName(false), "icon_common_checkbox_off");
    EXPECT_TRUE(shows(CheckBox::iconFor(false), "icon_common_checkbox_off"));
    EXPECT_TRUE(box.isFlat());
    EXPECT_EQ(box.focusPolicy(), Qt::NoFocus);
}
