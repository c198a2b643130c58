/*
 * Checks the overlay scroller's geometry and drawing. knobBarRect narrows a knob rectangle to a
 * thin centred bar, overlay compatibility holds only for the exact class, and a grabbed image
 * shows a translucent white bar on an otherwise clear track.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "KXPelorin/Main/Common/View/PLScroller.h"
#include "support/ui/RenderImage.h"

namespace {

// A subclass with no members, used to show that overlay compatibility is lost once the class is
// derived from.
class DerivedScroller : public PLScroller {};

using kxptest::grab;

}  // namespace

TEST(PLScroller, KnobBarIsAtMostFourPointsWideAndCentred) {
    struct Case {
        QRectF knob;
        QRectF bar;
    };
    // Each case pairs a knob with its expected bar. A 12-wide knob at x 0 gives a 4-wide bar at x
    // (12 - 4) / 2 = 4. A 3-wide knob is already under 4 and is kept as is. A zero width or a zero
    // height yields an empty QRectF.
    for (const Case c : {Case{QRectF(0, 10, 12, 50), QRectF(4, 10, 4, 50)}, Case{QRectF(2, 0, 3, 30), QRectF(2, 0, 3, 30)},
                         Case{QRectF(0, 0, 0, 30), QRectF()}, Case{QRectF(0, 0, 12, 0), QRectF()}}) {
        EXPECT_EQ(PLScroller::knobBarRect(c.knob, Qt::Vertical), c.bar) << c.knob.width() << "x" << c.knob.height();
    }
}

TEST(PLScroller, OnlyTheClassItselfIsAnOverlayScroller) {
    PLScroller scroller;
    DerivedScroller derived;
    EXPECT_TRUE(scroller.isCompatibleWithOverlayScrollers());
    EXPECT_FALSE(derived.isCompatibleWithOverlayScrollers());
    EXPECT_DOUBLE_EQ(scroller.barInsetX, 2.0);
    EXPECT_DOUBLE_EQ(scroller.knobInsetX, 4.0);
}

TEST(PLScroller, DrawsATranslucentWhiteKnobOnAClearTrack) {
    PLScroller scroller(Qt::Vertical);
    scroller.resize(12, 200);
    scroller.setRange(0, 100);
    // A page step as large as the whole range gives a long knob, so the bar checked below should
    // not be empty.
    scroller.setPageStep(100);
    scroller.setValue(0);
    const QRectF bar = scroller.knobBarRect();
    ASSERT_FALSE(bar.isEmpty());
    EXPECT_LE(bar.width(), 4.0);
    const QImage image = grab(scroller);
    // Sampled at the bar's centre, the pixel must be full white with an alpha within 3 of 0x66,
    // allowing for rounding.
    const QColor knob = image.pixelColor(int(bar.center().x()), int(bar.center().y()));
    EXPECT_EQ(knob.red(), 255);
    EXPECT_EQ(knob.green(), 255);
    EXPECT_NEAR(knob.alpha(), 0x66, 3);
    // Beside the bar, on the track, nothing.
    EXPECT_EQ(image.pixelColor(0, int(bar.center().y())).alpha(), 0);
    const QRectF knobRect = scroller.knobRect();
    // The track's bottom is sampled only when the knob ends above y 195, since otherwise the pixel
    // at y 198 could lie on the knob itself.
    if (knobRect.bottom() < 195) { EXPECT_EQ(image.pixelColor(6, 198).alpha(), 0); }
}
