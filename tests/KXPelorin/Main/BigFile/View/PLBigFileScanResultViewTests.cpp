/*
 * Tests the scan result page against the shared view model filled from four scanned files. The
 * fixture sizes and shows the page, hooks postEvent to record each posted event id, then binds the
 * view model. Ticks made through the cell's static setter must show in the Clean button and the
 * selection summary, and callbacks and posted events are recorded in one shared sequence.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileScanResultView.h"

#include <gtest/gtest.h>

#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailCollectionViewItem.h"
#include "KXPelorin/Main/BigFile/View/PLSelectedDataLabel.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"
#include "tests/KXPelorin/Main/BigFile/BigFilePageFixture.h"

namespace {

using namespace bigpagetest;

class PLBigFileScanResultViewTest : public testing::Test {
protected:
    void SetUp() override {
        makeFiles(scanFolder(), fourFiles());
        scanIntoViewModel(clock, scanFolder());
        view.resize(1100, 700);
        view.show();
        // Posted events go into order next to the callback entries, so a test can check which
        // comes first.
        view.postEvent = [this](int id) { order.push_back("event " + std::to_string(id)); };
        view.setViewModel(&PLBigFileViewModel::sharedInstance());
    }
    DrivingClock clock;
    PLBigFileScanResultView view;
    std::vector<std::string> order;
};

}  // namespace

TEST_F(PLBigFileScanResultViewTest, TickingShowsTheSummaryAndEnablesCleanUntickingHidesItAgain) {
    EXPECT_FALSE(view.cleanButton()->isEnabled());
    EXPECT_FALSE(view.selectedInfoView()->isVisible());
    // The first entry must be manual.pdf, whose size reads 1.20 GB.
    const auto manual = PLBigFileViewModel::sharedInstance().dataArray().front();
    ASSERT_EQ(manual->fileName(), "manual.pdf");
    PLBigFileDetailCollectionViewItem::setChecked(manual, true);
    EXPECT_TRUE(view.cleanButton()->isEnabled());
    ASSERT_TRUE(view.selectedInfoView()->isVisible());
    EXPECT_EQ(view.selectedInfoView()->countLabel()->text(), "1");
    EXPECT_EQ(view.selectedInfoView()->sizeLabel()->text(), "1.20");
    EXPECT_EQ(view.selectedInfoView()->unitLabel()->text(), "GB");
    // The summary ends 12 pixels left of the Clean button: geometry().right() + 1 is the first
    // column after it, so with the button at x 900 the summary's right edge is 887.
    EXPECT_EQ(view.selectedInfoView()->geometry().right() + 1, view.cleanButton()->x() - 12);
    PLBigFileDetailCollectionViewItem::setChecked(manual, false);
    EXPECT_FALSE(view.cleanButton()->isEnabled());
    EXPECT_FALSE(view.selectedInfoView()->isVisible());

    PLSelectedDataLabel summary;
    // A standalone summary shows a large count as plain digits, with no group separator.
    summary.setSelectedCount(12'345);
    EXPECT_EQ(summary.countLabel()->text(), "12345");
}

TEST_F(PLBigFileScanResultViewTest, EventsFollowTheCallbacksAndUnreadableFoldersAreNamed) {
    view.cleanClicked = [this] { order.push_back("clean"); };
    view.restartClicked = [this] { order.push_back("restart"); };
    view.clean();
    view.restart();
    // Each action runs its callback first and then posts its event: clean posts 10, restart posts
    // 12.
    EXPECT_EQ(order, (std::vector<std::string>{"clean", "event 10", "restart", "event 12"}));

    EXPECT_FALSE(view.unreadableLabel()->isVisible());
    // The text states the count passed, 3, not the two paths given; the tooltip lists the paths.
    view.setUnreadableFolders(3, {"/a", "/b"});
    EXPECT_TRUE(view.unreadableLabel()->isVisible());
    EXPECT_EQ(view.unreadableLabel()->text().toStdString(),
              StringExtension::localizedFormat("%lu folders could not be read, so large files may remain there.",
                                               {std::size_t{3}}, StringExtension::largeFiles()));
    EXPECT_TRUE(view.unreadableLabel()->toolTip().contains("/b"));
}
