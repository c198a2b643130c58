/*
 * Runs the whole uninstall page end to end on a test file system: scan, select, confirm, then the
 * exception and removed dialogs. Each test then checks what is left on disk and in the list. scan
 * and uninstall drive the page only through its own buttons and wait with settle, so each test
 * reads the model after the main queue has delivered the results. One test has a root-owned file
 * that cannot be removed. The other has an application whose removal script cannot start, and it
 * also checks the page's reported events.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPushButton>

#include <algorithm>
#include <set>


#include "../../CoreServices/Uninstaller/UninstallFixtures.h"
#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUBottomView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUCardList.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemoveExceptionCell.h"
#include "PLLib/Appearance/PLLabel.h"
#include "support/StatisticsServer.h"
#include "UninstallFlowFixture.h"

using testing::ElementsAre;
using uninstallflow::PageFixture;
using uninstallflow::ShownPage;
using Status = PLAUViewModel::PageStatus;
using Process = PLAUViewModel::UninstallProcessStatus;
namespace fs = std::filesystem;

namespace {

// Applications are written under the test environment's system root, so scans and removals touch
// only the test tree.
fs::path applications() { return kxptest::TestEnvironment::current().systemRoot() / "Applications"; }

// Returns null when there is no list or no application with that display name, which lets the
// tests assert that an application was dropped.
std::shared_ptr<PLAUModel> listed(const PLAUViewModel& model, const std::string& name) {
    for (const auto& app : model.originApps().value_or(PLAUViewModel::AppList{}))
        if (app->displayName() == name) return app;
    return nullptr;
}

// Flattens the file groups in order, giving the same sequence the exception rows are compared
// against.
std::vector<std::string> paths(const PLAUModel& app) {
    std::vector<std::string> out;
    for (const auto& group : app.fileGroups())
        for (const auto& file : group->files()) out.push_back(file->filePath());
    return out;
}

// Starts the scan with the empty view's button and waits for the list and every application's files.
// The load's end is reported from its worker right after each application's files were posted to the
// main queue, so an application counts as loaded only once the main queue has handed them over.
void scan(ShownPage& page) {
    uninstallflow::click(page.controller->emptyView()->button());
    ASSERT_TRUE(page.settle(
        [&] {
            const auto events = page.events();
            // Waits for the content page and for event 21 recorded exactly once, then for every
            // listed application to report isLoaded.
            if (page.shownName() != "content" || std::count(events.begin(), events.end(), 21) != 1) return false;
            const auto apps = page.model->originApps().value_or(PLAUViewModel::AppList{});
            return std::all_of(apps.begin(), apps.end(), [](const auto& app) { return app->isLoaded(); });
        }));
}

// Remove, then Uninstall in the confirm dialog; waits for the dialog after the removing one.
QWidget* uninstall(ShownPage& page) {
    uninstallflow::click(page.controller->bottomView()->rightButton);
    // top returns null when no confirm view is on top. The null return then makes the caller's
    // ASSERT fail instead of clicking nothing.
    auto* confirm = PageFixture::top<PLAUConfirmView>();
    EXPECT_TRUE(confirm);
    if (!confirm) return nullptr;
    uninstallflow::click(confirm->confirmButton());
    EXPECT_TRUE(page.settle(
        [] {
            const auto top = uninstallflow::dialogName(PageFixture::onTop());
            // Any of the three dialog names ends the wait, so the caller inspects whichever one
            // came up.
            return top == "exception" || top == "removed" || top == "closed";
        }));
    return PageFixture::onTop();
}

}  // namespace

TEST(PLAUPageEndToEnd, StoreEditionLeavesTheLockedFileAndDropsTheRemovedApplication) {
    const auto locked = kxptest::TestEnvironment::rootOwnedFixture();
    // Without the root-owned fixture the locked file could be removed, so the test skips.
    if (!locked) GTEST_SKIP() << "needs the root-owned fixture, as the unprivileged test user";
    const std::string lockedFile = (*locked / "locked/file").string();
    kxptest::writeApp(applications(), "Keeper", "com.example.Keeper");
    kxptest::writeApp(applications(), "Gone", "com.example.Gone");
    // The related-file search itself finds the locked file, through the extras resource.
    kxptest::useExtrasResource(R"({"extra": {"com.example.Keeper": {"1": [")" + lockedFile + R"("]}}})");
    ShownPage page(true, nullptr, false);
    scan(page);
    auto keeper = listed(*page.model, "Keeper");
    auto gone = listed(*page.model, "Gone");
    ASSERT_TRUE(keeper && gone);
    ASSERT_THAT(paths(*keeper), testing::Contains(lockedFile));
    keeper->setSelectFlag(1);
    gone->setSelectFlag(1);
    // Setting select flags alone is not reported, so selectedSizeChanged is posted to enable
    // Remove.
    page.model->selectedSizeChanged();

    auto* exception = qobject_cast<PLAURemoveExceptionView*>(uninstall(page));
    ASSERT_TRUE(exception);
    // The title starts with "1 ": only the locked file is left to remove by hand.
    EXPECT_EQ(uninstallflow::plain(exception->titleLabel()->text()).left(2), QStringLiteral("1 "));
    ASSERT_EQ(exception->tableView()->numberOfRows(), 1);
    auto* card = exception->tableView()->card(0);
    EXPECT_EQ(card->model(), keeper);
    PLAppRemovedFileCell* lockedRow = nullptr;
    for (auto* row : card->fileRows())
        if (row->model()->filePath() == lockedFile) lockedRow = static_cast<PLAppRemovedFileCell*>(row);
    ASSERT_TRUE(lockedRow);
    EXPECT_FALSE(lockedRow->isRemoved());
    EXPECT_EQ(lockedRow->popoverMessage(), auflow::text("Remove.authtip").toStdString()) << "no permission: 513";
    EXPECT_EQ(static_cast<PLRemovedAppInfoCell*>(card->header())->popoverMessage(), lockedRow->popoverMessage());
    // The locked file is still on disk, which matches the row not being marked removed.
    EXPECT_TRUE(fs::exists(lockedFile));

    uninstallflow::click(exception->finishButton());
    auto* removed = PageFixture::top<PLAURemovedView>();
    ASSERT_TRUE(removed);
    // Both applications are counted in the removed view, including Keeper whose bundle went but
    // one file stayed.
    EXPECT_EQ(removed->count(), 2);
    uninstallflow::click(removed->finishButton());
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_EQ(page.model->uninstallProcess(), Process::Processed);
    // After Finish the list is rebuilt. Gone drops out, while Keeper stays with only its locked
    // file.
    EXPECT_FALSE(listed(*page.model, "Gone")) << "the list without the removed application";
    ASSERT_TRUE(listed(*page.model, "Keeper")) << "what is left of Keeper stays listed";
    EXPECT_THAT(paths(*keeper), ElementsAre(lockedFile));
    EXPECT_FALSE(fs::exists(applications() / "Gone.app"));
    EXPECT_FALSE(fs::exists(applications() / "Keeper.app"));
}

TEST(PLAUPageEndToEnd, WebsiteEditionWhoseScriptCannotStartNamesEveryFileAndReportsItsEvents) {
    kxptest::writeApp(applications(), "Editor", "com.example.Editor");
    kxptest::FixtureTree(uninstallflow::home()).file("editor/settings", "s");
    // A main bundle without the removal script: the script cannot start.
    kxptest::useExtrasResource(R"({"extra": {"com.example.Editor": {"1": ["~/editor/settings"]}}})");
    // Events go through PLAppEventTrack::postEvent, so the statistics server below receives them.
    ShownPage page(false, [](int event) { PLAppEventTrack::postEvent(event); }, false);
    // The user joined the experience plan (in the suite of the edition the page runs), and the
    // statistics host is a server of the test's own.
    kxptest::StatisticsServer statistics;
    scan(page);
    auto editor = listed(*page.model, "Editor");
    ASSERT_TRUE(editor);
    const auto files = paths(*editor);
    // Two files are expected: the Editor bundle and the settings file named by the extras
    // resource.
    ASSERT_EQ(files.size(), 2u);
    editor->setSelectFlag(1);
    page.model->selectedSizeChanged();

    auto* exception = qobject_cast<PLAURemoveExceptionView*>(uninstall(page));
    ASSERT_TRUE(exception) << "a failed removal is shown, not closed silently";
    // Neither file was removed, so the title counts 2.
    EXPECT_EQ(uninstallflow::plain(exception->titleLabel()->text()).left(2), QStringLiteral("2 "));
    ASSERT_EQ(exception->tableView()->numberOfRows(), 1);
    std::vector<std::string> named;
    for (auto* row : exception->tableView()->card(0)->fileRows()) {
        named.push_back(row->model()->filePath());
        EXPECT_FALSE(static_cast<PLAppRemovedFileCell*>(row)->isRemoved());
        // Every row carries a reason, because nothing was removed.
        EXPECT_TRUE(static_cast<PLAppRemovedFileCell*>(row)->popoverMessage());
    }
    // The rows list the files in the same order paths gives them.
    EXPECT_EQ(named, files);
    uninstallflow::click(exception->finishButton());
    EXPECT_FALSE(PLDialogBox::dialog().isUp()) << "nothing was removed: no removed view";
    EXPECT_EQ(page.model->uninstallProcess(), Process::Processed);
    EXPECT_TRUE(listed(*page.model, "Editor"));
    for (const auto& file : files) EXPECT_TRUE(fs::exists(file)) << file;

    // The event sequence must be exactly 20, 21, 22, 23 in that order, with no repeats.
    EXPECT_THAT(page.events(), ElementsAre(20, 21, 22, 23));}
