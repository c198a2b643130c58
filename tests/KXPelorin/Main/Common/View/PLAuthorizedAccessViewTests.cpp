/*
 * Drives PLAuthorizedAccessManager's alert into PLDialogBox over a registered main window and
 * checks the PLAuthorizedAccessView it puts up: its size, texts, layout, colours and what its
 * buttons do. The KXP_SETTING_LAYOUT and KXP_SETTING_HELP_URL environment variables choose the
 * layout, and a fake opener records which address the settings button asks to open. Dialog work is
 * posted to the main queue, so every check of the sheet first drains it. Each test tears down the
 * dialog and the alert presenter it installed.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/PLAuthorizedAlertPresenter.h"
#include "KXPelorin/Main/Common/View/PLAuthorizedAccessView.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Utils/Tools/PLAuthorizedAccessManager.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "support/AppBundleFixture.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::TestEnvironment;
using kxptest::readFile;

namespace {

constexpr const char* kPrivacyPane = "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

class PLAuthorizedAccessViewTest : public testing::Test {
protected:
    void SetUp() override {
        window.resize(1000, 700);
        window.show();
        MainWindowRegistry::setMainWindow(&window);
    }
    void TearDown() override {
        // The dialog and the presenter are static state. Clearing both keeps one test's sheet or
        // presenter out of the next, which is why each test installs the presenter again.
        PLDialogBox::dismiss();
        PLAuthorizedAccessManager::setAuthorizedAlertPresenter({});
    }
    static void settle() { kxptest::MainQueue::drain(); }

    // The guide the gate put up, once the main queue has run.
    PLAuthorizedAccessView* guideOnScreen() {
        // The gate only posts the dialog, so it is not up until the queue has been drained.
        settle();
        if (!PLDialogBox::dialog().isUp()) {
            return nullptr;
        }
        return window.findChild<PLAuthorizedAccessView*>();
    }

    QWidget window;
};

}  // namespace

TEST_F(PLAuthorizedAccessViewTest, GateShowsTheGuideAt720By560InTheDialogBox) {
    setenv("KXP_SETTING_LAYOUT", "macos", 1);
    installAuthorizedAlertPresenter();
    PLAuthorizedAccessManager::showAuthorizedAlert();

    PLAuthorizedAccessView* guide = guideOnScreen();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_EQ(guide->size(), QSize(720, 560));
    EXPECT_EQ(guide->titleLabel()->text(), QStringLiteral("授权 OrbVelanor 访问全部磁盘"));
    EXPECT_EQ(guide->instructionLabel()->text(),
              QStringLiteral("打开您的“系统偏好设置”进行身份验证并在“完全磁盘访问权限”列表中选择 OrbVelanor"));
    EXPECT_EQ(guide->settingsButton()->normalTitle(), QStringLiteral("前往设置"));
    EXPECT_TRUE(guide->titleLabel()->isVisible());
    EXPECT_TRUE(guide->settingsButton()->isVisible());
    EXPECT_TRUE(guide->closeButton()->isVisible());
}

TEST_F(PLAuthorizedAccessViewTest, CloseButtonDismissesTheDialog) {
    installAuthorizedAlertPresenter();
    PLAuthorizedAccessManager::showAuthorizedAlert();
    PLAuthorizedAccessView* guide = guideOnScreen();
    ASSERT_NE(guide, nullptr);
    QPointer<PLAuthorizedAccessView> watched(guide);

    guide->closeButton()->click();
    settle();

    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_TRUE(watched.isNull() || !watched->isVisible());
}

TEST_F(PLAuthorizedAccessViewTest, SettingsButtonOpensTheLayoutsGuidePageAndLeavesTheGuideUp) {
    // On the macos layout the privacy pane is opened whether or not a help address is set; on
    // linux the help address itself is opened.
    const struct {
        const char* layout;
        const char* helpUrl;
        const char* opened;
    } cases[] = {
        {"macos", "", kPrivacyPane},
        {"macos", "https://help.example/fda", kPrivacyPane},
        {"linux", "https://help.example/fda", "https://help.example/fda"},
    };
    // The marker is where the fake opener writes what it was given. It is removed before each case
    // so a write from an earlier case cannot pass.
    const fs::path marker = kxptest::installFakeXdgOpen();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.helpUrl);
        setenv("KXP_SETTING_LAYOUT", c.layout, 1);
        setenv("KXP_SETTING_HELP_URL", c.helpUrl, 1);
        fs::remove(marker);
        installAuthorizedAlertPresenter();
        PLAuthorizedAccessManager::showAuthorizedAlert();
        PLAuthorizedAccessView* guide = guideOnScreen();
        ASSERT_NE(guide, nullptr);
        ASSERT_TRUE(guide->settingsButton()->isVisible());

        guide->settingsButton()->click();
        settle();

        // The marker may appear only after the click returns, so the test waits for it.
        ASSERT_TRUE(kxptest::waitForFile(marker));
        EXPECT_EQ(readFile(marker), std::string(c.opened) + "\n");
        EXPECT_TRUE(PLDialogBox::dialog().isUp());
        EXPECT_TRUE(guide->isVisible());
        // Taking the sheet down lets the next case's alert put up a fresh guide.
        PLDialogBox::dismiss();
        settle();
    }
}

TEST_F(PLAuthorizedAccessViewTest, LinuxLayoutWithoutAHelpPageOffersNoButton) {
    setenv("KXP_SETTING_LAYOUT", "linux", 1);
    setenv("KXP_SETTING_HELP_URL", "", 1);
    PLAuthorizedAccessView view(QRect(0, 0, 720, 560));
    view.show();
    EXPECT_FALSE(view.settingsButton()->isVisible());
    EXPECT_TRUE(view.bottomBar()->isVisible());
    EXPECT_TRUE(view.closeButton()->isVisible());
    const QImage shot = view.grab().toImage();
    // Row 560 - 38 = 522 is the middle of the 76 px bar and x 360 is its centre, where the
    // settings button would sit. Seeing the bar colour there means no button was drawn.
    EXPECT_EQ(shot.pixelColor(360, 560 - 38), QColor("#3B5470")) << "the bar's centre shows no button";
}

TEST_F(PLAuthorizedAccessViewTest, CloseWithoutACancelEventDoesNothing) {
    PLAuthorizedAccessView view(QRect(0, 0, 720, 560));
    // With no cancel event set, the close button does nothing and the view stays visible; once one
    // is set, each click runs it once.
    EXPECT_FALSE(view.cancelEvent());
    view.show();
    view.closeButton()->click();
    EXPECT_TRUE(view.isVisible());

    int runs = 0;
    view.setCancelEvent([&runs] { ++runs; });
    view.closeButton()->click();
    EXPECT_EQ(runs, 1);
}

TEST_F(PLAuthorizedAccessViewTest, LaysOutThePanelWithTheBarAtTheBottom) {
    PLAuthorizedAccessView view(QRect(0, 0, 720, 560));
    view.show();

    // The expected x is 720 - 12 - 16 = 692: a 16 px button placed 12 px in from the top right
    // corner.
    EXPECT_EQ(view.closeButton()->geometry(), QRect(720 - 12 - 16, 12, 16, 16));
    EXPECT_EQ(view.titleLabel()->geometry(), QRect(0, 42, 720, 42));
    EXPECT_EQ(view.instructionLabel()->geometry(), QRect(0, 96, 720, 24));
    // The 418 px image is centred: (720 - 418) / 2 = 151.
    EXPECT_EQ(view.imageView()->geometry(), QRect((720 - 418) / 2, 144, 418, 317));
    EXPECT_EQ(view.bottomBar()->geometry(), QRect(0, 560 - 76, 720, 76));
    // Measured within the bar: 240 + 240 + 240 = 720 centres the button, and 16 + 44 + 16 = 76
    // fills the bar's height.
    EXPECT_EQ(view.settingsButton()->geometry(), QRect(240, 16, 240, 44));
    // The content view ends on the row just above the bar, so the two neither overlap nor leave a
    // gap.
    EXPECT_EQ(view.contentView()->geometry().bottom() + 1, view.bottomBar()->y());
}

TEST_F(PLAuthorizedAccessViewTest, DrawsThePanelTheBarAndItsImages) {
    setenv("KXP_SETTING_LAYOUT", "macos", 1);
    ASSERT_FALSE(PLImage::named("icon_accredit").isNull());
    ASSERT_FALSE(PLImage::named("icon_accredit_close").isNull());
    PLAuthorizedAccessView view(QRect(0, 0, 720, 560));
    view.show();
    const QImage shot = view.grab().toImage();

    // A point 5 % in from the top left falls in the panel; one 98 % down falls in the 76 px bar at
    // the bottom.
    EXPECT_EQ(shot.pixelColor(shot.width() * 5 / 100, shot.height() * 5 / 100), QColor("#25354d"));
    EXPECT_EQ(shot.pixelColor(shot.width() * 5 / 100, shot.height() * 98 / 100), QColor("#3B5470"));
    const QColor centreOfBar = shot.pixelColor(shot.width() / 2, shot.height() * (560 - 38) / 560);
    EXPECT_NE(centreOfBar, QColor("#3B5470")) << "the green button sits in the bar's centre";
    const QColor inImage = shot.pixelColor(shot.width() / 2, shot.height() * 300 / 560);
    EXPECT_NE(inImage, QColor("#25354d")) << "the illustration is drawn";
}
