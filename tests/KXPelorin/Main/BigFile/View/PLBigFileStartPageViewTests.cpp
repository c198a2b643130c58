/*
 * Checks the large-file start page through idle, scanning, failed and hidden states. It covers
 * which tip type and text show, the geometry of the scan button and folder picker, the loading
 * look of the button and animation, and the progress percentage. It also checks that the App Store
 * edition starts on the home folder. Each test runs with the startup-disk reader stubbed and a
 * scripted folder prompt installed by the fixture.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileStartPageView.h"

#include <gtest/gtest.h>

#include "KXPelorin/CoreServices/BigFile/PLBigFileViewModel.h"
#include "KXPelorin/Main/BigFile/View/PLBigTipView.h"
#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLFilePathPickerView.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "support/ScriptedFolderPrompt.h"
#include "support/TestEnvironment.h"

namespace {

std::string largeFiles(const char* key) { return StringExtension::localized(key, StringExtension::largeFiles()); }

// The startup-disk reader is replaced with one returning fixed numbers, and a scripted folder
// prompt is installed. Each test starts as the non-App-Store edition. `TearDown` clears the reader
// stub so later code uses the real reader again.
class PLBigFileStartPageViewTest : public testing::Test {
protected:
    void SetUp() override {
        PLFilePathPickerView::setStartupDiskReaderForTesting([] { return PLFilePathPickerView::StartupDisk{1000, 500, {}, {}}; });
        prompt = kxptest::ScriptedFolderPrompt::install();
        PLMacroDefines::setIsAppStoreVersion(false);
    }
    void TearDown() override { PLFilePathPickerView::setStartupDiskReaderForTesting(nullptr); }
    std::shared_ptr<kxptest::ScriptedFolderPrompt> prompt;
};

}  // namespace

TEST_F(PLBigFileStartPageViewTest, IdleThenScanningWithTheProgressAsAPercentWithTwoDecimals) {
    PLBigFileStartPageView page;
    page.resize(860, 556);
    page.show();
    int started = 0;
    page.startScanClicked = [&] {
        ++started;
        EXPECT_FALSE(page.pickerView()->isVisible()) << "the scanning look comes first";
    };
    EXPECT_EQ(page.tipView()->title()->text().toStdString(), largeFiles("Click Scan to start your computer journey"));
    EXPECT_EQ(page.tipView()->tipType(), PLBigTipView::TipViewType::iconWithTitle);
    EXPECT_TRUE(page.pickerView()->isVisible());
    // The button is 240 by 40, with 16 to the right and 20 below: it starts at (604, 496). The
    // picker spans from x 0 to 40 short of the button, 564 wide, across the bottom 80 points.
    EXPECT_EQ(page.scanButton()->geometry(), QRect(860 - 16 - 240, 556 - 20 - 40, 240, 40));
    EXPECT_EQ(page.pickerView()->geometry(), QRect(0, 556 - 80, 860 - 16 - 240 - 40, 80));

    // `startScanClicked` runs after the picker is already hidden, so the scanning look is in place
    // before the caller starts scanning.
    page.scanButton()->click();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(page.tipView()->title()->text().toStdString(), largeFiles("Full scan, please wait..."));
    EXPECT_EQ(page.tipView()->tipType(), PLBigTipView::TipViewType::iconTitleWithProgress);
    EXPECT_TRUE(page.scanButton()->isLoading());
    EXPECT_FALSE(page.scanButton()->isEnabled());
    EXPECT_TRUE(page.animationView()->isAnimationPlaying());
    EXPECT_EQ(page.tipView()->progressBar()->valueText(), "0.00%");
    // Progress is a 0 to 1 fraction shown as a percent with two decimals: 0.4567 shows as 45.67%.
    page.setProgress(0.4567f);
    EXPECT_EQ(page.tipView()->progressBar()->valueText(), "45.67%");

    // `reset` returns the page to its idle look: title-only tip, button no longer loading,
    // animation stopped, picker shown.
    page.reset();
    EXPECT_EQ(page.tipView()->tipType(), PLBigTipView::TipViewType::iconWithTitle);
    EXPECT_FALSE(page.scanButton()->isLoading());
    EXPECT_FALSE(page.animationView()->isAnimationPlaying());
    EXPECT_TRUE(page.pickerView()->isVisible());
}

TEST_F(PLBigFileStartPageViewTest, TakenOffTheScreenWhileScanningOnlyTheSpinnerStops) {
    QWidget host;
    auto* page = new PLBigFileStartPageView(&host);
    page->resize(860, 556);
    host.show();
    page->startScan();
    // Hiding the host keeps the page's scanning look. Hiding the page itself, below, stops only
    // the button's loading. The text, the hidden picker and `isScanning` stay as they are.
    host.hide();  // another module shown: the page keeps its scanning look
    EXPECT_TRUE(page->scanButton()->isLoading());
    host.show();
    page->hide();  // the result page takes its place
    EXPECT_FALSE(page->scanButton()->isLoading());
    EXPECT_EQ(page->tipView()->title()->text().toStdString(), largeFiles("Full scan, please wait..."));
    EXPECT_TRUE(page->pickerView()->isHidden());
    EXPECT_TRUE(page->isScanning());
}

TEST_F(PLBigFileStartPageViewTest, AFailureIsShownAsItIsAndThePageIsIdle) {
    PLBigFileStartPageView page;
    page.startScan();
    // The failure text contains placeholders. The expected title puts it into the template's `%@`
    // once, so it must show literally, and the page stops scanning.
    page.showFailure("cannot read /x %@ %1");
    EXPECT_FALSE(page.isScanning());
    EXPECT_FALSE(page.scanButton()->isLoading());
    std::string expected = largeFiles("The scan could not run: %@");
    expected.replace(expected.find("%@"), 2, "cannot read /x %@ %1");
    EXPECT_EQ(page.tipView()->title()->text().toStdString(), expected);
}

// In the App Store edition, a saved scan path of "/" is not kept. The picker selects its second
// entry, the home folder, and writes that path back to the view model.
TEST_F(PLBigFileStartPageViewTest, TheAppStoreEditionOpensOnTheHomeFolder) {
    PLMacroDefines::setIsAppStoreVersion(true);
    PLBigFileViewModel::sharedInstance().setScanPath("/");
    PLBigFileStartPageView page;
    const std::string home = page.pickerView()->dataArray().at(1).path;
    ASSERT_TRUE(page.pickerView()->selectedFileModel());
    EXPECT_EQ(page.pickerView()->selectedFileModel()->path, home);
    EXPECT_EQ(PLBigFileViewModel::sharedInstance().scanPath(), home);
}
