/*
 * Checks how HardInfoCollectionViewItem lays out one hardware card from a flat string list. The
 * list holds a logo image name, a title and a title detail, followed by key/value pairs. card()
 * builds such lists, and rowTops() reads back where each row starts. The tests cover the header
 * and logo geometry, the spacing of rows, how one row is built and clipped, and that reassigning
 * data replaces the old rows while nullopt leaves them as they are.
 */
#include "KXPelorin/Main/Home/Views/HardInfoCollectionViewItem.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>
#include <string>
#include <vector>

#include "PLLib/Appearance/PLFont.h"

namespace {

// Builds the list in the order setDataItems reads it: logo, title, detail, then `pairs` key/value
// strings, so card(2) yields 7 strings.
std::vector<std::string> card(std::size_t pairs, const std::string& logo = "icon_overview_CpuLogo") {
    std::vector<std::string> strings = {logo, "Processor", "Intel Core i7"};
    for (std::size_t i = 0; i < pairs; ++i) {
        strings.push_back("Key " + std::to_string(i));
        strings.push_back("Value " + std::to_string(i));
    }
    return strings;
}

// rowLabels alternates key and value labels, so stepping by 2 visits only the keys and gives one
// top per row.
std::vector<int> rowTops(const HardInfoCollectionViewItem& item) {
    std::vector<int> tops;
    for (std::size_t i = 0; i < item.rowLabels().size(); i += 2) tops.push_back(item.rowLabels()[i]->y());
    return tops;
}

}  // namespace

TEST(HardInfoCollectionViewItem, RowsStandBelowTheLogo22PointsApart) {
    struct Case {
        std::size_t pairs;
        std::vector<int> tops;
    };
    // The logo ends at 16 + 64 = 80, and the first row sits 16 below it at 96. Each further row is
    // 22 lower (96, 118, 140, 162), and zero pairs give no rows.
    for (const Case& c : std::vector<Case>{{0, {}}, {1, {96}}, {2, {96, 118}}, {4, {96, 118, 140, 162}}}) {
        HardInfoCollectionViewItem item;
        item.setDataItems(card(c.pairs));
        EXPECT_EQ(rowTops(item), c.tops) << c.pairs << " pairs";
    }
}

TEST(HardInfoCollectionViewItem, TheHeaderAndTheLogo) {
    HardInfoCollectionViewItem item;
    item.setDataItems(card(0));
    EXPECT_EQ(item.hardLogo()->geometry(), QRect(16, 16, 64, 64));
    EXPECT_FALSE(item.hardLogo()->pixmap().isNull());
    EXPECT_EQ(item.hardInfoTitle()->text(), "Processor");
    EXPECT_EQ(item.hardInfoTitleDetail()->text(), "Intel Core i7");
    EXPECT_EQ(item.hardInfoTitle()->pos(), QPoint(92, 28));
    EXPECT_EQ(item.hardInfoTitleDetail()->pos(), QPoint(92, 53));
    // Measured larger than shown: a little wider than the text needs.
    EXPECT_EQ(item.hardInfoTitle()->width(), static_cast<int>(std::ceil(item.calcTextWidth("Processor", 16))));
    EXPECT_GT(item.hardInfoTitle()->width(), QFontMetricsF(item.hardInfoTitle()->font()).horizontalAdvance("Processor"));
    EXPECT_EQ(item.hardInfoTitleDetail()->font().pixelSize(), PLFont::systemFont(16).pixelSize());

    // Reassigning with an image name that does not resolve empties only the logo; the texts are
    // still set.
    item.setDataItems(card(0, "no_such_image"));
    EXPECT_TRUE(item.hardLogo()->pixmap().isNull()) << "a missing image leaves the logo empty";
    EXPECT_EQ(item.hardInfoTitle()->text(), "Processor");
}

TEST(HardInfoCollectionViewItem, ARowIsItsKeyWithAFullWidthColonAndItsValueUpTo381Points) {
    HardInfoCollectionViewItem item;
    item.setDataItems(std::vector<std::string>{"icon_overview_MonitorLogo", "Display", "DELL", "Resolution",
                                                std::string(300, 'W')});
    ASSERT_EQ(item.rowLabels().size(), 2u);
    const auto* key = item.rowLabels()[0].data();
    const auto* value = item.rowLabels()[1].data();
    // The key label is the key followed by the full-width colon named in the test.
    EXPECT_EQ(key->text(), QString::fromUtf8("Resolution\xEF\xBC\x9A"));
    EXPECT_EQ(key->x(), 16);
    // The value begins 5 points past the key's measured width at size 14; the tolerance of 1
    // absorbs rounding of that width.
    EXPECT_NEAR(value->x(), 16 + item.calcTextWidth(key->text(), 14) + 5, 1);
    // 300 'W's are far wider than the card, so the value's right edge is held at 381 however long
    // the text.
    EXPECT_NEAR(value->x() + value->width(), 381, 1) << "a long value is clipped there";
    EXPECT_EQ(value->text().size(), 300) << "clipped, not shortened";
}

TEST(HardInfoCollectionViewItem, AReusedItemShowsOnlyTheNewCard) {
    HardInfoCollectionViewItem item;
    item.setDataItems(card(3));
    item.setDataItems(card(1, "icon_overview_MemoryLogo"));
    EXPECT_EQ(rowTops(item), (std::vector<int>{96}));
    // After a card with three rows, only the header detail and the single new row value remain as
    // value labels under the view, so the old rows are no longer its children.
    EXPECT_EQ(item.view()->findChildren<HardInfoValueLab*>().size(), 2u) << "the header value and one row";
    // nullopt is not treated as an empty card: the rows from the previous call stay.
    item.setDataItems(std::nullopt);
    EXPECT_EQ(rowTops(item), (std::vector<int>{96})) << "nothing assigned changes nothing";
}
