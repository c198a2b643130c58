/*
 * Tests the exit confirmation view, which is laid out inside the rect it is given. It has two
 * buttons, and each runs only its own optional closure. Its texts come from the popovers table,
 * and its layout is worked out from the view's current size, so it follows a later resize.
 */
#include "KXPelorin/Main/Base/PLAppExitConfirmView.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>

#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Extension/NSStringExtension.h"

namespace {

// Looks the key up in the popovers table; descTips keeps the key itself while the label shows the
// translation.
QString popover(const char* key) {
    return QString::fromStdString(NSStringExtension::localized(key, NSStringExtension::popovers()));
}

}  // namespace

TEST(PLAppExitConfirmView, ConfirmAndCancelRunOnlyTheirOwnClosure) {
    PLAppExitConfirmView view(QRect(0, 0, 300, 250));
    int confirmed = 0, cancelled = 0;
    // Each click must run only its own closure, once.
    view.confirmEvent = [&] { ++confirmed; };
    view.cancelEvent = [&] { ++cancelled; };
    view.confirmButton()->click();
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(cancelled, 0);
    view.cancelButton()->click();
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(cancelled, 1);
}

// Both closures start empty, and clicking while they are empty must do nothing and not fail.
TEST(PLAppExitConfirmView, WithoutClosuresTheButtonsDoNothing) {
    PLAppExitConfirmView view(QRect(0, 0, 300, 250));
    EXPECT_FALSE(view.confirmEvent);
    EXPECT_FALSE(view.cancelEvent);
    view.confirmButton()->click();
    view.cancelButton()->click();
}

TEST(PLAppExitConfirmView, ShowsTheQuestionAndTheTwoButtonsWithTheirTexts) {
    PLAppExitConfirmView view(QRect(0, 0, 300, 250));
    EXPECT_EQ(view.descTips, "Are you sure to exit Orb?");
    EXPECT_EQ(view.descLabel()->text(), popover("Are you sure to exit Orb?"));
    // The translation must differ from the key, so the label text is known to come from the table.
    EXPECT_NE(view.descLabel()->text(), "Are you sure to exit Orb?");  // the table has it
    EXPECT_EQ(view.confirmButton()->text(), popover("Confirm"));
    EXPECT_EQ(view.cancelButton()->text(), popover("Cancel"));
    EXPECT_TRUE(view.descLabel()->font().bold());
    EXPECT_EQ(view.descLabel()->font().pixelSize(), 16);
    // Confirm and cancel use button types 0 and 1.
    EXPECT_EQ(view.confirmButton()->primaryButtonType(), 0u);
    EXPECT_EQ(view.cancelButton()->primaryButtonType(), 1u);
    EXPECT_EQ(view.confirmButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(view.cancelButton()->focusPolicy(), Qt::NoFocus);
}

TEST(PLAppExitConfirmView, PartsSitAtTheirPlaces) {
    PLAppExitConfirmView view(QRect(0, 0, 300, 250));
    view.show();
    EXPECT_EQ(view.containerView()->geometry(), QRect(0, 0, 300, 250));
    // The 64 px logo is centred horizontally, (300-64)/2 = 118, and sits 36 px from the top.
    EXPECT_EQ(view.logoView()->geometry(), QRect(118, 36, 64, 64));
    const QRect desc = view.descLabel()->geometry();
    // The text starts 17 px below the logo's bottom: 36+64+17 = 117.
    EXPECT_EQ(desc.top(), 36 + 64 + 17);
    EXPECT_LE(std::abs(desc.center().x() - 150), 1);
    // Buttons are 117x44, 24 px from the sides and 36 px from the bottom: confirm at x 24, cancel
    // at 300-24-117 = 159, both at y 250-36-44 = 170.
    EXPECT_EQ(view.confirmButton()->geometry(), QRect(24, 250 - 36 - 44, 117, 44));
    EXPECT_EQ(view.cancelButton()->geometry(), QRect(300 - 24 - 117, 250 - 36 - 44, 117, 44));
    const QImage image = view.grab().toImage();
    // A corner pixel shows the container's background colour.
    EXPECT_EQ(image.pixelColor(4, 4), PLColor::pl_color("#25354d"));
}

TEST(PLAppExitConfirmView, FollowsItsSizeWhenTheSheetResizesIt) {
    PLAppExitConfirmView view(QRect(0, 0, 300, 250));
    view.show();
    // After resizing to 360x300 the layout is worked out again from the new size.
    view.resize(360, 300);
    // The cancel button moves to x 360-24-117 = 219 and y 300-36-44 = 220.
    EXPECT_EQ(view.cancelButton()->geometry(), QRect(360 - 24 - 117, 300 - 36 - 44, 117, 44));
    // The logo is centred again: (360-64)/2 = 148.
    EXPECT_EQ(view.logoView()->geometry().x(), (360 - 64) / 2);
}
