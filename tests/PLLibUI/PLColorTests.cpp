/*
 * Tests PLColor's conversions from hex text and from integer values to QColor. A parameterised
 * suite runs each HexCase through both pl_color and pl_colorWithHex and requires equal results;
 * inputs that must be rejected expect every component to be zero, a transparent but valid colour.
 * Painting tests then show that such a colour leaves an image unchanged and that an alpha byte
 * blends with what is below.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <ostream>

#include "PLLib/Appearance/PLColor.h"

namespace {

struct HexCase {
    const char* text;
    int red, green, blue, alpha;
};

// gtest calls this overload to print parameter values, so a failing case shows its quoted input
// instead of raw struct bytes.
void PrintTo(const HexCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class PLColorHexText : public testing::TestWithParam<HexCase> {};

}  // namespace

TEST_P(PLColorHexText, GivesTheColourOfTheDigits) {
    const HexCase& c = GetParam();
    const QColor color = PLColor::pl_color(QString::fromUtf8(c.text));
    // ASSERT stops before comparing components; rejected inputs must pass it too, so an error
    // yields a valid transparent colour rather than an invalid QColor.
    ASSERT_TRUE(color.isValid());
    EXPECT_EQ(color.red(), c.red);
    EXPECT_EQ(color.green(), c.green);
    EXPECT_EQ(color.blue(), c.blue);
    EXPECT_EQ(color.alpha(), c.alpha);
}

TEST_P(PLColorHexText, MessageFormAgrees) {
    const QString text = QString::fromUtf8(GetParam().text);
    // rgba() packs all four channels into one value, so the two functions must agree on every
    // channel at once.
    EXPECT_EQ(PLColor::pl_colorWithHex(text).rgba(), PLColor::pl_color(text).rgba());
}

// Six digits give alpha 255 and eight put the alpha byte last; per the cases, "#1A2B3G" reads the
// blue pair "3G" up to the G as 0x03, while "#1A2BG3" reads nothing and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, PLColorHexText,
    testing::Values(
        // Surrounding white space, "#" and lower case are all accepted.
        HexCase{"  #1a2b3c \n", 0x1A, 0x2B, 0x3C, 255},
        HexCase{"#1A2B3C80", 0x1A, 0x2B, 0x3C, 128},
        HexCase{"1a2b3c", 0x1A, 0x2B, 0x3C, 255},
        HexCase{"1A2B3C80", 0x1A, 0x2B, 0x3C, 128},
        HexCase{"0x476380", 0x47, 0x63, 0x80, 255},
        HexCase{"0XFFFFFF", 255, 255, 255, 255},
        HexCase{"0x1A2B3C80", 0x1A, 0x2B, 0x3C, 128},
        HexCase{"#FFFFFF66", 255, 255, 255, 0x66},
        HexCase{"#FFFFFFAD", 255, 255, 255, 0xAD},
        HexCase{"#00B743", 0x00, 0xB7, 0x43, 255},
        HexCase{"\t#293d57\r\n", 0x29, 0x3D, 0x57, 255},
        // Every "#" goes once the text starts with one.
        HexCase{"##1A2B3C", 0x1A, 0x2B, 0x3C, 255},
        // A pair stops at its first character that is not a digit.
        HexCase{"#1A2B3G", 0x1A, 0x2B, 0x03, 255},
        HexCase{"#1A2BG3", 0x1A, 0x2B, 0x00, 255},
        HexCase{"1A2B3C0X", 0x1A, 0x2B, 0x3C, 0x00},
        // Short forms, wrong lengths and prefixes that leave a wrong length are clear.
        HexCase{"#abc", 0, 0, 0, 0},
        HexCase{"abc", 0, 0, 0, 0},
        HexCase{"#1234567", 0, 0, 0, 0},
        HexCase{"#12345", 0, 0, 0, 0},
        HexCase{"1234567", 0, 0, 0, 0},
        HexCase{"#0x1A2B3C80", 0, 0, 0, 0},
        HexCase{"1A2B3C4D5E6F", 0, 0, 0, 0},
        HexCase{"", 0, 0, 0, 0},
        HexCase{"       ", 0, 0, 0, 0},
        HexCase{"1A2B 3C", 0, 0, 0, 0}));

TEST(PLColor, ClearColourDrawsNothing) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30));
    {
        QPainter painter(&image);
        // pl_color("#abc") is a rejected short form with alpha 0, so filling with it must leave
        // the earlier colour in every pixel.
        painter.fillRect(image.rect(), PLColor::pl_color(QStringLiteral("#abc")));
    }
    EXPECT_EQ(image.pixelColor(2, 2), QColor(10, 20, 30));
}

// The image is opaque black before the fill, so the red channel afterwards is just the blend value
// of the alpha byte.
TEST(PLColor, AlphaByteBlendsOverWhatIsBelow) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.fillRect(image.rect(), PLColor::pl_color(QStringLiteral("#FFFFFF66")));
    }
    // 0x66 of white over black.
    EXPECT_NEAR(image.pixelColor(1, 1).red(), 0x66, 1);
}

TEST(PLColor, HexValueTakesTheThreeLowBytes) {
    // The integer form reads 0xRRGGBB from the low three bytes, ignores the top byte and always
    // gives alpha 255; 0x7F123456 gives 0x12, 0x34, 0x56.
    const QColor color = PLColor::pl_color(0x00DA4A);
    EXPECT_EQ(color, QColor(0x00, 0xDA, 0x4A, 255));
    EXPECT_EQ(PLColor::pl_color(0x7F123456), QColor(0x12, 0x34, 0x56, 255));
    EXPECT_EQ(PLColor::pl_color(0), QColor(0, 0, 0, 255));
    EXPECT_EQ(PLColor::pl_colorWithHexValue(0xFF4F44), QColor(0xFF, 0x4F, 0x44, 255));
}

TEST(PLColor, HexValueWithAlphaKeepsTheAlpha) {
    // The alpha argument is a fraction from 0 to 1; 0.68 × 255 is 173.4, stored as 8 bits, so
    // alphaF comes back near 0.678, hence the 0.002 tolerance.
    const QColor color = PLColor::pl_color(0xFFFFFF, 0.68);
    EXPECT_EQ(color.red(), 255);
    EXPECT_EQ(color.green(), 255);
    EXPECT_EQ(color.blue(), 255);
    EXPECT_NEAR(color.alphaF(), 0.68, 0.002);
    EXPECT_EQ(PLColor::pl_colorWithHexValue(0x0F1725, 0.4).rgba(), PLColor::pl_color(0x0F1725, 0.4).rgba());
}

TEST(PLColor, AlphaOutsideTheRangeIsClamped) {
    // An out-of-range fraction still gives a valid colour: 1.5 clamps to 255 and -0.5 to 0.
    EXPECT_TRUE(PLColor::pl_color(0x123456, 1.5).isValid());
    EXPECT_EQ(PLColor::pl_color(0x123456, 1.5).alpha(), 255);
    EXPECT_EQ(PLColor::pl_color(0x123456, -0.5).alpha(), 0);
}
