/*
 * Exercises the shared pop box controller, one window that shows the about, uninstall, quit and
 * update views one at a time. The fixture points the main bundle at the assembled companion
 * bundle. Each test ends by closing the box's window, draining the main queue and clearing the
 * bundle override. Tests read shownBox, which of the four views is visible, the window's size and
 * flags for each box, and the button wiring. The update tests also drive the row views of the
 * release-note list directly.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <string>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorinMenu/CustomViews/PLNotificationContainerView.h"
#include "KXPelorinMenu/PopupBox/PLPopBoxWndController.h"
#include "KXPelorinMenu/PopupBox/PLUpdateInfoCell.h"
#include "PLLib/Extension/NSBundleExtension.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/PropertyList.h"
#include "Platform/Workspace.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

namespace {

using Box = PLPopBoxWndController::Box;

class PLPopBoxTest : public testing::Test {
protected:
    void SetUp() override {
        PLMacroDefines::macroDefinesForWebsite(true);
        menutest::useCompanionBundle();
    }
    void TearDown() override {
        auto& box = PLPopBoxWndController::popBox();
        box.window()->close();
        kxptest::MainQueue::drain();
        // An empty path undoes the bundle override set in SetUp or by a test.
        platform::Bundle::setMainForTesting({});
    }

    static QWidget* box() { return PLPopBoxWndController::popBox().window(); }

    // The one content view shown, or null.
    static QWidget* shownView() {
        auto& c = PLPopBoxWndController::popBox();
        QWidget* shown = nullptr;
        for (QWidget* view : {c.aboutView(), c.uninstallView(), c.quitAppView(), c.updateView()}) {
            if (!view->isVisible()) continue;
            EXPECT_EQ(shown, nullptr) << "one box at a time";
            shown = view;
        }
        return shown;
    }
};

}  // namespace

// A plain top-level widget is closed when the about box opens, while a frameless tool window
// holding a PLNotificationContainerView stays open. The about box is 280 x 280, keeps its title
// bar and is titled with the main app name.
TEST_F(PLPopBoxTest, AboutBoxClosesTheOtherPlainWindowsButNotThePanel) {
    QWidget plain;
    plain.show();
    QWidget panelWindow(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    new PLNotificationContainerView(&panelWindow);
    panelWindow.show();

    EXPECT_TRUE(PLPopBoxWndController::showAboutBox());
    EXPECT_FALSE(plain.isVisible());
    EXPECT_TRUE(panelWindow.isVisible()) << "the notification panel stays";
    auto& c = PLPopBoxWndController::popBox();
    EXPECT_TRUE(box()->isVisible());
    EXPECT_EQ(c.shownBox(), Box::about);
    EXPECT_EQ(shownView(), c.aboutView());
    EXPECT_EQ(box()->size(), QSize(280, 280));
    EXPECT_FALSE(box()->windowFlags() & Qt::FramelessWindowHint) << "the about box has a title bar";
    EXPECT_EQ(box()->windowTitle().toStdString(), NSBundleExtension::pl_mainAppName().value_or(""));
    EXPECT_FALSE(box()->windowTitle().isEmpty());
    EXPECT_FALSE(c.versionLabel()->text().isEmpty()) << "the bundle carries its version";
    EXPECT_FALSE(c.versionLabel()->text().contains('"'));
}

// Writes a bundle into the test's temporary folder whose Info.plist version has quotes at the
// start, in the middle and at the end. The label must lose all three, not only the outer pair.
TEST_F(PLPopBoxTest, VersionDropsEveryDoubleQuote) {
    const auto bundle = kxptest::TestEnvironment::current().tmp() / "KXPelorinMenu.app";
    std::filesystem::create_directories(bundle / "Contents");
    platform::Dict info{{"CFBundleIdentifier", platform::Value(PLMacroDefines::trayBundleIdentifer())},
                        {"Product Version String", platform::Value(std::string("\"2.\"4.1\""))}};
    ASSERT_TRUE(platform::PropertyList::writeFile(bundle / "Contents/Info.plist", platform::Value(info)));
    platform::Bundle::setMainForTesting(bundle);
    PLPopBoxWndController::showAboutBox();
    EXPECT_EQ(PLPopBoxWndController::popBox().versionLabel()->text(), "2.4.1");
}

// Each confirmation box is 260 x 226 and frameless. Colours are masked with 0xFFFFFF so only RGB
// is compared, ignoring alpha. Cancel must close the window and reset shownBox to none, with no
// view left visible.
TEST_F(PLPopBoxTest, ConfirmationBoxesAndClosingEmptiesTheWindow) {
    auto& c = PLPopBoxWndController::popBox();
    const QString name = QString::fromStdString(NSBundleExtension::pl_mainAppName().value_or(""));
    struct Case {
        void (*show)();
        Box box;
        QLabel* title;
        QString text;
        PLPrimaryButton* cancel;
        PLPrimaryButton* sure;
    } cases[] = {
        {&PLPopBoxWndController::showUninstallBox, Box::uninstall, c.uninstallTitle(), "确定卸载" + name + "吗？",
         c.uninstallCancelBtn(), c.uninstallSureBtn()},
        {&PLPopBoxWndController::showQuitAppBox, Box::quitApp, c.quitTitle(), "确定退出" + name + "吗？",
         c.quitAppCancelBtn(), c.quitAppSureBtn()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text.toStdString());
        k.show();
        EXPECT_EQ(c.shownBox(), k.box);
        EXPECT_EQ(box()->size(), QSize(260, 226));
        EXPECT_TRUE(box()->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(k.title->text(), k.text);
        EXPECT_EQ(std::get<QColor>(k.cancel->normalBackgrond()).rgb() & 0xFFFFFF, 0x6E6D70u);
        const auto gradient = std::get<PLPrimaryButton::Gradient>(k.sure->normalBackgrond());
        EXPECT_EQ(gradient.from.rgb() & 0xFFFFFF, 0x00DA4Au);
        EXPECT_EQ(gradient.to.rgb() & 0xFFFFFF, 0x00B743u);
        k.cancel->click();
        EXPECT_FALSE(box()->isVisible());
        EXPECT_EQ(c.shownBox(), Box::none);
        EXPECT_EQ(shownView(), nullptr) << "the next box starts from an empty window";
    }
    // One box replaces another.
    PLPopBoxWndController::showUninstallBox();
    PLPopBoxWndController::showQuitAppBox();
    EXPECT_EQ(shownView(), c.quitAppView());
    c.uninstallSureBtn()->click();  // not on screen; closes whatever box shows, uninstalls nothing
    EXPECT_FALSE(box()->isVisible());
}

// Registers an application under the tray bundle identifier with two callbacks, the second of
// which sets quitAsked. runUntil pumps the main queue until that request arrives.
TEST_F(PLPopBoxTest, QuitConfirmationAsksTheRunningCompanionToQuit) {
    bool quitAsked = false;
    ASSERT_TRUE(platform::Workspace::registerApplication(
        PLMacroDefines::trayBundleIdentifer(), [] {}, [&] { quitAsked = true; }));
    PLPopBoxWndController::showQuitAppBox();
    PLPopBoxWndController::popBox().quitAppSureBtn()->click();
    EXPECT_FALSE(box()->isVisible());
    EXPECT_TRUE(kxptest::MainQueue::runUntil([&] { return quitAsked; }));
}

// With a null updater the box still opens at 580 x 403 with no rows. Moving the window and showing
// the box again checks that a second call does not reposition it. Update now leaves the box open;
// update later closes it.
TEST_F(PLPopBoxTest, UpdateBoxShowsOnceAndHasNoNotes) {
    auto& c = PLPopBoxWndController::popBox();
    PLPopBoxWndController::showAutoUpdateBoxWithUpdater(nullptr);
    EXPECT_EQ(c.shownBox(), Box::update);
    EXPECT_EQ(box()->size(), QSize(580, 403));
    box()->move(box()->pos() + QPoint(30, 0));
    const QPoint moved = box()->pos();
    PLPopBoxWndController::showAutoUpdateBoxWithUpdater(nullptr);
    EXPECT_EQ(box()->pos(), moved) << "shown already: only the updater is passed";
    EXPECT_EQ(c.numberOfRowsInTableView(), 0);
    c.updateNowBtn()->click();
    EXPECT_TRUE(box()->isVisible()) << "update now does nothing";
    c.updateLaterBtn()->click();
    EXPECT_FALSE(box()->isVisible());
}

TEST(PLUpdateInfoCell, ShowsTheLogBesideTheDot) {
    PLUpdateInfoCell cell;
    cell.setUpdateLog("Faster scans");
    EXPECT_EQ(cell.infoLabel()->text(), "Faster scans");
    EXPECT_EQ(cell.updateLog(), "Faster scans");
    EXPECT_EQ(cell.dotIconImageView()->size(), QSize(6, 24));
    // Besides the text, only the dot's fixed size and the label's width cap are checked.
    EXPECT_EQ(cell.infoLabel()->maximumWidth(), 454);
}

// With the list cleared, row 0 has no item, yet a row view is still returned: named
// kRowViewIdentifier, holding a cell, but not visible in the list. Once an item exists, the
// returned view becomes that item's widget, and the same view comes back on the next call. Showing
// the update box and processing events lays the cell out to fill the row.
TEST_F(PLPopBoxTest, AReleaseNoteRowShowsItsTextInACellFillingTheRow) {
    auto& c = PLPopBoxWndController::popBox();
    QListWidget* list = c.updateTableVIew();
    ASSERT_NE(list, nullptr);
    list->clear();

    // No row of the list: a row view is still made, named and holding its cell, but not shown.
    QWidget* spare = c.tableViewRowViewForRow(0);
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(spare->objectName(), PLPopBoxWndController::kRowViewIdentifier);
    EXPECT_NE(spare->findChild<PLUpdateInfoCell*>(), nullptr);
    EXPECT_FALSE(spare->isVisibleTo(list));

    list->addItem(QString());
    QWidget* rowView = c.tableViewRowViewForRow(0);
    ASSERT_NE(rowView, nullptr);
    EXPECT_NE(rowView, spare);
    EXPECT_EQ(list->itemWidget(list->item(0)), rowView);
    EXPECT_EQ(c.tableViewRowViewForRow(0), rowView) << "the row's view is reused";
    auto* cell = rowView->findChild<PLUpdateInfoCell*>();
    ASSERT_NE(cell, nullptr);
    cell->setUpdateLog(QStringLiteral("修复了扫描时的卡顿"));

    PLPopBoxWndController::showAutoUpdateBoxWithUpdater(nullptr);
    kxptest::MainQueue::drain();
    QApplication::processEvents();
    EXPECT_TRUE(cell->infoLabel()->isVisible());
    EXPECT_EQ(cell->infoLabel()->text(), QStringLiteral("修复了扫描时的卡顿"));
    EXPECT_EQ(cell->geometry(), rowView->rect()) << "pinned to all four edges";
    EXPECT_TRUE(rowView->rect().contains(cell->infoLabel()->geometry()));
    EXPECT_FALSE(cell->infoLabel()->visibleRegion().isEmpty());
    // Clearing leaves the shared list empty for the next test.
    list->clear();
}
