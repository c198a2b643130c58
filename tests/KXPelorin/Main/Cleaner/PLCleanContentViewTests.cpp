/*
 * End-to-end tests of the junk page shown in a window through ShownPage. Fake scan results are
 * clicked through scan, confirm and removal, and fake time passes through settle until the
 * expected dialog is on top. They cover the statistics events sent to a local TLS test server, the
 * cleaning bar outside the sandbox, and the remove-fail dialog with its tips and its retry through
 * a helper script. Keyboard focus in the confirm sheet, rescans, reopened pages and the two
 * localization tables are checked too. The sandbox is switched by an environment variable that
 * TearDown always clears.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <future>
#include <mutex>
#include <set>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/Main/Cleaner/CleanerPageUIFixture.h"
#include "KXPelorin/Main/Cleaner/PLCleanBottomView.h"
#include "KXPelorin/Main/Cleaner/PLCleanSplitView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerCleaningView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerConfirmView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerRemoveFailView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerSelectionTree.h"
#include "KXPelorin/Main/Cleaner/PLScannView.h"
#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"
#include "KXPelorin/Main/Common/View/PLPopoverBox.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Utility/Localize.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/UserDefaults.h"
#include "Platform/Bundle.h"
#include "Platform/Elevator.h"
#include "Platform/FileManager.h"
#include "Platform/Value.h"
#include "support/FormFields.h"
#include "support/TestFiles.h"
#include "support/StatisticsServer.h"
#include "support/TlsTestServer.h"

using namespace cleanerpage;
using kxptest::MainQueue;
using kxptest::TlsTestServer;

namespace {

// Sets or clears the environment variable that the tests use to switch between the sandboxed store
// edition and the website edition; setting it overwrites any value already there.
void sandboxed(bool on) {
    if (on)
        setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.store", 1);
    else
        unsetenv("APP_SANDBOX_CONTAINER_ID");
}

// The statistics host on 127.0.0.1, with the user in the experience plan.
using EventServer = kxptest::StatisticsServer;

class PLCleanContentViewTest : public testing::Test {
protected:
    // English before each test, so expected texts hold whatever language an earlier test left.
    void SetUp() override { useLanguage("en"); }
    // TearDown also runs after a failed assertion, so the sandbox setting never leaks into the
    // next test.
    void TearDown() override { sandboxed(false); }

    // Presses Clean and Remove; fake time passes until a dialog of that kind is on top.
    template <class View>
    View* cleanUntil(ShownPage& shown) {
        // After a scan the primary button is Clean, and its click opens the confirm dialog.
        click(shown.hub()->bottomView()->scanJunkBtn());
        MainQueue::drain();
        auto* confirm = shown.dialog<PLCleanerConfirmView>();
        EXPECT_TRUE(confirm);
        // Without a confirm dialog the test fails here, and nullptr goes back so callers can
        // ASSERT on it.
        if (!confirm) return nullptr;
        click(confirm->removeButton());
        View* found = nullptr;
        // The assignment inside the predicate keeps the dialog found, so it can be returned after
        // settle ends.
        EXPECT_TRUE(settle(shown.clock, [&] { return (found = shown.dialog<View>()) != nullptr; }));
        return found;
    }
};

}  // namespace

TEST_F(PLCleanContentViewTest, ScanCleanFinishWithThePlanJoinedSendsEvents3To6) {
    EventServer events;
    TlsTestServer& server = events.server;
    // The n-th event after the page-shown one, which an active program sends first.
    auto statusOf = [&](std::size_t n) {
        // Waits for n requests first and for one more on each round, because status-2 requests are
        // skipped. For example, n = 2 after one page-shown request needs 3 requests. On a timeout
        // it returns the request count in parentheses, so the failed comparison prints something
        // readable.
        for (std::size_t seen = n;; ++seen) {
            if (!server.waitForRequests(seen)) return "(" + std::to_string(server.requests().size()) + " requests)";
            std::vector<std::string> statuses;
            for (const auto& request : server.requests()) {
                auto status = kxptest::formFields(request.query)["status"];
                // Status "2" requests are the page-shown event and are left out of the count.
                if (status != "2") statuses.push_back(status);
            }
            if (statuses.size() >= n) return statuses[n - 1];
        }
    };

    ShownPage shown;
    EXPECT_EQ(shown.controller->subTitleLabel()->text(),
              QStringLiteral("Clean up system junk, improve computer performance and free up more space"));
    // One file of 1,230,000 bytes, so the cleaned size later reads "1.23 MB".
    shown.page.task->next = {{1, {file("/c/a", 1'230'000)}}};
    click(shown.hub()->bottomView()->scanJunkBtn());
    // The order checked is 3 on the scan click, 4 once scanned, 5 when cleaned and 6 on Finish.
    EXPECT_EQ(statusOf(1), "3");
    ASSERT_TRUE(settle(shown.clock, [&] { return shown.page.model->status() == PLCleanerStatus::scanned; }));
    EXPECT_EQ(statusOf(2), "4");
    // The result replaces the start view with the split view.
    EXPECT_TRUE(shown.hub()->hasSplitView());
    EXPECT_FALSE(shown.hub()->scannerView()->isVisible());

    auto* cleaned = cleanUntil<PLCleanerCleanedView>(shown);
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(statusOf(3), "5");
    // The trailing space is part of the label's text.
    EXPECT_EQ(cleaned->sizelabel()->text(), QStringLiteral("1.23 MB "));
    EXPECT_EQ(shown.controller->subTitleLabel()->text(), QStringLiteral("1.23 MB of junk was cleaned last time"));
    click(cleaned->finishButton());
    EXPECT_EQ(statusOf(4), "6");
    MainQueue::drain();
    // Finish closes the dialog and ends the clean on the model.
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_FALSE(shown.page.model->isCleanOpen());
}

// Outside the sandbox the bar waits at 0 % for the removal, then runs to 100 % in two seconds.
TEST_F(PLCleanContentViewTest, TheWebsiteCleaningBarWaitsAtZero) {
    ShownPage shown;
    shown.scanToResult({{1, {file("/c/a", 5)}}});
    std::promise<void> release;
    // The fake remover waits on this shared future, so the removal stays pending until
    // release.set_value().
    shown.page.remover->gate = release.get_future().share();
    click(shown.hub()->bottomView()->scanJunkBtn());
    MainQueue::drain();
    click(shown.dialog<PLCleanerConfirmView>()->removeButton());
    ASSERT_TRUE(settle(shown.clock, [&] { return shown.dialog<PLCleanerCleaningView>() != nullptr; }));
    auto* cleaning = shown.dialog<PLCleanerCleaningView>();
    // Three seconds of fake time pass in 0.1 s steps; the bar must stay at 0% with Finish disabled
    // the whole time.
    for (int i = 0; i < 30; ++i) {
        shown.clock.advanceSeconds(0.1);
        MainQueue::drain();
    }
    EXPECT_EQ(cleaning->progressBar()->valueText(), QStringLiteral("0%"));
    EXPECT_FALSE(cleaning->finishButton()->isEnabled());
    release.set_value();
    // The outcome reaches the page before fake time goes on.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !shown.page.model->isCleanOpen(); }));
    // Measured from the outcome, so only the bar's run counts: 2 s expected, with 0.2 s either way
    // for settle's 0.1 s steps.
    const auto start = shown.clock.monotonic();
    ASSERT_TRUE(settle(shown.clock, [&] { return shown.dialog<PLCleanerCleanedView>() != nullptr; }));
    EXPECT_LE(shown.clock.monotonic() - start, std::chrono::milliseconds(2200));
    EXPECT_GE(shown.clock.monotonic() - start, std::chrono::milliseconds(1800));
}

TEST_F(PLCleanContentViewTest, AFailedCleanShowsTheRemoveFailDialogInBothEditions) {
    // Same expectations with and without the sandbox variable.
    for (bool sandbox : {false, true}) {
        SCOPED_TRACE(sandbox ? "App Store" : "website");
        sandboxed(sandbox);
        ShownPage shown;
        auto ok = file("/c/ok", 1'000);
        auto stuck = file("/c/stuck", 2'000);
        // Only /c/stuck fails, with EIO; /c/ok is removed.
        shown.page.remover->fail = {{"/c/stuck", platform::Error::fromErrno(EIO, "")}};
        shown.scanToResult({{1, {ok, stuck}}});
        auto* fail = cleanUntil<PLCleanerRemoveFailView>(shown);
        ASSERT_TRUE(fail);
        EXPECT_EQ(fail->title(), 1);
        // Only what remains is listed: the group and the stuck file.
        EXPECT_EQ(fail->tableView()->model()->rowCount(), 2);
        // Row 0 is the group and row 1 is the stuck file under it.
        EXPECT_EQ(fail->tableView()->selectionModel()->file(fail->tableView()->model()->index(1, 0)), stuck.get());
        // The removed file has already left the model's group while the dialog is up.
        EXPECT_EQ(shown.page.model->groupWithType(1)->files().size(), 1u);
        click(fail->finishButton());
        MainQueue::drain();
        EXPECT_FALSE(PLDialogBox::dialog().isUp());
        // Closing refreshes the lists and the header.
        EXPECT_EQ(shown.page.model->groupWithType(1)->files().size(), 1u);
        // The subtitle counts only the 1,000 bytes removed as "1.00 KB", and the bar shows the
        // 2,000 bytes left as "2.00".
        EXPECT_EQ(shown.controller->subTitleLabel()->text(), QStringLiteral("1.00 KB of junk was cleaned last time"));
        EXPECT_EQ(shown.hub()->bottomView()->sizeLabel()->text(), QStringLiteral("2.00"));
    }
}

TEST_F(PLCleanContentViewTest, TheRemoveFailTipSaysWhyInWordsAndGoesWithItsDialog) {
    using platform::removal::Status;
    struct Case {
        const char* language;
        platform::Error error;
        QString tip;
    };
    // Each case pairs a language and a removal error with the one sentence the tip must show: the
    // common lead-in and the cause in words.
    const Case cases[] = {
        {"en", platform::removalError({Status::changed, 0, {}}, "/c/stuck"),
         QStringLiteral("This item could not be removed: changed since the scan.")},
        {"en", platform::removalError({Status::mountPoint, 0, {}}, "/c/stuck"),
         QStringLiteral("This item could not be removed: another file system is mounted here; it was left in place.")},
        {"en", platform::removalError({Status::linkInPath, 0, {}}, "/c/stuck"),
         QStringLiteral("This item could not be removed: a folder in the path is a symbolic link.")},
        {"en", platform::Error{platform::kElevatorErrorDomain, 1, "failed: the file is immutable"},
         QStringLiteral("This item could not be removed: the file is immutable.")},
        {"en", platform::Error::fromErrno(EIO, "/c/stuck"),
         QStringLiteral("This item could not be removed: the disk could not be read or written.")},
        {"zh-Hans", platform::removalError({Status::changed, 0, {}}, "/c/stuck"),
         QString::fromUtf8("此项目未能移除：扫描后已更改。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip.toStdString());
        // The language is set and Localize told before the page is built, so the page is created
        // in that language.
        useLanguage(c.language);
        Localize::onLanguageChanged();
        ShownPage shown;
        shown.page.remover->fail = {{"/c/stuck", c.error}};
        shown.scanToResult({{1, {file("/c/ok", 1'000), file("/c/stuck", 2'000)}}});
        auto* fail = cleanUntil<PLCleanerRemoveFailView>(shown);
        ASSERT_TRUE(fail);
        auto* tree = fail->tableView();
        const QModelIndex stuck = tree->model()->index(1, 0);
        // warningRect finds the warning mark inside the stuck row's rectangle; clicking its center
        // opens the tip.
        const QRect mark = tree->selectionDelegate()->warningRect(tree->visualRect(stuck), stuck);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, mark.center());
        MainQueue::drain();

        // A single popover object shared by the process, which is why it is hidden again at the
        // end of each case.
        auto& tip = PLPopoverBox::popover();
        ASSERT_TRUE(tip.isVisible());
        QStringList shownTexts;
        for (auto* label : tip.findChildren<QLabel*>())
            if (label->isVisible()) shownTexts << label->text();
        EXPECT_EQ(shownTexts, QStringList{c.tip});
        // No error-domain wording leaks into the tip.
        EXPECT_FALSE(shownTexts.join(QString()).contains(QStringLiteral("Domain")));

        // Finish closes the dialog, and the tip with it: nothing of it stays over the page.
        QTest::mouseClick(fail->finishButton(), Qt::LeftButton);
        MainQueue::drain();
        EXPECT_FALSE(PLDialogBox::dialog().isUp());
        EXPECT_FALSE(tip.isVisible());
        // Hidden regardless, so a failed case cannot leave it shown for the next.
        tip.hide();
    }
    // Back to English for the tests that follow.
    useLanguage("en");
    Localize::onLanguageChanged();
}

TEST_F(PLCleanContentViewTest, ADoubleClickedRetryRunsTheHelperOnce) {
    sandboxed(true);
    ShownPage shown;
    auto stuck = file("/c/stuck", 2'000);
    // EACCES in the sandbox offers Retry, which runs the remover's script.
    shown.page.remover->fail = {{"/c/stuck", platform::Error::fromErrno(EACCES, "/c/stuck")}};
    shown.scanToResult({{1, {file("/c/ok", 1'000), stuck}}});
    auto* fail = cleanUntil<PLCleanerRemoveFailView>(shown);
    ASSERT_TRUE(fail);
    auto* retry = fail->retryButton();
    ASSERT_TRUE(retry->isVisible());
    ASSERT_TRUE(retry->isEnabled());

    // The helper's run waits on its password prompt while the second click comes.
    std::mutex mutex;
    std::vector<PLJunkRemover::ScriptCompletion> pending;
    // The script hook keeps each completion unanswered, under a mutex because it may be called off
    // the main thread, and reports that the script started.
    shown.page.remover->script = [&](const std::vector<std::string>&, PLJunkRemover::ScriptCompletion done) {
        std::lock_guard lock(mutex);
        pending.push_back(std::move(done));
        return true;
    };
    click(retry);
    // The first click disables Retry at once, so the second click must not start another run.
    EXPECT_FALSE(retry->isEnabled());
    click(retry);
    ASSERT_TRUE(MainQueue::runUntil([&] {
        std::lock_guard lock(mutex);
        return !pending.empty();
    }));
    MainQueue::drain();
    // A third click after the helper was asked still leaves exactly one script call.
    click(retry);
    MainQueue::drain();
    ASSERT_EQ(shown.page.remover->scriptCalls.size(), 1u);
    EXPECT_FALSE(retry->isEnabled());

    // Refused again: the dialog stays, and the button is back for another try.
    pending.front()(PLJunkRemover::Outcomes{platform::Error::fromErrno(EACCES, "/c/stuck")}, std::nullopt);
    ASSERT_TRUE(MainQueue::runUntil([&] { return retry->isEnabled(); }));
    EXPECT_EQ(shown.dialog<PLCleanerRemoveFailView>(), fail);
    EXPECT_EQ(shown.page.remover->scriptCalls.size(), 1u);
}

namespace {

// A clean that left one refused file, and its retry pressed: the helper's answer waits in `pending`
// (its password prompt) until the test gives it.
struct HeldRetry {
    // Declared first, so the page outlives the fail pointer and the pending completions.
    ShownPage shown;
    PLCleanerRemoveFailView* fail = nullptr;
    std::mutex mutex;
    // Completions the script hook received, guarded by `mutex`, answered by answer().
    std::vector<PLJunkRemover::ScriptCompletion> pending;

    // `clean` presses Clean and Remove and gives the dialog that came.
    testing::AssertionResult start(const std::function<PLCleanerRemoveFailView*()>& clean) {
        shown.page.remover->fail = {{"/c/stuck", platform::Error::fromErrno(EACCES, "/c/stuck")}};
        shown.scanToResult({{1, {file("/c/ok", 1'000), file("/c/stuck", 2'000)}}});
        fail = clean();
        if (!fail) return testing::AssertionFailure() << "no remove-fail dialog";
        // Captures `this`, so the HeldRetry must outlive any script call; the tests keep it in
        // their own scope.
        shown.page.remover->script = [this](const std::vector<std::string>&, PLJunkRemover::ScriptCompletion done) {
            std::lock_guard lock(mutex);
            pending.push_back(std::move(done));
            return true;
        };
        click(fail->retryButton());
        if (!MainQueue::runUntil([&] {
                std::lock_guard lock(mutex);
                return !pending.empty();
            }))
            return testing::AssertionFailure() << "the helper was never asked";
        return testing::AssertionSuccess();
    }
    // The helper answers: the refused file refused again, or removed.
    void answer(bool removed) {
        // The completion is moved out under the lock and called after it is released, so nothing
        // it triggers waits on `mutex`.
        PLJunkRemover::ScriptCompletion done;
        {
            std::lock_guard lock(mutex);
            done = std::move(pending.front());
        }
        // Outcomes(1) is one default outcome, taken as the file removed; otherwise the file is
        // refused again with EACCES.
        done(removed ? PLJunkRemover::Outcomes(1) : PLJunkRemover::Outcomes{platform::Error::fromErrno(EACCES, "/c/stuck")},
             std::nullopt);
    }
};

}  // namespace

TEST_F(PLCleanContentViewTest, FinishWaitsWhileTheRetryRuns) {
    sandboxed(true);
    HeldRetry held;
    ASSERT_TRUE(held.start([&] { return cleanUntil<PLCleanerRemoveFailView>(held.shown); }));
    auto* fail = held.fail;
    // While the retry runs, both Finish and Retry are disabled, and a click on Finish closes
    // nothing.
    EXPECT_FALSE(fail->finishButton()->isEnabled());
    EXPECT_FALSE(fail->retryButton()->isEnabled());
    click(fail->finishButton());
    MainQueue::drain();
    ASSERT_EQ(held.shown.dialog<PLCleanerRemoveFailView>(), fail) << "the clean stays open while its retry runs";
    EXPECT_TRUE(held.shown.page.model->isCleanOpen());

    // Refused again: the dialog says so, and Finish closes it now.
    held.answer(false);
    // After a refusal both buttons come back, and only then does Finish close the dialog and end
    // the clean.
    ASSERT_TRUE(MainQueue::runUntil([&] { return fail->finishButton()->isEnabled(); }));
    EXPECT_TRUE(fail->retryButton()->isEnabled());
    EXPECT_EQ(held.shown.dialog<PLCleanerRemoveFailView>(), fail);
    click(fail->finishButton());
    MainQueue::drain();
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_FALSE(held.shown.page.model->isCleanOpen());
}

// Should the clean end another way while its retry runs, the answer that comes later opens nothing
// and leaves the next scan's result alone.
TEST_F(PLCleanContentViewTest, ARetrysLateAnswerOpensNothingAfterTheCleanClosed) {
    sandboxed(true);
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "refused again");
        HeldRetry held;
        ASSERT_TRUE(held.start([&] { return cleanUntil<PLCleanerRemoveFailView>(held.shown); }));
        ShownPage& shown = held.shown;
        // The page's own close of the dialog, then a new scan.
        held.fail->confirmEvent();
        MainQueue::drain();
        ASSERT_FALSE(PLDialogBox::dialog().isUp());
        // Rescan, then a new result in group 2 holding a fresh file.
        click(shown.hub()->bottomView()->restartScannBtn());
        auto fresh = file("/l/fresh", 7);
        shown.scanToResult({{2, {fresh}}});

        // The late answer arrives after the clean has closed; four seconds of fake time then pass
        // for any delayed reaction.
        held.answer(removed);
        for (int i = 0; i < 40; ++i) {
            shown.clock.advanceSeconds(0.1);
            MainQueue::drain();
        }
        EXPECT_FALSE(PLDialogBox::dialog().isUp());
        EXPECT_FALSE(shown.page.model->isRetrying());
        // Even a "removed" answer must not mark the new scan's file or take it from its group.
        EXPECT_FALSE(fresh->isRemoved());
        EXPECT_EQ(shown.page.model->groupWithType(2)->files().size(), 1u);
    }
}

// The button that opened the sheet keeps no keyboard under it: Space and Tab stay in the sheet,
// Escape is its Cancel.
TEST_F(PLCleanContentViewTest, TheKeyboardStaysInTheConfirmSheet) {
    ShownPage shown;
    shown.scanToResult({{1, {file("/c/a", 5)}}});
    // An active window, so the key clicks reach the focus widget.
    QApplication::setActiveWindow(&shown.window);
    auto* cleanNow = shown.hub()->bottomView()->scanJunkBtn();
    // Focus sits on Clean Now as if clicked, so the test shows that opening the sheet takes the
    // keyboard away from it.
    cleanNow->setFocus(Qt::MouseFocusReason);
    click(cleanNow);
    MainQueue::drain();
    auto* confirm = shown.dialog<PLCleanerConfirmView>();
    ASSERT_TRUE(confirm);
    QWindow* keys = shown.window.windowHandle();
    ASSERT_NE(keys, nullptr);
    // Six Tabs, each of which must stay inside the confirm sheet.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(keys, Qt::Key_Tab);
        EXPECT_TRUE(confirm->isAncestorOf(QApplication::focusWidget())) << "tab " << i;
    }
    EXPECT_NE(QApplication::focusWidget(), shown.hub()->bottomView()->restartScannBtn());
    QTest::keyClick(keys, Qt::Key_Escape);
    MainQueue::drain();
    EXPECT_FALSE(PLDialogBox::dialog().isUp()) << "Escape is the sheet's Cancel";
    // Escape removed nothing, and the scanned file stays listed.
    EXPECT_TRUE(shown.page.remover->removed.empty());
    EXPECT_TRUE(shown.page.model->groupWithType(1)->files().size() == 1u);
}

TEST_F(PLCleanContentViewTest, NothingSelectedOpensNoDialog) {
    ShownPage shown;
    // The last argument gives an unselected file; the button is forced on so the click reaches its
    // handler anyway.
    shown.scanToResult({{1, {file("/c/a", 5, false)}}});
    shown.hub()->bottomView()->scanJunkBtn()->setEnabled(true);
    click(shown.hub()->bottomView()->scanJunkBtn());
    MainQueue::drain();
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
}

TEST_F(PLCleanContentViewTest, RescanBringsBackTheStartView) {
    ShownPage shown;
    shown.scanToResult({{1, {file("/c/a", 5)}}});
    click(shown.hub()->bottomView()->restartScannBtn());
    // Rescan returns to idle, brings back the start view and empties the groups; a second scan
    // then starts the task again.
    EXPECT_EQ(shown.page.model->status(), PLCleanerStatus::idle);
    EXPECT_FALSE(shown.hub()->hasSplitView());
    EXPECT_TRUE(shown.hub()->scannerView()->isVisible());
    EXPECT_EQ(shown.hub()->bottomView()->status(), PLCleanerStatus::idle);
    EXPECT_TRUE(shown.page.model->groupWithType(1)->files().empty());
    shown.scanToResult({{2, {file("/l/b", 5)}}});
    EXPECT_TRUE(shown.hub()->hasSplitView());
    EXPECT_EQ(shown.page.task->starts, 2);
}

TEST_F(PLCleanContentViewTest, ASuccessBeforeAnyCleanShowsNothing) {
    ShownPage shown;
    shown.scanToResult({{1, {file("/c/a", 5)}}});
    // A success report with no clean open shows no dialog.
    shown.hub()->taskRemoveSuccess(5);
    MainQueue::drain();
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
}

TEST_F(PLCleanContentViewTest, AReopenedPageShowsTheResultAtOnce) {
    ShownPage shown;
    shown.scanToResult({{1, {file("/c/a", 5)}}});
    // A second controller built on the already scanned model shows the split view and the scanned
    // bar right away.
    auto second = std::make_shared<PLCleanerPageViewController>(shown.page.model.get());
    second->view()->resize(900, 680);
    EXPECT_TRUE(second->contentView()->hasSplitView());
    EXPECT_EQ(second->contentView()->bottomView()->status(), PLCleanerStatus::scanned);
}

TEST_F(PLCleanContentViewTest, BothTablesCarryTheSameKeys) {
    const auto bundle = platform::Bundle::main();
    ASSERT_TRUE(bundle);
    // Reads CleanUp.json for a language from the bundle's resources. A parse failure is reported
    // with its path, and a top level that is not a dictionary gives an empty set.
    auto keysOf = [&](const std::string& language) {
        bool ok = false;
        const auto path = bundle->resourcePath() / "Localization" / language / "CleanUp.json";
        auto value = platform::Value::fromJson(kxptest::readFile(path), &ok);
        EXPECT_TRUE(ok) << path;
        std::set<std::string> keys;
        if (const auto* table = value.get<platform::Dict>())
            for (const auto& [key, text] : *table) keys.insert(key);
        return keys;
    };
    EXPECT_EQ(keysOf("en"), keysOf("zh-Hans"));
    // More than 30 keys, so two empty tables cannot pass the comparison.
    EXPECT_GT(keysOf("en").size(), 30u);

    ShownPage shown;
    EXPECT_EQ(shown.hub()->bottomView()->scanJunkBtn()->normalTitle(), QStringLiteral("Start scanning"));
    useLanguage("zh-Hans");
    // A controller built after the switch on the same model shows Chinese titles; calling view()
    // builds its widgets.
    PLCleanerPageViewController chinese(shown.page.model.get());
    chinese.view();
    EXPECT_EQ(chinese.contentView()->bottomView()->scanJunkBtn()->normalTitle(), QStringLiteral("开始扫描"));
    EXPECT_EQ(chinese.titleLabel()->text(), QStringLiteral("点击扫描，开启电脑焕新之旅"));
}

TEST_F(PLCleanContentViewTest, ShowingThePageInTheActiveApplicationSendsThePageShownEvent) {
    EventServer events;
    TlsTestServer& server = events.server;

    // Another window is activated first so the application is active; on platforms that report no
    // active state the test is skipped.
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) GTEST_SKIP() << "this platform keeps no active state";
    ShownPage shown;
    // Exactly one request, the page-shown event with status "2".
    ASSERT_TRUE(server.waitForRequests(1));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(kxptest::formFields(requests[0].query)["status"], "2");
}

TEST_F(PLCleanContentViewTest, TheStartViewShowsTheStillAnimationAndTheHintInsideThePanel) {
    ShownPage shown;
    PLScannView* start = shown.hub()->scannerView();
    ASSERT_TRUE(start->isVisible());
    // The whole window is grabbed as ARGB32; the ratio maps logical coordinates to device pixels.
    const QImage image = shown.window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = image.devicePixelRatio();
    const QRect panel(shown.hub()->mapTo(&shown.window, QPoint(0, 0)), shown.hub()->size());
    // The animation's still frame: its green strokes stand out of the dark panel.
    QWidget* animation = start->placeholdView();
    const QRect picture(animation->mapTo(&shown.window, QPoint(0, 0)), animation->size());
    EXPECT_TRUE(panel.contains(picture));
    int green = 0;
    // Pixels with green above 150 and red below 100 count as the animation's strokes; more than
    // 200 of them means the still frame was drawn.
    for (int y = picture.top(); y <= picture.bottom(); ++y)
        for (int x = picture.left(); x <= picture.right(); ++x) {
            const QColor c(image.pixel(QPointF(x * ratio, y * ratio).toPoint()));
            if (c.green() > 150 && c.red() < 100) ++green;
        }
    EXPECT_GT(green, 200);
    // The hint: light text on the panel, below the picture.
    QWidget* hint = start->tipsLabel();
    const QRect line(hint->mapTo(&shown.window, QPoint(0, 0)), hint->size());
    EXPECT_TRUE(panel.contains(line));
    // The hint lies wholly below the picture, and more than 30 pixels of gray above 140 mean its
    // letters were drawn.
    EXPECT_GT(line.top(), picture.bottom());
    int light = 0;
    for (int y = line.top(); y <= line.bottom(); ++y)
        for (int x = line.left(); x <= line.right(); ++x)
            if (qGray(image.pixel(QPointF(x * ratio, y * ratio).toPoint())) > 140) ++light;
    EXPECT_GT(light, 30) << "the hint's letters are drawn";
}
