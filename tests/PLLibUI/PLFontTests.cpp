/*
 * Tests PLFont's choice between the brand family and system fonts. BoxFont builds in memory a
 * minimal TrueType file in which each printable ASCII glyph is a filled square;
 * PLFontWithBrandFont registers one or two such faces under PLFont::brandFamily for one test, and
 * drawsBox tells them from a real font by sampling pixels inside an "H". PLFontWithoutBrandFont
 * runs across several sizes to check the fallback to the application font, and the plain PLFont
 * tests check size and weight by measuring or rendering text. Both fixtures skip when the real
 * brand family is installed, since their checks assume no other font carries that name.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

#include "PLLib/Appearance/PLFont.h"

namespace {

// A small TrueType font of our own: every printable ASCII character is the same solid box, so a
// test can tell the brand font from any other by what it draws.
class BoxFont {
public:
    // Glyph 0 is .notdef with no outline and glyphs 1 to 95 are copies of box(); loca uses the
    // short format, storing each end offset halved, so there are 97 entries (one per glyph plus
    // the end) and every glyph must have even length.
    static QByteArray make(const QString& family, bool bold) {
        constexpr int kGlyphs = 96;  // .notdef, then 0x20…0x7E
        QByteArray glyph = box();
        QByteArray glyf, loca;
        put16(loca, 0);
        put16(loca, 0);  // .notdef has no outline
        for (int i = 1; i < kGlyphs; ++i) {
            glyf += glyph;
            put16(loca, static_cast<quint16>(glyf.size() / 2));
        }
        QByteArray hmtx;
        for (int i = 0; i < kGlyphs; ++i) {
            // Each glyph gets advance width 800 and left side bearing 100 in the 1000-unit em set
            // in head.
            put16(hmtx, 800);
            put16(hmtx, 100);
        }
        const QString style = bold ? QStringLiteral("Bold") : QStringLiteral("Regular");
        // std::map keeps the tables sorted by tag bytes, which gives the ascending tag order the
        // table directory needs; "OS/2" sorts first because capital letters come before lower
        // case.
        std::map<QByteArray, QByteArray> tables{
            {"OS/2", os2(bold)},
            {"cmap", cmap()},
            {"glyf", glyf},
            {"head", head(bold)},
            {"hhea", hhea(kGlyphs)},
            {"hmtx", hmtx},
            {"loca", loca},
            {"maxp", maxp(kGlyphs)},
            {"name", name({family, style, family + u' ' + style, QString(family).remove(u' ') + u'-' + style})},
            {"post", post()},
        };
        return assemble(tables);
    }

private:
    // TrueType stores every integer big-endian, high byte first.
    static void put16(QByteArray& out, quint16 v) {
        out.append(char(v >> 8));
        out.append(char(v & 0xFF));
    }
    static void put32(QByteArray& out, quint32 v) {
        put16(out, quint16(v >> 16));
        put16(out, quint16(v & 0xFFFF));
    }
    static void zeros(QByteArray& out, int n) { out.append(QByteArray(n, '\0')); }

    static QByteArray box() {
        QByteArray g;
        // numberOfContours 1, then the bounds xMin 100, yMin 0, xMax 700, yMax 700.
        for (qint16 v : {1, 100, 0, 700, 700}) put16(g, quint16(v));  // one contour and its bounds
        put16(g, 3);                                                   // last point
        put16(g, 0);                                                   // no instructions
        // Four flag bytes of 0x01 mark on-curve points; with neither short-vector bit set, each
        // coordinate is a signed 16-bit delta.
        g.append(QByteArray(4, char(0x01)));                           // on-curve, 16-bit deltas
        // With the y deltas below, the points run (100,0), (100,700), (700,700), (700,0): a 600 ×
        // 700 box.
        for (qint16 dx : {100, 0, 600, 0}) put16(g, quint16(dx));
        for (qint16 dy : {0, 700, 0, -700}) put16(g, quint16(dy));
        // Pads each glyph to even length so the halved offsets in loca stay exact.
        if (g.size() % 2) g.append('\0');
        return g;
    }
    // unitsPerEm 1000, bounds 0, 0, 800, 700, bit 0 of macStyle set for the bold face, and index
    // format 0 to match the short loca offsets.
    static QByteArray head(bool bold) {
        QByteArray t;
        put32(t, 0x00010000);
        put32(t, 0x00010000);
        put32(t, 0);
        put32(t, 0x5F0F3CF5);
        put16(t, 0x000B);
        put16(t, 1000);
        zeros(t, 16);
        for (qint16 v : {0, 0, 800, 700}) put16(t, quint16(v));
        put16(t, bold ? 1 : 0);
        put16(t, 8);
        put16(t, 2);
        put16(t, 0);  // short offsets in loca
        put16(t, 0);
        return t;
    }
    static QByteArray hhea(int glyphs) {
        QByteArray t;
        put32(t, 0x00010000);
        // Ascender 800, descender -200, no line gap, advance width 800 at most; numberOfHMetrics
        // equals the glyph count, so hmtx has one full entry per glyph.
        for (qint16 v : {800, -200, 0, 800, 0, 0, 700, 1, 0, 0, 0, 0, 0, 0, 0}) put16(t, quint16(v));
        put16(t, quint16(glyphs));
        return t;
    }
    // maxPoints 4 and maxContours 1 match the single box outline shared by every glyph.
    static QByteArray maxp(int glyphs) {
        QByteArray t;
        put32(t, 0x00010000);
        put16(t, quint16(glyphs));
        for (quint16 v : {4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}) put16(t, v);
        return t;
    }
    static QByteArray os2(bool bold) {
        QByteArray t;
        put16(t, 3);
        put16(t, 800);
        // Weight class 700 or 400 and the fsSelection bits (0x20 bold, 0x40 regular) make the two
        // faces separate styles of one family in the font database.
        put16(t, bold ? 700 : 400);
        put16(t, 5);
        put16(t, 0);
        for (qint16 v : {650, 600, 0, 75, 650, 600, 0, 350, 50, 250}) put16(t, quint16(v));
        put16(t, 0);
        zeros(t, 10);  // panose
        put32(t, 1);   // basic Latin
        put32(t, 0);
        put32(t, 0);
        put32(t, 0);
        t.append("KXPT");
        put16(t, bold ? 0x20 : 0x40);
        put16(t, 0x20);
        put16(t, 0x7E);
        for (qint16 v : {800, -200, 0, 800, 200}) put16(t, quint16(v));
        put32(t, 1);
        put32(t, 0);
        for (qint16 v : {500, 700, 0, 0x20, 1}) put16(t, quint16(v));
        return t;
    }
    // One encoding record, platform 3 encoding 1, whose subtable starts 12 bytes in: the 4-byte
    // header plus one 8-byte record.
    static QByteArray cmap() {
        QByteArray t;
        put16(t, 0);
        put16(t, 1);
        put16(t, 3);
        put16(t, 1);
        put32(t, 12);
        // Format 4: 0x20…0x7E map to glyphs 1…95, plus the closing segment.
        for (quint16 v : {4, 32, 0, 4, 4, 1, 0}) put16(t, v);
        for (quint16 v : {0x7E, 0xFFFF, 0, 0x20, 0xFFFF}) put16(t, v);
        // Glyph index is code plus idDelta modulo 65536, so 0x20 maps to 1 and 0x7E to 95; the
        // negative delta stored as unsigned gives the same sum.
        put16(t, quint16(1 - 0x20));
        put16(t, 1);
        put16(t, 0);
        put16(t, 0);
        return t;
    }
    // Record i gets name ID ids[i], so strings must come as family, style, full name, PostScript
    // name; e.g. family "My Font" in bold gives "My Font Bold" and "MyFont-Bold". Lengths are
    // UTF-16BE byte counts and offsets count from the start of string storage.
    static QByteArray name(const std::vector<QString>& strings) {
        const quint16 ids[] = {1, 2, 4, 6};
        QByteArray records, data;
        for (size_t i = 0; i < strings.size(); ++i) {
            QByteArray utf16;
            for (QChar c : strings[i]) put16(utf16, c.unicode());
            for (quint16 v : {quint16(3), quint16(1), quint16(0x409), ids[i], quint16(utf16.size()), quint16(data.size())}) put16(records, v);
            data += utf16;
        }
        QByteArray t;
        put16(t, 0);
        put16(t, quint16(strings.size()));
        // String storage begins after the 6-byte header and the 12-byte records.
        put16(t, quint16(6 + records.size()));
        return t + records + data;
    }
    static QByteArray post() {
        QByteArray t;
        put32(t, 0x00030000);
        put32(t, 0);
        put16(t, quint16(-100));
        put16(t, 50);
        zeros(t, 20);
        return t;
    }
    // The 12-byte header comes first, then 16 bytes per directory entry; the first table starts at
    // 12 + 16 × count and each table is padded to a multiple of 4.
    static QByteArray assemble(const std::map<QByteArray, QByteArray>& tables) {
        const auto count = quint16(tables.size());
        QByteArray out;
        put32(out, 0x00010000);
        put16(out, count);
        put16(out, 128);  // for 10 tables: 8 × 16
        put16(out, 3);
        // rangeShift is count × 16 − searchRange; with 10 tables that is 160 − 128 = 32.
        put16(out, quint16(count * 16 - 128));
        int offset = 12 + 16 * count;
        QByteArray body;
        for (const auto& [tag, data] : tables) {
            out += tag;
            put32(out, 0);  // checksums are not checked when a font is loaded
            put32(out, quint32(offset + body.size()));
            put32(out, quint32(data.size()));
            body += data;
            while (body.size() % 4) body.append('\0');
        }
        return out + body;
    }
};

// The parameter is the requested font size, run once for each size in the instantiation below.
class PLFontWithoutBrandFont : public testing::TestWithParam<double> {
protected:
    void SetUp() override {
        // Checked in SetUp so a machine with the real font skips these tests instead of failing
        // them.
        if (QFontDatabase::families().contains(QString::fromLatin1(PLFont::brandFamily)))
            GTEST_SKIP() << "the brand font is installed on this machine";
    }
};

// Sums darkness over every pixel of black text drawn on white: 0 for a blank image, larger for
// heavier or bigger text.
int inkOf(const QFont& font, const QString& text) {
    QImage image(400, 80, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignTop, text);
    }
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ink += 255 - qGray(image.pixel(x, y));
    return ink;
}

// Installs box fonts under the brand name for one test.
class PLFontWithBrandFont : public testing::Test {
protected:
    void SetUp() override {
        if (QFontDatabase::families().contains(QString::fromLatin1(PLFont::brandFamily)))
            GTEST_SKIP() << "the brand font is installed on this machine";
    }
    void TearDown() override {
        // Removing the faces here keeps them from reaching later tests, which expect the brand
        // family to be absent.
        for (int id : ids_) QFontDatabase::removeApplicationFont(id);
    }
    void install(bool bold) {
        const int id = QFontDatabase::addApplicationFontFromData(
            BoxFont::make(QString::fromLatin1(PLFont::brandFamily), bold));
        // A failed ASSERT here leaves only install, not the test, but gtest still records the
        // failure.
        ASSERT_GE(id, 0);
        ids_.push_back(id);
        // Confirms the box face registered under the exact brand name, so later family checks
        // compare against the test font.
        ASSERT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(PLFont::brandFamily)));
    }

private:
    std::vector<int> ids_;
};

// Whether the glyph drawn for "H" is the brand font's solid box.
bool drawsBox(const QFont& font) {
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(0, 100), QStringLiteral("H"));
    }
    // Between the stems of an "H", above and below its bar: empty there, solid in the box.
    const int size = font.pixelSize();
    // At pixel size 40 with the baseline at y=100 the samples are (16, 76) and (16, 96): inside
    // the box, which spans 4 to 28 px across and 72 to 100 px down, but in the gaps above and
    // below the bar of a real "H".
    return qGray(image.pixel(size * 4 / 10, 100 - size * 6 / 10)) < 64 &&
           qGray(image.pixel(size * 4 / 10, 100 - size * 1 / 10)) < 64;
}

}  // namespace

TEST_F(PLFontWithBrandFont, FontIsTheBrandFontOfTheSize) {
    install(false);
    const QFont font = PLFont::kstFont(40);
    EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(PLFont::brandFamily));
    EXPECT_EQ(font.pixelSize(), 40);
    EXPECT_TRUE(drawsBox(font));
    // The same probe must fail for the system font, showing drawsBox can tell the two apart.
    EXPECT_FALSE(drawsBox(PLFont::systemFont(40)));
}

TEST_F(PLFontWithBrandFont, BoldFontWithoutABoldBrandFaceIsTheBoldSystemFont) {
    install(false);
    const QFont font = PLFont::kstBoldFont(40);
    // Only the regular box face is installed, so the bold request must fall back to boldSystemFont
    // rather than emboldening the box face.
    EXPECT_EQ(font, PLFont::boldSystemFont(40));
    EXPECT_FALSE(drawsBox(font));
}

TEST_F(PLFontWithBrandFont, BoldFontIsTheBoldBrandFace) {
    install(false);
    install(true);
    const QFont font = PLFont::kstBoldFont(40);
    const QFontInfo info(font);
    EXPECT_EQ(info.family(), QString::fromLatin1(PLFont::brandFamily));
    // The style name comes from the bold face's name table, so it shows the bold face was picked.
    EXPECT_EQ(info.styleName(), QStringLiteral("Bold"));
    EXPECT_EQ(font.pixelSize(), 40);
    EXPECT_TRUE(drawsBox(font));
    // kstBoldFontOf must return an equal QFont.
    EXPECT_EQ(PLFont::kstBoldFontOf(40), font);
}

TEST_P(PLFontWithoutBrandFont, FontIsTheSystemFontOfTheSize) {
    const double size = GetParam();
    const QFont font = PLFont::kstFont(size);
    EXPECT_EQ(QFontInfo(font).family(), QGuiApplication::font().family());
    // The size is used as pixels; static_cast matches it exactly for these whole-number
    // parameters.
    EXPECT_EQ(font.pixelSize(), static_cast<int>(size));
    EXPECT_FALSE(font.bold());
    EXPECT_EQ(PLFont::kstFontOf(size), font);
}

TEST_P(PLFontWithoutBrandFont, BoldFontIsTheBoldSystemFontOfTheSize) {
    const double size = GetParam();
    const QFont font = PLFont::kstBoldFont(size);
    EXPECT_EQ(QFontInfo(font).family(), QGuiApplication::font().family());
    EXPECT_EQ(font.pixelSize(), static_cast<int>(size));
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_EQ(font, PLFont::boldSystemFont(size));
    EXPECT_EQ(PLFont::kstBoldFontOf(size), font);
}

TEST_P(PLFontWithoutBrandFont, TextIsAsTallAsTheSizeInPixels) {
    // A point of the layouts is a device-independent pixel, so text must fit the heights they give.
    const double size = GetParam();
    const QFontMetrics metrics(PLFont::kstFont(size));
    // For size 20, ascent plus descent must be between 18 and 30 pixels.
    EXPECT_GE(metrics.ascent() + metrics.descent(), static_cast<int>(size * 0.9));
    EXPECT_LE(metrics.ascent() + metrics.descent(), static_cast<int>(size * 1.5));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PLFontWithoutBrandFont, testing::Values(12.0, 14.0, 16.0, 20.0, 28.0));

TEST(PLFont, BoldTextIsHeavierThanRegularText) {
    const QString text = QStringLiteral("Kestrin 1234");
    // Bold text must put at least 10% more ink on the same string, using integer arithmetic (× 11
    // / 10).
    EXPECT_GT(inkOf(PLFont::kstBoldFont(20), text), inkOf(PLFont::kstFont(20), text) * 11 / 10);
}

TEST(PLFont, LargerSizeGivesLargerText) {
    const QString text = QStringLiteral("Kestrin");
    // Doubling the size from 14 to 28 must give more than 1.5 times the width, leaving room for
    // hinting.
    EXPECT_GT(QFontMetrics(PLFont::kstFont(28)).horizontalAdvance(text),
              QFontMetrics(PLFont::kstFont(14)).horizontalAdvance(text) * 3 / 2);
}

TEST(PLFont, NoSizeKeepsTheApplicationFontSize) {
    // A size of zero or less keeps the application font's size; QFontInfo compares the sizes
    // actually resolved.
    const QFont font = PLFont::kstFont(0);
    EXPECT_EQ(QFontInfo(font).pointSizeF(), QFontInfo(QGuiApplication::font()).pointSizeF());
    EXPECT_EQ(PLFont::kstBoldFont(-3).weight(), QFont::Bold);
}

TEST(PLFont, FractionalSizeRoundsToWholePixels) {
    // Fractional sizes round to the nearest pixel: 13.6 gives 14 and 13.4 gives 13.
    EXPECT_EQ(PLFont::kstFont(13.6).pixelSize(), 14);
    EXPECT_EQ(PLFont::kstFont(13.4).pixelSize(), 13);
}

TEST(PLFont, SystemFontTakesTheWeight) {
    // The weight argument replaces the default weight while size and family stay as for
    // systemFont.
    const QFont semibold = PLFont::systemFont(28, QFont::DemiBold);
    EXPECT_EQ(semibold.weight(), QFont::DemiBold);
    EXPECT_EQ(semibold.pixelSize(), 28);
    EXPECT_EQ(QFontInfo(semibold).family(), QGuiApplication::font().family());
}
