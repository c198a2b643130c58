/*
 * Checks PLRingProcessBar's clamping and text formatting of progress, its geometry fixed by the
 * rect given at construction, and the arc, gap and gradient it draws, by sampling grab() output
 * along the middle of the ring. ringPixel turns an angle measured counterclockwise from the right
 * into screen coordinates, so every drawing check depends on ringCenter and ringRadius. The text
 * tests compare the value and detail frames the bar reports with its contentRect.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>
#include <numbers>

#include "KXPelorin/Main/Common/View/PLRingProcessBar.h"
#include "support/ui/RenderImage.h"

namespace {

using kxptest::grab;

// The pixel on the middle of the ring at `degrees` counterclockwise from the right, on screen.
QColor ringPixel(const QImage& image, const PLRingProcessBar& gauge, double degrees) {
    // Screen y grows downward, hence the subtraction: 90 degrees lands above the centre. With
    // radius 54, 0 degrees lands 54 pixels to the right of the centre.
    const double a = degrees * std::numbers::pi / 180;
    const QPointF c = gauge.ringCenter();
    return image.pixelColor(int(std::lround(c.x() + gauge.ringRadius() * std::cos(a))),
                            int(std::lround(c.y() - gauge.ringRadius() * std::sin(a))));
}

// Track is a dark, half-transparent pixel (alpha between 40 and 120). Progress is any pixel above
// 200 alpha. The two colour tests only need to tell the ends of the gradient apart.
bool isTrack(QColor c) { return c.alpha() > 40 && c.alpha() < 120 && c.red() < 30; }
bool isProgress(QColor c) { return c.alpha() > 200; }
bool isGreenish(QColor c) { return c.green() > 150 && c.red() < 120; }
bool isReddish(QColor c) { return c.red() > 200 && c.green() < 150; }

}  // namespace

// Each case first stores 0.3, so the second call always differs from it. -0.2 and NaN end at 0,
// 1.7 at 1, and 0.456 shows as "46%".
TEST(PLRingProcessBar, ProgressIsClampedAndFormatted) {
    struct Case {
        double in;
        double stored;
        const char* text;
    };
    for (const Case c : {Case{-0.2, 0, "0%"}, Case{1.7, 1, "100%"}, Case{0.456, 0.456, "46%"},
                         Case{std::numeric_limits<double>::quiet_NaN(), 0, "0%"}}) {
        SCOPED_TRACE(c.in);
        PLRingProcessBar gauge(QRect(0, 0, 120, 120));
        gauge.setProgress(0.3);
        gauge.setProgress(c.in);
        EXPECT_DOUBLE_EQ(gauge.progress(), c.stored);
        ASSERT_TRUE(gauge.valueString());
        EXPECT_EQ(gauge.valueString()->string, c.text);
    }
}

// Repeating 0.3 leaves the custom value string alone. Repeating 1.5 is expected to rewrite it to
// "100%" even though the stored value is already 1.
TEST(PLRingProcessBar, SameProgressTwiceChangesNothingButAClampedOneRunsAgain) {
    PLRingProcessBar gauge(QRect(0, 0, 120, 120));
    gauge.setProgress(0.3);
    gauge.setValueString(QString("busy"));
    gauge.setProgress(0.3);
    EXPECT_EQ(gauge.valueString()->string, "busy");

    gauge.setProgress(1.5);
    gauge.setValueString(QString("busy"));
    gauge.setProgress(1.5);
    EXPECT_EQ(gauge.valueString()->string, "100%");
}

// A 120 by 120 rect gives radius 54 and a content rect inset by about 22.37 on each side. A later
// resize to 300 keeps the radius at 54.
TEST(PLRingProcessBar, GeometryComesFromTheSizeAtCreation) {
    PLRingProcessBar gauge(QRect(0, 0, 120, 120));
    EXPECT_DOUBLE_EQ(gauge.ringRadius(), 54);
    EXPECT_NEAR(gauge.contentRect().left(), 22.37, 0.01);
    EXPECT_NEAR(gauge.contentRect().width(), 120 - 2 * 22.37, 0.02);
    gauge.resize(300, 300);
    EXPECT_DOUBLE_EQ(gauge.ringRadius(), 54);
}

// Sweep s maps to 260 - s on ringPixel's scale, so s = 0 sits at 260, just left of the gap at 270,
// and s = 340 sits at -80, that is 280.
TEST(PLRingProcessBar, ArcForEmptyHalfAndFullWithGapAtTheBottom) {
    // Defaults: 340 degrees of ring, the 20-degree gap centred straight down; the arc grows
    // clockwise from just left of the gap.
    struct Case {
        double progress;
        double filledUpTo;  // degrees of sweep from the start that show the progress colours
    };
    for (const Case c : {Case{0, 0}, Case{0.5, 170}, Case{1, 340}}) {
        SCOPED_TRACE(c.progress);
        PLRingProcessBar gauge(QRect(0, 0, 120, 120));
        gauge.setProgress(c.progress);
        const QImage image = grab(gauge);
        EXPECT_EQ(ringPixel(image, gauge, 270).alpha(), 0) << "gap";
        for (double sweep = 15; sweep <= 325; sweep += 10) {
            const QColor pixel = ringPixel(image, gauge, 260 - sweep);
            // A 12-degree margin on each side of filledUpTo leaves the arc's end unjudged.
            if (sweep < c.filledUpTo - 12) { EXPECT_TRUE(isProgress(pixel)) << sweep; }
            if (sweep > c.filledUpTo + 12) { EXPECT_TRUE(isTrack(pixel)) << sweep; }
        }
        // The middle stays free of the ring.
        EXPECT_EQ(image.pixelColor(60, 30).alpha(), 0);
    }
}

// 250 degrees is 10 degrees into the sweep and 290 is 330 degrees in, so the two ends of a full
// arc are compared.
TEST(PLRingProcessBar, FullArcRunsGreenAtTheStartToRedAtTheEnd) {
    PLRingProcessBar gauge(QRect(0, 0, 120, 120));
    gauge.setProgress(1);
    const QImage image = grab(gauge);
    EXPECT_TRUE(isGreenish(ringPixel(image, gauge, 250))) << "start, left of the gap";
    EXPECT_TRUE(isReddish(ringPixel(image, gauge, 290))) << "end, right of the gap";
}

// With flip off, start 260 and end 0 give a 260-degree span; the gap covers 60 to 90 on the
// counterclockwise scale, at the top of the ring.
TEST(PLRingProcessBar, WithoutFlipTheGapIsAtTheTop) {
    PLRingProcessBar gauge(QRect(0, 0, 120, 120));
    gauge.setShouldFlip(false);
    gauge.setStartAngle(260);
    gauge.setEndAngle(0);
    EXPECT_DOUBLE_EQ(gauge.arcSpanDegrees(), 260);
    gauge.setProgress(0.5);
    const QImage image = grab(gauge);
    EXPECT_EQ(ringPixel(image, gauge, 90).alpha(), 0);
    EXPECT_EQ(ringPixel(image, gauge, 60).alpha(), 0);   // 100-degree gap
    EXPECT_TRUE(isProgress(ringPixel(image, gauge, 0)));  // 40 + 50 degrees clockwise from the start
    EXPECT_TRUE(isTrack(ringPixel(image, gauge, 180)));
}

// Empty lists leave the stored ones unchanged, while a single colour with a single location is
// accepted, and a full arc then samples blue at 180 degrees.
TEST(PLRingProcessBar, EmptyColourAndLocationListsAreIgnored) {
    PLRingProcessBar gauge(QRect(0, 0, 120, 120));
    const auto colors = gauge.colors();
    const auto locations = gauge.locations();
    gauge.setColors({});
    gauge.setLocations({});
    EXPECT_EQ(gauge.colors(), colors);
    EXPECT_EQ(gauge.locations(), locations);
    gauge.setColors({Qt::blue});
    gauge.setLocations({0});
    gauge.setProgress(1);
    const QColor pixel = ringPixel(grab(gauge), gauge, 180);
    EXPECT_GT(pixel.blue(), 200);
    EXPECT_LT(pixel.red(), 50);
}

// With only a value line, the space above the value equals the space below it once 8 extra points
// are reserved under it.
TEST(PLRingProcessBar, ValueLineAloneIsCentredWithSpaceReservedBelow) {
    PLRingProcessBar gauge(QRect(0, 0, 120, 120));
    gauge.setValueString(QString("42%"));
    const QRectF content = gauge.contentRect();
    const QRectF value = gauge.valueTextFrame();
    EXPECT_GT(value.height(), 0);
    EXPECT_NEAR(value.top() - content.top(), (content.height() - value.height() - 8) / 2, 0.01);
}

// Value and detail form one block centred in the content rect, with 8 points between them. An
// empty optional clears the detail.
TEST(PLRingProcessBar, DetailLineSitsEightPointsBelowTheValue) {
    PLRingProcessBar gauge(QRect(0, 0, 160, 160));
    gauge.setValueString(QString("42%"));
    gauge.setDetailString(QString("CPU"));
    const QRectF content = gauge.contentRect();
    const QRectF value = gauge.valueTextFrame();
    const QRectF detail = gauge.detailTextFrame();
    EXPECT_NEAR(detail.top() - value.bottom(), 8, 0.01);
    EXPECT_NEAR(value.top() - content.top(), content.bottom() - detail.bottom(), 0.01);
    EXPECT_LT(detail.height(), value.height());  // 12 against 20

    gauge.setDetailString(std::optional<QString>());
    EXPECT_FALSE(gauge.detailString());
}

// A PLRingAttributedText value keeps its own 30-pixel font and red colour: more than 20 opaque,
// strongly red pixels must appear inside the value frame.
TEST(PLRingProcessBar, AttributedValueKeepsItsOwnLook) {
    PLRingProcessBar gauge(QRect(0, 0, 160, 160));
    QFont font = gauge.font();
    font.setPixelSize(30);
    gauge.setValueString(PLRingAttributedText{"88", font, Qt::red});
    const QImage image = grab(gauge);
    const QRect frame = gauge.valueTextFrame().toAlignedRect();
    int red = 0;
    for (int y = frame.top(); y <= frame.bottom(); ++y)
        for (int x = frame.left(); x <= frame.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (p.alpha() > 200 && p.red() > 200 && p.green() < 60) ++red;
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(gauge.valueString()->font.pixelSize(), 30);
}
