/*
 * Tests the dialog that lists what a removal left behind. Scene's application Alpha has its bundle
 * and two files removed, and its last file failed with error 513, shown in a 720 by 560 view. The
 * tests check the title count, the status and reveal buttons on each row, and the popover's reason
 * per error and per language. They also check that the popover closes with its dialog or when its
 * file becomes removed, that the help link follows KXP_SETTING_HELP_URL, and how a Flatpak row
 * looks. popoverShown reads the popover through PLPopoverBox::popover().
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "../../CoreServices/Uninstaller/UninstallFixtures.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakApp.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstallation.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/Main/Common/View/PLLinkButton.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUCardList.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUPopoverView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemoveExceptionCell.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemoveExceptionView.h"
#include "PLLib/Appearance/PLLabel.h"
#include "Platform/FileManager.h"
#include "Platform/NotificationCenter.h"
#include "support/AppBundleFixture.h"
#include "support/TestFiles.h"
#include "UninstallFlowFixture.h"

using uninstallflow::PageFixture;
using uninstallflow::plain;

namespace {

// Reads the button's "imageName" property. An unset property gives an empty string, so a missing
// image fails the comparison.
std::string image(QAbstractButton* button) { return button->property("imageName").toString().toStdString(); }

bool popoverShown() { return PLPopoverBox::popover().isShown(); }

// Alpha: its bundle and two files removed, one file failed for want of rights.
struct Scene : PageFixture {
    // Members are built in declaration order, so the view exists before app and files, and the
    // constructor body lists app into the model.
    PLAURemoveExceptionView view{model, &window};
    std::shared_ptr<PLAUModel> app = uninstallflow::makeApp("Alpha", {"a/one", "a/two", "a/three"});
    std::vector<std::shared_ptr<PLFileObject>> files;

    Scene() {
        list({app});
        for (const auto& group : app->fileGroups())
            for (const auto& file : group->files()) files.push_back(file);
        // The loop marks every file except the last as removed. With the bundle and three files,
        // that leaves only a/three failed.
        for (std::size_t i = 0; i + 1 < files.size(); ++i) files[i]->setIsRemoved(true);
        files.back()->setRemoveError(platform::Error{"NSCocoaErrorDomain", 513, "no permission"});
        view.resize(720, 560);
        view.show();
        // The list is set after show, so the cards are built in a view that is already visible.
        view.setSelectedApps(PLAUViewModel::AppList{app});
    }
    PLAURemoveExceptionCell* card() { return static_cast<PLAURemoveExceptionCell*>(view.tableView()->card(0)); }
    PLRemovedAppInfoCell* header() { return static_cast<PLRemovedAppInfoCell*>(card()->header()); }
    // at(i) throws for an index past the rows instead of reading out of range.
    PLAppRemovedFileCell* row(std::size_t i) { return static_cast<PLAppRemovedFileCell*>(card()->fileRows().at(i)); }
};

}  // namespace

TEST(PLAURemoveExceptionView, RowsShowWhatWentAndWhatIsLeft) {
    Scene s;
    // Only the one failed file needs removing by hand, so the title uses the singular form.
    EXPECT_EQ(plain(s.view.titleLabel()->text()), QStringLiteral("1 item needs to be removed manually"));
    ASSERT_EQ(s.card()->fileRows().size(), 4u);
    // Four rows, three removed and one failed, give 76 + 240 = 316.
    EXPECT_EQ(s.card()->height(), 76 + 60 * 4);
    EXPECT_EQ(image(s.header()->warningButton), "icon_common_file_warning");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(image(s.row(i)->statusButton), "icon_common_file_removed") << i;
        EXPECT_FALSE(s.row(i)->finderButton->isVisibleTo(s.row(i))) << i;
    }
    EXPECT_EQ(image(s.row(3)->statusButton), "icon_common_file_warning");
    // Only the failed row keeps its reveal button, so the user can find the file left behind.
    EXPECT_TRUE(s.row(3)->finderButton->isVisibleTo(s.row(3)));
    s.header()->checkButton->click();
    EXPECT_EQ(s.card()->height(), 76);
    s.header()->checkButton->click();
    // Expanding again returns to 76 + 60 × 4 = 316.
    EXPECT_EQ(s.card()->height(), 316);
    s.row(3)->finderButton->click();
    EXPECT_EQ(s.revealed, std::vector<std::string>{s.files.back()->filePath()});
}

TEST(PLAURemoveExceptionView, ThePopoverSaysWhyPerErrorCode) {
    Scene s;
    const std::string authtip = auflow::text("Remove.authtip").toStdString();
    // The permission tip should point to an administrator.
    EXPECT_NE(authtip.find("administrator"), std::string::npos);
    struct Case {
        platform::Error error;
        std::string file;
        std::string header;
    };
    // Error 513 uses the permission tip, and a Flatpak message passes through word for word. Code
    // 4 with an empty message says the file is gone. A removalError of kind changed says it
    // changed since the scan.
    const Case cases[] = {
        {{"NSCocoaErrorDomain", 513, "no permission"}, authtip, authtip},
        {{"flatpak", 1, "error: org.kxp.Hello is running"}, "error: org.kxp.Hello is running",
         "error: org.kxp.Hello is running"},
        {{"NSCocoaErrorDomain", 4, ""}, "it is no longer there", "it is no longer there"},
        {platform::removalError({platform::removal::Status::changed, 0, {}}, "/a/three"), "changed since the scan",
         "changed since the scan"},
    };
    for (const auto& c : cases) {
        // Each case replaces the last file's error, and both the row and the header build their
        // message when asked, so they reflect it at once.
        s.files.back()->setRemoveError(c.error);
        EXPECT_NE(s.row(3)->popoverMessage().value_or("").find(c.file), std::string::npos) << c.error.code;
        EXPECT_NE(s.header()->popoverMessage().value_or("").find(c.header), std::string::npos) << c.error.code;
        // The error domain never appears in the message.
        EXPECT_EQ(s.row(3)->popoverMessage().value_or("").find("Domain"), std::string::npos) << c.error.code;
    }
    EXPECT_FALSE(s.row(0)->popoverMessage()) << "a removed file has no reason";
    s.row(0)->statusButton->click();
    EXPECT_FALSE(popoverShown()) << "and opens nothing";
    // The last case is still set, so the popover shows the "changed since the scan" reason.
    s.row(3)->statusButton->click();
    ASSERT_TRUE(popoverShown());
    ASSERT_TRUE(s.row(3)->popView);
    // The popover text is the reason wrapped in a fixed sentence that ends with a period.
    EXPECT_EQ(s.row(3)->popView->label()->text().toStdString(), "This item could not be removed: changed since the scan.");
}

TEST(PLAURemoveExceptionView, TheTipSaysWhyInWordsOfTheLanguageAndGoesWithItsDialog) {
    const struct {
        const char* language;
        const char* tip;
    } cases[] = {{"en", "This item could not be removed: changed since the scan."},
                 {"zh-Hans", "此项目未能移除：扫描后已更改。"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        PageFixture f;
        // The language is set before any view is built, so the tip is produced in that language.
        Localize::onLanguageChanged();
        Localize::setCurrentLanguage(c.language);
        auto app = uninstallflow::makeApp("Alpha", {"a/one"});
        f.list({app});
        std::shared_ptr<PLFileObject> left;
        for (const auto& group : app->fileGroups())
            for (const auto& file : group->files()) left = file;
        ASSERT_TRUE(left);
        left->setRemoveError(platform::removalError({platform::removal::Status::changed, 0, {}}, left->filePath()));
        // As the page shows it: in the dialog box, Finish closing it.
        auto* view = new PLAURemoveExceptionView(f.model);
        view->resize(720, 560);
        view->setSelectedApps(PLAUViewModel::AppList{app});
        view->confirmEvent = [] { PLDialogBox::dismiss(); };
        PLDialogBox::show(view);
        // Draining the main queue lets the dialog come up before onTop is checked.
        kxptest::MainQueue::drain();
        ASSERT_EQ(PageFixture::onTop(), view);
        auto* card = static_cast<PLAURemoveExceptionCell*>(view->tableView()->card(0));
        auto* row = static_cast<PLAppRemovedFileCell*>(card->fileRows().back());
        // A real mouse click goes through the same event path a user's click takes.
        QTest::mouseClick(row->statusButton, Qt::LeftButton);
        ASSERT_TRUE(popoverShown());
        ASSERT_TRUE(row->popView);
        EXPECT_EQ(row->popView->label()->text().toStdString(), c.tip);

        QTest::mouseClick(view->finishButton(), Qt::LeftButton);
        kxptest::MainQueue::drain();
        EXPECT_FALSE(PLDialogBox::dialog().isUp());
        // Dismissing the dialog must also close the tip opened from it.
        EXPECT_FALSE(popoverShown()) << "the tip went with its dialog";
        // The popover is hidden in any case, so the next language starts without one.
        PLPopoverBox::popover().hide();
    }
}

TEST(PLAURemoveExceptionView, AFileBecomingRemovedClosesItsPopoverAndHidesItsButton) {
    Scene s;
    s.row(3)->statusButton->click();
    ASSERT_TRUE(popoverShown());
    // Marking the file removed closes its open popover and swaps the row to the removed look right
    // away.
    s.files.back()->setIsRemoved(true);
    EXPECT_FALSE(popoverShown());
    EXPECT_EQ(image(s.row(3)->statusButton), "icon_common_file_removed");
    EXPECT_FALSE(s.row(3)->finderButton->isVisibleTo(s.row(3)));
    EXPECT_EQ(image(s.header()->warningButton), "icon_common_file_warning") << "the header waits for its notification";
    auto& center = platform::NotificationCenter::defaultCenter();
    // A notification for another bundle, or one with no bundleId, leaves the header as it was.
    center.post(PLAUViewModel::kAppRemovedNotification, nullptr, {{"bundleId", std::string("com.example.Other")}});
    center.post(PLAUViewModel::kAppRemovedNotification, nullptr, {});
    EXPECT_EQ(image(s.header()->warningButton), "icon_common_file_warning");
    // Only a notification carrying Alpha's bundleID refreshes the header to removed.
    center.post(PLAUViewModel::kAppRemovedNotification, nullptr, {{"bundleId", s.app->bundleID()}});
    EXPECT_EQ(image(s.header()->warningButton), "icon_common_file_removed");
    EXPECT_FALSE(s.header()->popoverMessage()) << "nothing failed any more";
}

TEST(PLAURemoveExceptionView, TheQuestionMarkTogglesTheTipAndTheLinkShowsOnlyWithAHelpPage) {
    Scene s;
    // The question button opens the tip on the first click and closes it on the second.
    s.view.questionButton()->click();
    EXPECT_TRUE(popoverShown());
    s.view.questionButton()->click();
    EXPECT_FALSE(popoverShown());
    // With no help address set, the popover hides its link.
    unsetenv("KXP_SETTING_HELP_URL");
    s.row(3)->statusButton->click();
    ASSERT_TRUE(popoverShown());
    EXPECT_FALSE(s.row(3)->popView->linkButton()->isVisible()) << "HELP_URL is empty: no link to nowhere";
    // A click inside the panel closes the popover.
    uninstallflow::click(s.row(3)->popView, QPoint(4, 4));
    ASSERT_FALSE(popoverShown());
    // An address that leads nowhere on this machine: nothing answers, but the link is offered.
    setenv("KXP_SETTING_HELP_URL", "https://127.0.0.1:9/help", 1);
    // The fake xdg-open writes the address it was given to a file, which the test reads instead of
    // opening anything.
    const auto opened = kxptest::installFakeXdgOpen();
    s.row(3)->statusButton->click();
    ASSERT_TRUE(popoverShown());
    ASSERT_TRUE(s.row(3)->popView->linkButton()->isVisible());
    s.row(3)->popView->linkButton()->click();
    EXPECT_FALSE(popoverShown()) << "the link closes the popover";
    ASSERT_TRUE(kxptest::waitForFile(opened));
    // The address arrives unchanged, followed by a newline.
    EXPECT_EQ(kxptest::readFile(opened), "https://127.0.0.1:9/help\n");
    unsetenv("KXP_SETTING_HELP_URL");
    s.row(3)->statusButton->click();
    uninstallflow::click(s.row(3)->popView, QPoint(4, 4));
    EXPECT_FALSE(popoverShown()) << "a click on the panel closes it";
}

TEST(PLAURemoveExceptionView, TheTitleCountIsReadWhenTheListIsSet) {
    Scene s;
    // Removing the last file after the list was set leaves the title alone. The count is read only
    // by setSelectedApps.
    s.files.back()->setIsRemoved(true);
    EXPECT_EQ(plain(s.view.titleLabel()->text()), QStringLiteral("1 item needs to be removed manually"));
    s.view.setSelectedApps(std::nullopt);
    EXPECT_EQ(s.view.tableView()->numberOfRows(), 0);
    // Clearing the list empties the table and switches the title to the plural form with zero.
    EXPECT_EQ(plain(s.view.titleLabel()->text()), QStringLiteral("0 items need to be removed manually"));
    int confirmed = 0;
    s.view.confirmEvent = [&] { ++confirmed; };
    // Finish calls confirmEvent once it is set.
    uninstallflow::click(s.view.finishButton());
    EXPECT_EQ(confirmed, 1);
}

TEST(PLAURemoveExceptionView, AFlatpakApplicationShowsItsReasonAndNoRevealButton) {
    PageFixture f;
    // The test stops if the Flatpak fixture application cannot be installed.
    auto hello = kxptest::installedFlatpakFixtureApp("org.kxp.Hello");
    ASSERT_TRUE(hello);
    hello->setRemoveError(platform::Error{"flatpak", 1, "error: org.kxp.Hello is running"});
    // A row built on its own, without a card, is enough to check how a Flatpak model is shown.
    PLAppRemovedFileCell row;
    row.setModel(hello);
    EXPECT_FALSE(row.isRemoved());
    EXPECT_EQ(image(row.statusButton), "icon_common_file_warning");
    EXPECT_FALSE(row.finderButton->isVisibleTo(&row)) << "its folders removed by hand would break it";
    // The Flatpak message is placed in the same "could not be removed" sentence used for files.
    EXPECT_EQ(row.popoverMessage(), "This item could not be removed: error: org.kxp.Hello is running.");
}
