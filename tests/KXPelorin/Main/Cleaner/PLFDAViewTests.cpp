/*
 * Tests of PLFDAView. Its picture name depends on whether APP_SANDBOX_CONTAINER_ID is set, and its
 * subtitle names the program. Under the linux layout, the privacy button exists only when
 * KXP_SETTING_HELP_URL gives a page to open, and clicking it hands that URL to the system opener.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include <cstdlib>

#include "KXPelorin/Main/Cleaner/CleanerPageFixture.h"
#include "KXPelorin/Main/Cleaner/PLFDAView.h"
#include "PLLib/Appearance/PLLabel.h"
#include "support/TestFiles.h"

using namespace cleanerpage;

TEST(PLFDAView, ThePictureFollowsTheEditionAndTheTextNamesTheProgram) {
    useLanguage("en");
    for (bool sandboxed : {false, true}) {
        SCOPED_TRACE(sandboxed ? "sandboxed" : "website");
        // Setting the variable marks the sandboxed edition. It is unset at the end of each pass,
        // so the next pass and later tests see none.
        if (sandboxed) setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.store", 1);
        PLFDAView view;
        EXPECT_EQ(view.imageName(), sandboxed ? QStringLiteral("bg_cleaner_fda") : QStringLiteral("website_bg_cleaner_fda"));
        EXPECT_TRUE(view.subTitleLabel()->text().contains(QStringLiteral("KXPelorin")));
        unsetenv("APP_SANDBOX_CONTAINER_ID");
    }
}

// The linux layout has no privacy pane: the button is there only with a help page to open.
TEST(PLFDAView, TheButtonOpensTheHelpPageOrIsLeftOut) {
    useLayout("linux");
    {
        PLFDAView view;
        EXPECT_TRUE(view.gotoPrivace()->isHidden());
    }
    // The fake opener writes the URL it is called with, plus a newline, into the returned marker
    // file, which is read back after the click.
    const auto marker = kxptest::installFakeXdgOpen();
    setenv("KXP_SETTING_HELP_URL", "https://help.example.test/full-disk-access", 1);
    PLFDAView view;
    ASSERT_FALSE(view.gotoPrivace()->isHidden());
    view.gotoPrivace()->click();
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return std::filesystem::exists(marker); }));
    EXPECT_EQ(kxptest::readFile(marker), "https://help.example.test/full-disk-access\n");
}
