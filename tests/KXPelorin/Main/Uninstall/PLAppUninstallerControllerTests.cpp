/*
 * Drives the whole uninstaller page through ShownPage: a controller over a view model with fake
 * tasks, fake time and a scripted folder prompt. The tests set the page status and read which
 * direct child of the main view is visible. They click the bottom view's buttons and follow the
 * dialog sheet from confirm through removing to exception or removed. A parameterised flow runs
 * each removal outcome in both editions and checks the dialogs, the events, the final process
 * status, the list and the bundle on disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/View/SlidingHostView.h"
#include <QPushButton>
#include "KXPelorin/Main/Uninstall/PLAppUninstallerController.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUBottomView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUCardList.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUConfirmView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUEmptyView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemoveExceptionView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemovedView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemovingView.h"
#include "PLLib/Appearance/PLLabel.h"
#include "UninstallFlowFixture.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using Status = PLAUViewModel::PageStatus;
using Process = PLAUViewModel::UninstallProcessStatus;
using uninstallflow::PageFixture;
using uninstallflow::ShownPage;
using uninstallflow::dialogName;
using uninstallflow::click;

TEST(PLAppUninstallerController, TheFirstDisplayRevealsTheEmptyViewInAThirdOfASecond) {
    ShownPage page;
    EXPECT_EQ(page.shownName(), "empty");
    EXPECT_EQ(page.controller->pageStatus(), Status::unscanned);
    // The first display is a transition of 350 ms, the third of a second in the test name.
    EXPECT_EQ(page.controller->lastTransitionMilliseconds(), 350);
    // Exactly one direct child exists on the first display.
    EXPECT_EQ(page.controller->mainView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
    // The mask leaves out the corner pixel but keeps the middle of the top edge, so only the
    // corners are rounded.
    const QRegion area = page.controller->mainView()->mask();
    EXPECT_FALSE(area.contains(QPoint(1, 1))) << "the page area's corners are rounded";
    EXPECT_TRUE(area.contains(QPoint(16, 16)));
    EXPECT_TRUE(area.contains(QPoint(page.controller->mainView()->width() / 2, 0)));
}

TEST(PLAppUninstallerController, EachStatusChangeShowsItsView) {
    ShownPage page;
    struct Step {
        Status to;
        const char* shown;
        Status stored;
    };
    // `none` empties the page and keeps the stored status; the next change shows its view.
    const Step steps[] = {
        {Status::scanning, "scanning", Status::scanning}, {Status::none, "nothing", Status::scanning},
        {Status::scanned, "content", Status::scanned},    {Status::unscanned, "empty", Status::unscanned},
        {Status::scanned, "content", Status::scanned},    {Status::none, "nothing", Status::scanned},
        {Status::unscanned, "empty", Status::unscanned},
    };
    // Each step gets 0.02 fake seconds. `none` then shows nothing while pageStatus still reports
    // the previous status.
    for (const auto& step : steps) {
        page.model->setPageStatus(step.to);
        page.pass(0.02);
        EXPECT_EQ(page.shownName(), step.shown) << "to " << static_cast<int>(step.to);
        EXPECT_EQ(page.controller->pageStatus(), step.stored) << "to " << static_cast<int>(step.to);
    }
}

TEST(PLAppUninstallerController, AFinishedScanWaitsForTheScanningBarToRunToItsEnd) {
    ShownPage page;
    // A fixed random source makes the scanning bar's run the same on every test.
    page.controller->scanningView()->randomSource = [] { return 9u; };
    // The app is listed without being selected.
    page.list({uninstallflow::makeApp("Alpha")}, false);
    page.model->setPageStatus(Status::scanning);
    page.pass(0.5);
    ASSERT_EQ(page.shownName(), "scanning");
    EXPECT_TRUE(page.controller->scanningView()->button()->isLoading());
    // Scanned does not switch views at once. The scanning view stays until its bar reaches the
    // end, though the app list is passed to the split content view straight away.
    page.model->setPageStatus(Status::scanned);
    EXPECT_EQ(page.shownName(), "scanning") << "the bar runs on first";
    ASSERT_TRUE(page.controller->splitContentView()->apps());
    EXPECT_EQ(page.controller->splitContentView()->apps()->size(), 1u) << "the list is handed over at once";
    page.pass(0.3);
    EXPECT_EQ(page.shownName(), "scanning");
    // Within one more fake second the content view appears, the bar reads 100.00% and the button
    // stops loading.
    ASSERT_TRUE(page.within(1.0, [&] { return page.shownName() == "content"; }));
    EXPECT_EQ(page.controller->scanningView()->progressBar()->valueText(), QStringLiteral("100.00%"));
    EXPECT_FALSE(page.controller->scanningView()->button()->isLoading());
}

TEST(PLAppUninstallerController, RescanResetsTheSearchAndFilterAndScansAgain) {
    ShownPage page;
    page.list({uninstallflow::makeApp("Alpha")});
    page.model->setPageStatus(Status::scanned);
    page.model->setSearchType(PLAUViewModel::SearchType::appStore("alp"));
    page.pass(0.05);
    ASSERT_EQ(page.shownName(), "content");
    // The left button resets the search to all and the selection to zero, then scans again.
    click(page.controller->bottomView()->leftButton);
    EXPECT_EQ(page.model->searchType(), PLAUViewModel::SearchType::all());
    EXPECT_EQ(page.model->selectedSize(), 0u);
    // The scan runs on real threads, so this waits with settle, which is bounded in real time,
    // instead of within.
    EXPECT_TRUE(page.settle([&] { return page.shownName() == "scanning"; }));
}

TEST(PLAppUninstallerController, CancelClosesTheConfirmDialogAndRemovesNothing) {
    ShownPage page;
    auto app = uninstallflow::makeApp("Alpha", {"Library/Preferences/com.example.Alpha.plist"});
    page.list({app});
    page.model->setPageStatus(Status::scanned);
    page.pass(0.05);
    // The right button opens the confirm sheet and sets the process to Processing before anything
    // is confirmed.
    click(page.controller->bottomView()->rightButton);
    auto* confirm = PageFixture::top<PLAUConfirmView>();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(page.model->uninstallProcess(), Process::Processing);
    EXPECT_EQ(confirm->tableView()->numberOfRows(), 1);
    click(confirm->cancelButton());
    page.pass(0.1);
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_EQ(page.model->uninstallProcess(), Process::Idle);
    // Cancel posts only 22, never runs the remove task, leaves the related file on disk and
    // returns the process to Idle.
    EXPECT_THAT(page.events(), ElementsAre(22));
    EXPECT_TRUE(page.removeTask->runs.empty());
    EXPECT_TRUE(std::filesystem::exists(app->file()->filePath()));
}

namespace {

// How the fake removal ends. `none` succeeds. `someFailed` keeps the preference file.
// `scriptFailed` keeps the bundle and the preference. `refused` removes nothing.
enum class Outcome { none, someFailed, scriptFailed, refused };

// The expected result of one case: the distinct dialogs in order, the last process status, the
// posted events, and whether the app stays listed.
struct FlowCase {
    bool sandboxed;
    Outcome outcome;
    std::vector<std::string> dialogs;
    Process last;
    std::vector<int> events;
    bool listKeepsTheApp;
};

// Names each case by edition and outcome number in gtest's parameter output.
std::ostream& operator<<(std::ostream& out, const FlowCase& c) {
    return out << (c.sandboxed ? "store" : "website") << " outcome " << static_cast<int>(c.outcome);
}

class UninstallFlow : public testing::TestWithParam<FlowCase> {};

}  // namespace

TEST_P(UninstallFlow, DialogsEventsAndTheFinalState) {
    const FlowCase& c = GetParam();
    // `sandboxed` selects the store edition through the fixture's environment setup.
    ShownPage page(c.sandboxed);
    auto app = uninstallflow::makeApp("Alpha", {"Library/Preferences/com.example.Alpha.plist"});
    const std::string bundle = app->file()->filePath();
    const std::string pref = (uninstallflow::home() / "Library/Preferences/com.example.Alpha.plist").string();
    switch (c.outcome) {
    case Outcome::none: break;
    case Outcome::someFailed:
        // With removeFailed, the fake hands the kept preference back as the failed file list.
        page.removeTask->code = PLTaskErrorCode::removeFailed;
        page.removeTask->keep = {pref};
        break;
    case Outcome::scriptFailed:
        page.removeTask->code = PLTaskErrorCode::scriptFailed;
        // Failed files are attached only for removeFailed, so here nothing is listed even though
        // both paths stay.
        page.removeTask->keep = {bundle, pref};
        break;
    // authCancelled makes the fake skip every deletion.
    case Outcome::refused: page.removeTask->code = PLTaskErrorCode::authCancelled; break;
    }
    page.list({app});
    page.model->setPageStatus(Status::scanned);
    page.pass(0.05);

    std::vector<std::string> seen;
    // Records the top dialog's name only when it differs from the last one recorded, so `seen`
    // holds the sequence without repeats.
    auto note = [&seen] {
        const std::string now = dialogName(PageFixture::onTop());
        if (seen.empty() || seen.back() != now) seen.push_back(now);
    };
    // Notes the top dialog on every turn of the wait, so a dialog shown only briefly is still
    // recorded.
    auto until = [&](const std::function<bool()>& done) {
        return page.settle([&] {
            note();
            return done();
        });
    };
    click(page.controller->bottomView()->rightButton);
    note();
    // Held, so that the removing dialog is seen however fast the removal ends.
    page.removeTask->hold = true;
    click(PageFixture::top<PLAUConfirmView>()->confirmButton());
    // Waits until the removing dialog is on top. The release after it dispatches the stored
    // completion.
    ASSERT_TRUE(until([] { return PageFixture::top<PLAURemovingView>() != nullptr; }));
    page.removeTask->release();
    // "closed" counts as an end because a refused access takes the sheet down without a result
    // dialog.
    auto ended = [] {
        const std::string top = dialogName(PageFixture::onTop());
        return top == "removed" || top == "exception" || top == "closed";
    };
    ASSERT_TRUE(until(ended));
    // Only the failed outcomes reach here. Finishing the exception leads on to removed for
    // someFailed and closes the sheet for scriptFailed.
    if (auto* exception = PageFixture::top<PLAURemoveExceptionView>()) {
        EXPECT_NE(exception->titleLabel()->text().indexOf(QStringLiteral("to be removed manually")), -1)
            << exception->titleLabel()->text().toStdString();
        click(exception->finishButton());
        ASSERT_TRUE(until([] { return dialogName(PageFixture::onTop()) != "exception"; }));
    }
    if (auto* removed = PageFixture::top<PLAURemovedView>()) {
        click(removed->finishButton());
        ASSERT_TRUE(until([] { return !PLDialogBox::dialog().isUp(); }));
    }
    // Gaps with no sheet up are dropped, so only dialog names are compared.
    seen.erase(std::remove(seen.begin(), seen.end(), "closed"), seen.end());
    EXPECT_THAT(seen, ElementsAreArray(c.dialogs));
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_EQ(page.model->uninstallProcess(), c.last);
    EXPECT_THAT(page.events(), ElementsAreArray(c.events));
    const auto& left = page.model->originApps();
    ASSERT_TRUE(left);
    // The app leaves the list only when its removal fully succeeded.
    EXPECT_EQ(left->size(), c.listKeepsTheApp ? 1u : 0u);
    // The bundle survives only when scriptFailed keeps it or refused skips every deletion.
    EXPECT_EQ(std::filesystem::exists(bundle), c.outcome == Outcome::scriptFailed || c.outcome == Outcome::refused);
}

// Both editions end a removal alike; only a refused access closes the dialog at once.
INSTANTIATE_TEST_SUITE_P(
    EditionByOutcome, UninstallFlow,
    testing::ValuesIn(std::vector<FlowCase>{
        {false, Outcome::none, {"confirm", "removing", "removed"}, Process::Processed, {22, 23}, false},
        {false, Outcome::someFailed, {"confirm", "removing", "exception", "removed"}, Process::Processed, {22, 23}, true},
        {false, Outcome::scriptFailed, {"confirm", "removing", "exception"}, Process::Processed, {22, 23}, true},
        {false, Outcome::refused, {"confirm", "removing"}, Process::Idle, {22}, true},
        {true, Outcome::none, {"confirm", "removing", "removed"}, Process::Processed, {22, 23}, false},
        {true, Outcome::someFailed, {"confirm", "removing", "exception", "removed"}, Process::Processed, {22, 23}, true},
        {true, Outcome::scriptFailed, {"confirm", "removing", "exception"}, Process::Processed, {22, 23}, true},
        {true, Outcome::refused, {"confirm", "removing"}, Process::Idle, {22}, true},
    }));

namespace {

// One application listed and confirmed, its removal held: the removing dialog on top, if any.
PLAURemovingView* startHeldRemoval(ShownPage& page) {
    // Hold is set before confirming, so the completion waits for release().
    page.removeTask->hold = true;
    page.list({uninstallflow::makeApp("Alpha")});
    page.model->setPageStatus(Status::scanned);
    page.pass(0.05);
    click(page.controller->bottomView()->rightButton);
    click(PageFixture::top<PLAUConfirmView>()->confirmButton());
    return PageFixture::top<PLAURemovingView>();
}

}  // namespace

TEST(PLAppUninstallerController, WebsiteBarWaitsAtZeroThenRunsToTheEndInTwoSeconds) {
    ShownPage page(false);
    auto* removing = startHeldRemoval(page);
    ASSERT_TRUE(removing);
    // While held, the bar stays at 0% for five fake seconds and the finish button stays disabled.
    page.pass(5);
    EXPECT_EQ(removing->progressBar()->valueText(), QStringLiteral("0%"));
    EXPECT_FALSE(removing->finishButton()->isEnabled());
    page.removeTask->release();
    // After one second the removing dialog is still on top. The removed dialog appears within
    // another 1.1 seconds, so the bar runs for about two seconds in all.
    page.pass(1.0);
    EXPECT_EQ(PageFixture::onTop(), removing) << "half way";
    EXPECT_TRUE(page.within(1.1, [&] { return PageFixture::top<PLAURemovedView>() != nullptr; }));
    EXPECT_EQ(removing->progressBar()->valueText(), QStringLiteral("100.00%"));
}

TEST(PLAppUninstallerController, StoreBarRunsToSixtyInTwoSecondsThenToTheEndWithinOne) {
    ShownPage page(true);
    auto* removing = startHeldRemoval(page);
    ASSERT_TRUE(removing);
    // The store bar reaches 60.00% after about two seconds and stays there until the removal ends.
    // After release, the rest takes at most about a second.
    page.pass(2.05);
    EXPECT_EQ(removing->progressBar()->valueText(), QStringLiteral("60.00%"));
    page.pass(3);
    EXPECT_EQ(removing->progressBar()->valueText(), QStringLiteral("60.00%")) << "waits for the removal";
    EXPECT_EQ(PageFixture::onTop(), removing);
    page.removeTask->release();
    EXPECT_TRUE(page.within(1.05, [&] { return PageFixture::top<PLAURemovedView>() != nullptr; }));
}

TEST(PLAppUninstallerController, ASecondUninstallStartsItsBarAgainWithAFreshConfirmDialog) {
    ShownPage page(false);
    auto alpha = uninstallflow::makeApp("Alpha");
    auto beta = uninstallflow::makeApp("Beta");
    page.list({alpha, beta}, false);
    page.model->setPageStatus(Status::scanned);
    for (const auto& app : {alpha, beta}) {
        // Apps are selected one at a time, and selectedSizeChanged refreshes the page, so each
        // confirm table shows one row.
        app->setSelectFlag(1);
        page.model->selectedSizeChanged();
        page.pass(0.05);
        click(page.controller->bottomView()->rightButton);
        auto* confirm = PageFixture::top<PLAUConfirmView>();
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->tableView()->numberOfRows(), 1);
        click(confirm->confirmButton());
        // The removal is not held, so it ends on a later main-queue turn.
        ASSERT_TRUE(page.settle([] { return PageFixture::top<PLAURemovedView>() != nullptr; }));
        // Each removed dialog counts only its own app, not a running total.
        EXPECT_EQ(PageFixture::top<PLAURemovedView>()->count(), 1);
        click(PageFixture::top<PLAURemovedView>()->finishButton());
        page.pass(0.05);
        EXPECT_FALSE(PLDialogBox::dialog().isUp());
    }
    // The pair 22, 23 is posted once for each removal, and both apps have left the list.
    EXPECT_THAT(page.events(), ElementsAre(22, 23, 22, 23));
    EXPECT_TRUE(page.model->originApps()->empty());
}
