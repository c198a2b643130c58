/*
 * Checks the uninstall page's bottom bar against the shared page fixture's view model. The
 * selection summary and the Remove button follow the listed applications' select flags, not the
 * selected byte count. The size is split into a number label and a unit label. The Rescan and
 * Remove buttons call their optional callbacks. Each test builds its own Bar, so no state carries
 * between tests.
 */
#include <gtest/gtest.h>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUBottomView.h"
#include "PLLib/Appearance/PLLabel.h"
#include "UninstallFlowFixture.h"

using uninstallflow::PageFixture;

namespace {

// Sized to 900 by 76 and shown before any check, so the geometry assertions below measure against
// a known width.
struct Bar : PageFixture {
    PLAUBottomView bar{model};
    Bar() {
        bar.resize(900, 76);
        bar.show();
    }
    // isVisibleTo(&bar) looks only at the summary's own show or hide state relative to the bar,
    // not at whether any outer window is on screen.
    bool summaryShown() const { return bar.selectedInfoView->isVisibleTo(&bar); }
};

}  // namespace

TEST(PLAUBottomView, WithoutAListTheSummaryHidesAndRemoveIsDisabled) {
    Bar b;
    EXPECT_EQ(b.bar.height(), 76);
    EXPECT_FALSE(b.summaryShown());
    EXPECT_FALSE(b.bar.rightButton->isEnabled());
    // With no list and a size of zero, there is nothing to count, so the summary stays hidden and
    // Remove stays disabled.
    b.model->setOriginApps(std::nullopt);
    b.model->setSelectedSize(0);
    EXPECT_FALSE(b.summaryShown());
    EXPECT_FALSE(b.bar.rightButton->isEnabled());
}

TEST(PLAUBottomView, AZeroByteApplicationStillCountsAsASelection) {
    Bar b;
    auto empty = uninstallflow::makeApp("Empty", {}, 0);
    auto full = uninstallflow::makeApp("Full", {}, 0);
    b.list({empty, full}, false);
    EXPECT_FALSE(b.summaryShown());
    // Marking one application selected makes the next size report show the summary even at zero
    // bytes, because the count of selected applications decides, not their size.
    empty->setSelectFlag(1);
    // What the view model tells for an application whose files add up to nothing.
    b.model->setSelectedSize(0);
    EXPECT_TRUE(b.summaryShown());
    EXPECT_TRUE(b.bar.rightButton->isEnabled());
    EXPECT_EQ(b.bar.countLabel->text(), QStringLiteral("1"));
    // Selecting the second application changes nothing until selectedSizeChanged is posted; after
    // that the count reads 2.
    full->setSelectFlag(2);
    b.model->selectedSizeChanged();
    EXPECT_EQ(b.bar.countLabel->text(), QStringLiteral("2"));
}

TEST(PLAUBottomView, TheSizeIsSplitIntoNumberAndUnit) {
    Bar b;
    struct Case {
        std::uint64_t bytes;
        const char* number;
        const char* unit;
    };
    // Sizes step by 1000: 1,230,000 bytes reads "1.23" MB and 2,000,000,000 reads "2.00" GB. 999
    // stays in bytes but still gets two decimals.
    for (const Case& c : {Case{1'230'000, "1.23", "MB"}, Case{999, "999.00", "B"}, Case{2'000'000'000, "2.00", "GB"}}) {
        b.model->setSelectedSize(c.bytes);
        EXPECT_TRUE(b.summaryShown());
        EXPECT_EQ(b.bar.sizeLabel->text().toStdString(), c.number) << c.bytes;
        EXPECT_EQ(b.bar.unitlabel->text().toStdString(), c.unit) << c.bytes;
    }
}

TEST(PLAUBottomView, ButtonsCallTheirActionsAndDoNothingWithout) {
    Bar b;
    b.model->setSelectedSize(10);
    // Clicks before any callback is set must do nothing. The counts of exactly 1 below show these
    // clicks were not queued for later.
    uninstallflow::click(b.bar.leftButton);
    uninstallflow::click(b.bar.rightButton);
    int rescans = 0, uninstalls = 0;
    b.bar.rescanEvent = [&] { ++rescans; };
    b.bar.uninstallEvent = [&] { ++uninstalls; };
    uninstallflow::click(b.bar.leftButton);
    uninstallflow::click(b.bar.rightButton);
    EXPECT_EQ(rescans, 1);
    EXPECT_EQ(uninstalls, 1);
    EXPECT_EQ(b.bar.rightButton->size(), QSize(240, 44));
    EXPECT_EQ(b.bar.leftButton->size(), QSize(112, 44));
    EXPECT_EQ(b.bar.leftButton->geometry().left(), 16);
    const QImage picture = b.bar.grab().toImage();
    // Point (300, 6) lies between the left button, which ends near x 128, and the right button,
    // which starts near x 643, so it samples the bar itself.
    EXPECT_EQ(picture.pixelColor(300, 6), auflow::colour("#293D57")) << "the bar's own background";
    EXPECT_EQ(b.bar.rightButton->geometry().right(), b.bar.width() - 16 - 1);
}
