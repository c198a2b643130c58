/*
 * Tests the junk page's bottom bar on its own. The Bar fixture hosts it over a Page model on fake
 * time and replaces its three callbacks with recorders, so a click shows which action fired. The
 * tests walk the bar through idle, scanning and scanned, and check which buttons and size views
 * show in each. They also cover the size split into number and unit, the quarter-second delay
 * before a result is revealed and its cancellation by a reset, and the start location each edition
 * hands the model.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KXPelorin/Main/Common/View/PLFilePathPickerView.h"
#include "KXPelorin/Main/Cleaner/CleanerPageUIFixture.h"
#include "KXPelorin/Main/Cleaner/PLCleanBottomView.h"
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "support/FakeClock.h"

using namespace cleanerpage;
using kxptest::FakeClock;
using kxptest::MainQueue;

namespace {

struct Bar {
    FakeClock clock;
    Page page;
    QWidget host;
    // Owned by `host` as its Qt parent, so destroying the host deletes it; nothing frees this
    // pointer directly.
    PLCleanBottomView* bar;
    // Names of the callbacks fired, in order, so a test can compare the whole sequence.
    std::vector<std::string> heard;

    Bar() {
        host.resize(900, 80);
        bar = new PLCleanBottomView(*page.model, &host);
        // Full host width at the bar's own fixed height.
        bar->setGeometry(0, 0, 900, PLCleanBottomView::kHeight);
        bar->scanJunk = [this] { heard.push_back("scan"); };
        bar->cleanJunk = [this] { heard.push_back("clean"); };
        bar->restartJunk = [this] { heard.push_back("rescan"); };
        host.show();
        // Runs what the construction posted on the main queue before any check looks at
        // visibility.
        MainQueue::drain();
    }
};

}  // namespace

TEST(PLCleanBottomView, ThePrimaryButtonDoesWhatItsStatusSays) {
    // Each case gives a way to put the bar into a status, the status expected, and what one click
    // on the primary button must report.
    struct Case {
        const char* name;
        std::function<void(PLCleanBottomView&)> enter;
        PLCleanerStatus status;
        std::vector<std::string> heard;
    };
    const std::vector<Case> cases = {
        {"idle", [](PLCleanBottomView&) {}, PLCleanerStatus::idle, {"scan"}},
        {"scanning", [](PLCleanBottomView& bar) { bar.startAnimation(); }, PLCleanerStatus::scanning, {}},
        {"scanned", [](PLCleanBottomView& bar) { bar.showBottomViewWith(5); }, PLCleanerStatus::scanned, {"clean"}},
        {"rescanned",
         [](PLCleanBottomView& bar) {
             // A result followed by a reset returns to idle, so the button scans again rather than
             // cleaning.
             bar.showBottomViewWith(5);
             bar.resetBottomView();
         },
         PLCleanerStatus::idle,
         {"scan"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bar for each case, so no status or recorded call carries over.
        Bar bar;
        c.enter(*bar.bar);
        EXPECT_EQ(bar.bar->status(), c.status);
        // Also with the button enabled, scanning calls nothing.
        bar.bar->scanJunkBtn()->setEnabled(true);
        click(bar.bar->scanJunkBtn());
        EXPECT_EQ(bar.heard, c.heard);
    }
}

TEST(PLCleanBottomView, RescanReportsAndTheButtonsFollowTheStatus) {
    Bar bar;
    // Idle: the path picker shows and the rescan button is hidden.
    EXPECT_TRUE(bar.bar->filePathPickerView()->isVisible());
    EXPECT_FALSE(bar.bar->restartScannBtn()->isVisible());
    bar.bar->startAnimation();
    // Scanning hides the picker and disables the primary button.
    EXPECT_FALSE(bar.bar->filePathPickerView()->isVisible());
    EXPECT_FALSE(bar.bar->scanJunkBtn()->isEnabled());
    // A result of 1,230,000 bytes enables the button again and brings up rescan, whose click
    // reports only "rescan".
    bar.bar->showBottomViewWith(1'230'000);
    EXPECT_TRUE(bar.bar->scanJunkBtn()->isEnabled());
    EXPECT_TRUE(bar.bar->restartScannBtn()->isVisible());
    click(bar.bar->restartScannBtn());
    EXPECT_EQ(bar.heard, std::vector<std::string>{"rescan"});
}

TEST(PLCleanBottomView, TheSizeShowsAsNumberAndUnit) {
    Bar bar;
    // 1,230,000 bytes reads as "1.23" "MB", so units step by 1,000: 1,230,000 / 1,000,000 = 1.23.
    bar.bar->updateWithSize(1'230'000);
    EXPECT_EQ(bar.bar->sizeLabel()->text(), QStringLiteral("1.23"));
    EXPECT_EQ(bar.bar->unitLabel()->text(), QStringLiteral("MB"));
    EXPECT_TRUE(bar.bar->sizeBackgroundView()->isVisible());
    EXPECT_TRUE(bar.bar->restartScannBtn()->isVisible());
    // Zero reads "0.00" "B" and hides the size background.
    bar.bar->updateWithSize(0);
    EXPECT_EQ(bar.bar->sizeLabel()->text(), QStringLiteral("0.00"));
    EXPECT_EQ(bar.bar->unitLabel()->text(), QStringLiteral("B"));
    EXPECT_FALSE(bar.bar->sizeBackgroundView()->isVisible());
    // The primary button is enabled only when at least one file is counted.
    bar.bar->scanJunkBtnEnableWithFileWithCount(0);
    EXPECT_FALSE(bar.bar->scanJunkBtn()->isEnabled());
    bar.bar->scanJunkBtnEnableWithFileWithCount(3);
    EXPECT_TRUE(bar.bar->scanJunkBtn()->isEnabled());
}

TEST(PLCleanBottomView, TheResultIsRevealedAQuarterSecondLater) {
    Bar bar;
    const QString start = bar.bar->scanJunkBtn()->normalTitle();
    // The normal title changes at once, while the highlighted title keeps the old one until the
    // reveal.
    bar.bar->showBottomViewWith(0);
    EXPECT_FALSE(bar.bar->sizeBackgroundView()->isVisible());
    EXPECT_NE(bar.bar->scanJunkBtn()->normalTitle(), start);
    EXPECT_EQ(bar.bar->scanJunkBtn()->hlightTitle(), start);  // the old one until the reveal
    // At 0.24 s the reveal has not happened; one more 0.01 s reaches 0.25 s and shows the size
    // background, even for a size of 0.
    bar.clock.advanceSeconds(0.24);
    MainQueue::drain();
    EXPECT_FALSE(bar.bar->sizeBackgroundView()->isVisible());
    bar.clock.advanceSeconds(0.01);
    MainQueue::drain();
    EXPECT_TRUE(bar.bar->sizeBackgroundView()->isVisible());
    EXPECT_EQ(bar.bar->scanJunkBtn()->hlightTitle(), bar.bar->scanJunkBtn()->normalTitle());
}

TEST(PLCleanBottomView, AResetWithinTheQuarterSecondCancelsTheReveal) {
    Bar bar;
    // The reset comes before 0.25 s, and 0.3 s then passes: the pending reveal must not fire, so
    // no size and no rescan show.
    bar.bar->showBottomViewWith(5);
    bar.bar->resetBottomView();
    bar.clock.advanceSeconds(0.3);
    MainQueue::drain();
    EXPECT_FALSE(bar.bar->sizeBackgroundView()->isVisible());
    EXPECT_FALSE(bar.bar->restartScannBtn()->isVisible());
}

TEST(PLCleanBottomView, EachEditionHandsItsLocationToTheModel) {
    // Runs once for each edition. The flag is process-wide, so it is set back to false after the
    // loop.
    for (bool store : {false, true}) {
        SCOPED_TRACE(store ? "App Store" : "website");
        PLMacroDefines::setIsAppStoreVersion(store);
        Bar bar;
        // The store edition starts at the home folder and the website edition at "/".
        EXPECT_EQ(bar.page.model->path(), store ? home().string() : "/");
        EXPECT_EQ(bar.page.model->filePathType(), store ? PLFilePathType::home : PLFilePathType::root);
        // Picker index 0 selects root and index 1 selects home, so each edition switches to the
        // other location.
        bar.bar->filePathPickerView()->setSelectedType(store ? 0 : 1);
        EXPECT_EQ(bar.page.model->filePathType(), store ? PLFilePathType::root : PLFilePathType::home);
    }
    PLMacroDefines::setIsAppStoreVersion(false);
}
