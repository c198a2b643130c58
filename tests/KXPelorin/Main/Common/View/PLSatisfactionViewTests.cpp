/*
 * Drives PLSatisfactionView and PLEvaluateDialogView through a shown 1000 by 700 main window, a
 * cloud configuration held in memory, stored user defaults and a fake clock. useFeedback replaces
 * the whole configuration map with one main config carrying the feedback entry. showNow calls
 * showIfDue and drains the main queue before prompt() looks for the view inside the shared popup.
 * TearDown destroys the popup, dismisses any dialog, empties the configuration and drains the
 * queue. Outcomes are read from the popup, the date and answered keys, log text, and a marker file
 * written by a fake opener.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfig.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLEvaluateDialogView.h"
#include "KXPelorin/Main/Common/View/PLPopupWinC.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/View/PLSatisfactionView.h"
#include "KXPelorin/Utils/Extension/DateExtension.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/UserDefaults.h"
#include "support/AppBundleFixture.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::TestEnvironment;
using kxptest::mainLogText;
using kxptest::readFile;

namespace {

// Format in which the closing date is stored and compared.
constexpr const char* kDateFormat = "yyyy-MM-dd HH:mm:ss";
// Log text that shows the complaint path tried to open a feedback page with no forum address set.
constexpr const char* kFeedbackNotOpened = "Feedback page not opened: FORUM_URL is not set";

std::shared_ptr<platform::UserDefaults> defaults() { return platform::UserDefaults::standard(); }
// Texts as the user's language shows them.
QString shown(const char* key) { return QString::fromStdString(NSStringExtension::localized(key)); }

// Keys for the last close and for whether an answer was given; the tests read and write them
// directly.
const std::string& dateKey() { return PLMacroDefines::UserDefaultKey().GoToAppStoreEvalueteDate; }
const std::string& answeredKey() { return PLMacroDefines::UserDefaultKey().AppStoreEvalueted; }

class PLSatisfactionViewTest : public testing::Test {
protected:
    void SetUp() override {
        window.resize(1000, 700);
        window.show();
        MainWindowRegistry::setMainWindow(&window);
    }
    void TearDown() override {
        PLPopupWinC::destroy();
        PLDialogBox::dismiss();
        PLCloudConfig::sharedInstance().setConfigMap({});
        kxptest::MainQueue::drain();
    }

    // interval is in minutes. The default 10080 (seven days) is what the close-button test waits
    // out as 10079 plus 1 minutes.
    static void useFeedback(bool enable, std::int64_t type = 0, std::string desc = {}, std::int64_t interval = 10080) {
        PLBasePopConfig feedback;
        feedback.setEnable(enable);
        feedback.setLeftBtnType(type);
        feedback.setLeftBtnDesc(std::move(desc));
        feedback.setPopInterval(interval);
        auto config = std::make_shared<PLMainConfig>();
        config->setFeedback(feedback);
        PLCloudConfig::sharedInstance().setConfigMap(
            {{PLCloudConfig::ConfigType::main, std::shared_ptr<const PLMainConfig>(config)}});
    }

    // Turns the fake clock's time into the seconds-since-1970 form platform::Date holds.
    platform::Date now() const {
        return platform::Date{std::chrono::duration<double>(clock.now().time_since_epoch()).count()};
    }
    // Writes a closing date the given number of minutes before the fake clock's now, formatted
    // with kDateFormat.
    void storeClosedMinutesAgo(double minutes) {
        const platform::Date when{now().secondsSince1970 - minutes * 60};
        defaults()->set(dateKey(), platform::Value(DateExtension::pl_dateString(when, kDateFormat)));
    }

    // The prompt in the popup, when one is up.
    static PLSatisfactionView* prompt() {
        // A missing or hidden popup counts as no prompt.
        QWidget* popup = PLPopupWinC::shared()->window();
        if (!popup || !popup->isVisible()) return nullptr;
        return popup->findChild<PLSatisfactionView*>();
    }
    static PLSatisfactionView* showNow() {
        PLSatisfactionView::showIfDue();
        kxptest::MainQueue::drain();
        return prompt();
    }

    kxptest::FakeClock clock;
    QWidget window;
};

}  // namespace

// Waits with runUntil rather than a single drain. The prompt must be 340 by 140 and sit 16 points
// from the main window's right and bottom edges, within 2.
TEST_F(PLSatisfactionViewTest, ShowAsksForTheConfigurationThenShowsThePromptAtTheLowerRight) {
    useFeedback(true);
    PLSatisfactionView::show();
    ASSERT_TRUE(kxptest::MainQueue::runUntil([] { return prompt() != nullptr; }));

    PLSatisfactionView* view = prompt();
    EXPECT_EQ(view->size(), QSize(340, 140));
    EXPECT_EQ(view->titleLabel()->text(), shown("Are you satisfied with this feature?"));
    EXPECT_EQ(view->subtitleLabel()->text(), shown("We want to hear your valuable opinions"));
    EXPECT_EQ(view->rightButton()->normalTitle(), shown("满意"));
    EXPECT_EQ(view->ridiculeButton()->normalTitle(), shown("不满意"));
    const QRect onScreen(view->mapToGlobal(QPoint(0, 0)), view->size());
    const QRect main(window.mapToGlobal(QPoint(0, 0)), window.size());
    EXPECT_NEAR(main.right() - onScreen.right(), 16, 2);
    EXPECT_NEAR(main.bottom() - onScreen.bottom(), 16, 2);
}

// Neither a missing configuration nor a disabled entry shows a prompt, and neither one stores a
// closing date.
TEST_F(PLSatisfactionViewTest, NothingShowsWithoutAConfigurationOrWhenFeedbackIsOff) {
    EXPECT_EQ(showNow(), nullptr) << "no configuration in memory";
    useFeedback(false);
    EXPECT_EQ(showNow(), nullptr) << "feedback entry not enabled";
    EXPECT_FALSE(defaults()->contains(dateKey()));
}

// Without a main window, no popup window is created and neither key is written.
TEST_F(PLSatisfactionViewTest, WithoutAMainWindowNothingShowsAndNothingIsStored) {
    MainWindowRegistry::setMainWindow(nullptr);
    useFeedback(true);
    EXPECT_EQ(showNow(), nullptr);
    EXPECT_EQ(PLPopupWinC::shared()->window(), nullptr);
    EXPECT_FALSE(defaults()->contains(dateKey()));
    EXPECT_FALSE(defaults()->contains(answeredKey()));
}

// Per the rows: with no stored date the prompt shows even when answered; a date at least one
// interval old shows unless answered; one minute short hides it; interval 0 shows it right after a
// close.
TEST_F(PLSatisfactionViewTest, StoredStateDecidesWhetherThePromptComesBack) {
    const struct {
        const char* what;
        std::int64_t interval;
        double closedMinutesAgo;  // negative: never closed
        bool answered;
        bool shows;
    } cases[] = {
        {"never closed, even when answered", 10080, -1, true, true},
        {"closed exactly an interval ago", 10080, 10080, false, true},
        {"closed a minute short of the interval", 10080, 10079, false, false},
        {"closed long ago but answered", 10080, 20000, true, false},
        {"interval 0 right after a close", 0, 0, false, true},
    };
    useFeedback(true);
    for (const auto& c : cases) {
        defaults()->remove(dateKey());
        defaults()->set(answeredKey(), platform::Value(c.answered));
        // A negative closedMinutesAgo means no date is written for the row.
        if (c.closedMinutesAgo >= 0) storeClosedMinutesAgo(c.closedMinutesAgo);
        useFeedback(true, 0, {}, c.interval);
        EXPECT_EQ(showNow() != nullptr, c.shows) << c.what;
        // Closes the popup between rows, so the next showNow starts with nothing visible.
        PLPopupWinC::destroy();
        kxptest::MainQueue::drain();
    }
}

// A stored date that does not parse with kDateFormat is treated as absent, so the prompt shows.
TEST_F(PLSatisfactionViewTest, UnreadableStoredDateCountsAsNeverClosed) {
    defaults()->set(dateKey(), platform::Value("edited by hand"));
    useFeedback(true);
    EXPECT_NE(showNow(), nullptr);
}

// Only type 1 with exactly "我要吐槽" both titles the left button with that text and opens the
// feedback page. Type 0 with a non-empty description uses it as the title unless it is that same
// text. Every other row falls back to "不满意". Any click stores the answered flag and a date and
// closes the prompt.
TEST_F(PLSatisfactionViewTest, LeftButtonTitleAndFeedbackPageFollowTheConfiguration) {
    const struct {
        std::int64_t type;
        const char* desc;
        const char* titleKey;  // looked up, as the button shows it
        bool opensFeedback;
    } cases[] = {
        {1, "我要吐槽", "我要吐槽", true},
        {1, "Something else", "不满意", false},
        {0, "Custom words", "Custom words", false},
        {0, "", "不满意", false},
        {0, "我要吐槽", "不满意", false},
        {2, "我要吐槽", "不满意", false},
    };
    for (const auto& c : cases) {
        defaults()->remove(dateKey());
        defaults()->remove(answeredKey());
        useFeedback(true, c.type, c.desc);
        PLSatisfactionView* view = showNow();
        ASSERT_NE(view, nullptr) << c.desc;
        EXPECT_EQ(view->ridiculeButton()->normalTitle(), shown(c.titleKey)) << c.type << c.desc;
        EXPECT_EQ(view->ridiculeButton()->hlightTitle(), shown(c.titleKey)) << c.type << c.desc;

        // Only log text written after this point is searched, so an earlier row cannot satisfy the
        // check.
        const std::size_t before = mainLogText().size();
        view->ridiculeButton()->click();
        kxptest::MainQueue::drain();
        const bool askedForFeedback = mainLogText().substr(before).find(kFeedbackNotOpened) != std::string::npos;
        EXPECT_EQ(askedForFeedback, c.opensFeedback) << c.type << c.desc;
        EXPECT_TRUE(defaults()->boolForKey(answeredKey()));
        EXPECT_TRUE(defaults()->contains(dateKey()));
        EXPECT_EQ(prompt(), nullptr) << "the prompt closes";
        PLPopupWinC::destroy();
        kxptest::MainQueue::drain();
    }
}

// With a forum setting in the environment, the complaint click hands the forum address plus a
// feedback page path to the fake opener, which records it in the marker file.
TEST_F(PLSatisfactionViewTest, ComplaintButtonOpensTheFeedbackPage) {
    const fs::path marker = kxptest::installFakeXdgOpen();
    setenv("KXP_SETTING_FORUM_URL", "https://127.0.0.1:9/", 1);
    useFeedback(true, 1, "我要吐槽");
    PLSatisfactionView* view = showNow();
    ASSERT_NE(view, nullptr);
    view->ridiculeButton()->click();
    ASSERT_TRUE(kxptest::waitForFile(marker));
    EXPECT_EQ(readFile(marker), "https://127.0.0.1:9/mac/feedback.html\n");
}

// Closing without an answer stores the current time and leaves answered false. The fake clock then
// shows the prompt staying away for 10079 minutes and returning at 10080.
TEST_F(PLSatisfactionViewTest, CloseButtonRemembersTheMomentWithoutAnAnswer) {
    useFeedback(true);
    PLSatisfactionView* view = showNow();
    ASSERT_NE(view, nullptr);
    view->closeButton()->click();
    kxptest::MainQueue::drain();

    EXPECT_EQ(prompt(), nullptr);
    EXPECT_FALSE(defaults()->boolForKey(answeredKey()));
    EXPECT_EQ(defaults()->stringForKey(dateKey()), DateExtension::pl_dateString(now(), kDateFormat));

    clock.setWallTime(clock.now() + std::chrono::minutes(10079));
    EXPECT_EQ(showNow(), nullptr) << "resting";
    clock.setWallTime(clock.now() + std::chrono::minutes(1));
    EXPECT_NE(showNow(), nullptr) << "back after the interval";
}

// Without APP_SANDBOX_CONTAINER_ID, the satisfied answer stores the answer and closes the prompt
// without opening any dialog.
TEST_F(PLSatisfactionViewTest, SatisfiedAnswerInTheWebsiteEditionOnlyClosesThePrompt) {
    unsetenv("APP_SANDBOX_CONTAINER_ID");
    useFeedback(true);
    PLSatisfactionView* view = showNow();
    ASSERT_NE(view, nullptr);
    view->rightButton()->click();
    kxptest::MainQueue::drain();

    EXPECT_EQ(prompt(), nullptr);
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_TRUE(defaults()->boolForKey(answeredKey()));
    EXPECT_EQ(showNow(), nullptr) << "an answered prompt does not come back";
}

// With the variable set, the same answer brings up a 440 by 300 invitation inside the main window,
// and the answer is still stored.
TEST_F(PLSatisfactionViewTest, SatisfiedAnswerInTheSandboxInvitesAReview) {
    setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane", 1);
    useFeedback(true);
    PLSatisfactionView* view = showNow();
    ASSERT_NE(view, nullptr);
    view->rightButton()->click();
    kxptest::MainQueue::drain();

    ASSERT_TRUE(PLDialogBox::dialog().isUp());
    auto* invitation = window.findChild<PLEvaluateDialogView*>();
    ASSERT_NE(invitation, nullptr);
    EXPECT_TRUE(invitation->isVisible());
    EXPECT_EQ(invitation->size(), QSize(440, 300));
    EXPECT_EQ(invitation->titleLabel()->text(), shown("Thank you for your review"));
    EXPECT_EQ(invitation->reviewButton()->normalTitle(), shown("Go to App Store to rate"));
    EXPECT_EQ(invitation->cancelButton()->normalTitle(), shown("Cancel"));
    EXPECT_TRUE(defaults()->boolForKey(answeredKey()));
}

// clearCache removes both keys rather than writing false or empty values.
TEST_F(PLSatisfactionViewTest, ClearCacheForgetsTheAnswerAndTheDate) {
    defaults()->set(answeredKey(), platform::Value(true));
    storeClosedMinutesAgo(1);
    PLSatisfactionView::clearCache();
    EXPECT_FALSE(defaults()->contains(answeredKey()));
    EXPECT_FALSE(defaults()->contains(dateKey()));
}

// True when the first time is at or after the second, equality included.
TEST(PLSatisfactionView, CompareTimeOfSizeIsLaterOrEqual) {
    EXPECT_TRUE(PLSatisfactionView::compareTimeOfSize({100}, {100}));
    EXPECT_TRUE(PLSatisfactionView::compareTimeOfSize({101}, {100}));
    EXPECT_FALSE(PLSatisfactionView::compareTimeOfSize({99}, {100}));
}

// The review button dismisses the dialog and hands the fake opener an address built from the store
// URL and app id settings.
TEST_F(PLSatisfactionViewTest, ReviewButtonOpensTheStorePageAndDismisses) {
    const fs::path marker = kxptest::installFakeXdgOpen();
    setenv("KXP_SETTING_STORE_URL", "https://127.0.0.1:9", 1);
    setenv("KXP_SETTING_STORE_APP_ID", "123456", 1);
    PLEvaluateDialogView::show();
    kxptest::MainQueue::drain();
    auto* invitation = window.findChild<PLEvaluateDialogView*>();
    ASSERT_NE(invitation, nullptr);

    invitation->reviewButton()->click();
    kxptest::MainQueue::drain();
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    ASSERT_TRUE(kxptest::waitForFile(marker));
    EXPECT_EQ(readFile(marker), "https://127.0.0.1:9/app/id123456?action=write-review\n");
}

// With no store URL, the review click logs instead of opening anything and still dismisses.
// Showing the dialog again and cancelling dismisses it as well.
TEST_F(PLSatisfactionViewTest, ReviewWithoutAStoreAddressOpensNothingAndCancelDismisses) {
    unsetenv("KXP_SETTING_STORE_URL");
    PLEvaluateDialogView::show();
    kxptest::MainQueue::drain();
    auto* invitation = window.findChild<PLEvaluateDialogView*>();
    ASSERT_NE(invitation, nullptr);
    invitation->reviewButton()->click();
    EXPECT_NE(mainLogText().find("Review page not opened: STORE_URL is not set"), std::string::npos);
    EXPECT_FALSE(PLDialogBox::dialog().isUp());

    PLEvaluateDialogView::show();
    kxptest::MainQueue::drain();
    invitation = window.findChild<PLEvaluateDialogView*>();
    ASSERT_NE(invitation, nullptr);
    invitation->cancelButton()->click();
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
}
