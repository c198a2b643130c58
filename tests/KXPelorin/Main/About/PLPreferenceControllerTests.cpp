/*
 * Exercises the preference controller. Its window's size, check boxes and hint follow stored user
 * defaults and which site addresses are set in the environment. Clicks store a choice at once, but
 * events are posted only when a window closes, and only for a value that ended unlike its opening
 * state. SetUp sends posted events into events and login-item changes into loginCalls with
 * success, and TearDown clears both hooks; a test that needs the real login item clears the
 * handler itself. A language change is stored through Localize and reopens the window on the main
 * queue, and static show returns only after a close.
 */
#include "KXPelorin/Main/About/PLPreferenceController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KXPelorin/Main/Base/PLCompanionLoginItem.h"
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Utility/Localize.h"
#include "PLLib/Utility/PLAppHandleUtil.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "support/AppBundleFixture.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using U = UserDefaultsExtension;
using C = PLPreferenceController;

// Looks strings up in the current localization, so expectations follow whatever language is active
// when called.
QString text(const std::string& key) { return QString::fromStdString(NSStringExtension::localized(key)); }

// Renders the icon at the expected image's size and compares both in ARGB32, so a mere format
// difference does not fail; a null icon never matches.
bool shows(const QIcon& icon, const char* name) {
    const QImage expected = PLImage::named(name);
    return !icon.isNull() && icon.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32) ==
                                 expected.convertToFormat(QImage::Format_ARGB32);
}

// Finds windows by their localized title, which also catches windows the controller opens on its
// own, such as the one reopened after a language change.
std::vector<QWidget*> openPreferenceWindows() {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == text("pre.title")) out.push_back(w);
    return out;
}

class PLPreferenceControllerTest : public testing::Test {
protected:
    void SetUp() override {
        // Events are recorded in posting order. The lambda captures this, so TearDown must clear
        // the poster before the fixture goes away.
        C::setEventPosterForTesting([this](int e) { events.push_back(e); });
        // Replaces the login-item registration: it records the requested state and reports
        // success, so auto-start clicks succeed without touching the system.
        PLCompanionLoginItem::setHandlerForTesting(
            [this](bool on, const std::string&, const std::string&) {
                loginCalls.push_back(on);
                return true;
            });
    }
    void TearDown() override {
        C::setEventPosterForTesting(nullptr);
        PLCompanionLoginItem::setHandlerForTesting(nullptr);
    }

    std::vector<int> events;
    std::vector<bool> loginCalls;
};

}  // namespace

TEST_F(PLPreferenceControllerTest, ARegisteredLoginItemShowsTheStoredChoicesWithoutTheHint) {
    U::setHEIPStatus(true);
    U::setAutoLaunchAppStatus(true);
    U::setAutoStarted();
    // Both site variables are set before window() builds the window and unset after it, so the
    // size below includes the row of site tiles.
    setenv("KXP_SETTING_WEB_URL", "https://web.example", 1);
    setenv("KXP_SETTING_FORUM_URL", "https://forum.example", 1);
    C controller;
    QWidget* window = controller.window();
    // With both sites set and the hint hidden the window is 378x290; the next test, with neither
    // site and the hint shown, expects 424x230.
    EXPECT_EQ(window->size(), QSize(378, 290));
    unsetenv("KXP_SETTING_WEB_URL");
    unsetenv("KXP_SETTING_FORUM_URL");
    EXPECT_TRUE(shows(controller.selectBtn->icon(), "icon_common_checkbox_on"));
    EXPECT_TRUE(shows(controller.autoSelectBtn->icon(), "icon_common_checkbox_on"));
    EXPECT_TRUE(controller.autoSelectBtn->isEnabled());
    EXPECT_TRUE(controller.autoStartLab->isEnabled());
    EXPECT_TRUE(controller.systemSetingsView->isHidden());
    EXPECT_TRUE(controller.systemSettingLable->isHidden());
    // Only the alpha is compared: the label keeps an opacity of 0.88 while enabled.
    EXPECT_EQ(controller.autoStartLab->textColor().alphaF(), QColor::fromRgbF(1, 1, 1, 0.88f).alphaF());
    EXPECT_EQ(controller.languageSelectBtn->text(), text("system"));
}

TEST_F(PLPreferenceControllerTest, BeforeTheLoginItemWasRegisteredTheHintCarriesTheLink) {
    C controller;
    QWidget* window = controller.window();
    // No site is set here, so the row of their tiles is left out.
    EXPECT_EQ(window->size(), QSize(424, 290 - 60));
    // Nothing is stored in this test, so both boxes start unticked and the hint stays visible.
    EXPECT_TRUE(shows(controller.selectBtn->icon(), "icon_common_checkbox_off"));
    EXPECT_TRUE(shows(controller.autoSelectBtn->icon(), "icon_common_checkbox_off"));
    const QString hint = controller.systemSettingLable->text();
    EXPECT_FALSE(controller.systemSettingLable->isHidden());
    EXPECT_TRUE(hint.contains(text("pre.setting.go").toHtmlEscaped()));
    EXPECT_TRUE(hint.contains(text("pre.setting.setting").toHtmlEscaped()));
    EXPECT_TRUE(hint.contains(text("pre.setting.suffix").toHtmlEscaped()));
    // The hint must carry a link and the colour #0EC24B, besides the three localized pieces
    // checked above.
    EXPECT_TRUE(hint.contains("<a ") && hint.contains("#0EC24B"));
    EXPECT_TRUE(controller.systemSetingsView->isHidden());
}

TEST_F(PLPreferenceControllerTest, TheUserExperiencePlanIsStoredAtOnceAlsoForTheCompanionAndReportedOnClose) {
    struct Case {
        const char* name;
        bool before;
        int clicks;
        std::vector<int> reported;
    };
    // One click flips the stored value and posts 28 when turning it on or 29 when turning it off.
    // Two clicks come back to the start, so nothing is posted.
    for (const Case& c : {Case{"on", false, 1, {28}}, Case{"off", true, 1, {29}}, Case{"on and off", false, 2, {}}}) {
        SCOPED_TRACE(c.name);
        events.clear();
        U::setHEIPStatus(c.before);
        {
            C controller;
            controller.window()->show();
            for (int i = 0; i < c.clicks; ++i) controller.selectBtn->click();
            // Odd click counts flip the starting value and even ones keep it; for example
            // before=false with 1 click gives true.
            const bool now = c.clicks % 2 ? !c.before : c.before;
            EXPECT_EQ(U::getHEIPStatus(), now);
            // The value is read back from the shared suite after synchronize, so it must reach
            // that suite at click time, not only the standard defaults.
            auto suite = platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName());
            suite->synchronize();
            EXPECT_EQ(suite->boolForKey(PLMacroDefines::UserDefaultKey().UXPlan), now);
            EXPECT_TRUE(shows(controller.selectBtn->icon(), now ? "icon_common_checkbox_on" : "icon_common_checkbox_off"));
            // Nothing is posted while the window is still open.
            EXPECT_TRUE(events.empty());
            controller.window()->close();
        }
        // The controller has closed and been destroyed by now, so the closing report must already
        // be in events.
        EXPECT_EQ(events, c.reported);
    }
}

TEST_F(PLPreferenceControllerTest, SwitchingAutoStartChangesTheLoginItemAtOnceAndReportsOnClose) {
    C controller;
    controller.window()->show();
    controller.autoSelectBtn->click();
    // A single click asks the handler once, with true.
    EXPECT_EQ(loginCalls, std::vector<bool>{true});
    EXPECT_TRUE(U::getAutoLaunchAppStatus());
    EXPECT_TRUE(U::getManualAutoStartedStatus());
    // currentAutoLaunchAppStatus follows the click while autoLaunchAppStatus keeps the value from
    // opening; their difference is what closing reports.
    EXPECT_TRUE(controller.currentAutoLaunchAppStatus);
    EXPECT_FALSE(controller.autoLaunchAppStatus);
    EXPECT_TRUE(shows(controller.autoSelectBtn->icon(), "icon_common_checkbox_on"));
    // Closing prints the opening and current states on stdout, here "status:false true".
    testing::internal::CaptureStdout();
    controller.window()->close();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("status:false true\n"), std::string::npos);
    // Turning auto-start on from off posts 30 when the window closes.
    EXPECT_EQ(events, std::vector<int>{30});
}

TEST_F(PLPreferenceControllerTest, SwitchingAutoStartOffAndBackReportsNothing) {
    U::setAutoLaunchAppStatus(true);
    U::setAutoStarted();
    C controller;
    controller.window()->show();
    controller.autoSelectBtn->click();
    controller.autoSelectBtn->click();
    // Each click reaches the handler, first false then true; the value ends where it began, so
    // closing posts nothing.
    EXPECT_EQ(loginCalls, (std::vector<bool>{false, true}));
    controller.window()->close();
    EXPECT_TRUE(events.empty());
}

TEST_F(PLPreferenceControllerTest, AFailedLoginItemChangeStoresNothingAndTheBoxGoesBack) {
    // Root can write into a read-only folder, so the failure could not be provoked.
    if (kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root may write into a read-only folder";
    // With the handler cleared, the controller writes the real autostart entry, which the
    // read-only folder below makes fail.
    PLCompanionLoginItem::setHandlerForTesting(nullptr);  // the real autostart entry
    struct Case {
        const char* name;
        bool before;  // the stored choice, and whether the entry exists
        const char* logged;
    };
    for (const Case& c : {Case{"on", false, "not registered"}, Case{"off", true, "not removed"}}) {
        SCOPED_TRACE(c.name);
        events.clear();
        U::setAutoLaunchAppStatus(c.before);
        platform::UserDefaults::standard()->remove(PLMacroDefines::UserDefaultKey().ManualAutoLaunch);
        // Gets the entry path, with the entry already there when before is true.
        const fs::path entry = kxptest::companionAutostartEntry(c.before);
        {
            // The lock lasts to the end of the block, so it covers both the click and the close.
            kxptest::ReadOnlyFolder locked(entry.parent_path());
            C controller;
            controller.window()->show();
            controller.autoSelectBtn->click();
            // After the failure, the stored choice, the manual flag, the controller state, the box
            // icon and whether the entry exists all keep their values from before the click.
            EXPECT_EQ(U::getAutoLaunchAppStatus(), c.before);
            EXPECT_FALSE(U::getManualAutoStartedStatus());
            EXPECT_EQ(controller.currentAutoLaunchAppStatus, c.before);
            EXPECT_TRUE(shows(controller.autoSelectBtn->icon(),
                              c.before ? "icon_common_checkbox_on" : "icon_common_checkbox_off"));
            EXPECT_EQ(fs::exists(entry), c.before);
            controller.window()->close();
        }
        EXPECT_TRUE(events.empty()) << "nothing changed, nothing to report";
        // The failure is logged exactly once, as "not registered" when turning on or "not removed"
        // when turning off.
        EXPECT_EQ(kxptest::occurrences(kxptest::mainLogText(), c.logged), 1u);
    }
}

TEST_F(PLPreferenceControllerTest, LinksWithoutAHostOpenNothingButAreReported) {
    C controller;
    controller.window()->show();
    // No site variable is set here, so no opener runs, yet 32 and 33 are still posted at click
    // time rather than at close.
    controller.clickFeedBack();
    controller.clickBBS();
    EXPECT_EQ(events, (std::vector<int>{32, 33}));
}

TEST_F(PLPreferenceControllerTest, LinksOpenTheirPagesUnderTheConfiguredHosts) {
    namespace fs = std::filesystem;
    // The fake opener and its output file live beside the test home.
    const fs::path tmp = kxptest::TestEnvironment::current().home().parent_path();
    const fs::path bin = tmp / "bin", opened = tmp / "opened";
    // Each page is opened by a process of its own: the fake opener appends, the test waits for both.
    kxptest::FixtureTree(bin).file("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.string() + "'\n",
                                   fs::perms::owner_all);
    // The fake folder comes first on PATH, so xdg-open resolves to the script.
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    // The web address ends with a slash and the forum one does not; each expected address has
    // exactly one slash before the page, so both forms join the same way.
    setenv("KXP_SETTING_WEB_URL", "https://web.example/", 1);
    setenv("KXP_SETTING_FORUM_URL", "https://forum.example", 1);
    C controller;
    controller.window()->show();
    controller.clickFeedBack();
    // The file can exist before its line is complete, so the main queue is turned until a newline
    // is in it.
    ASSERT_TRUE(kxptest::waitForFile(opened));
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return kxptest::readFile(opened).find('\n') != std::string::npos; }));
    EXPECT_EQ(kxptest::readFile(opened), "https://web.example/mac/feedback.html\n");
    // Removed so the second wait sees only the forum address.
    fs::remove(opened);
    controller.clickBBS();
    ASSERT_TRUE(kxptest::waitForFile(opened));
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return kxptest::readFile(opened).find('\n') != std::string::npos; }));
    EXPECT_EQ(kxptest::readFile(opened), "https://forum.example/forum-140-1.html\n");
    // Both clicks are posted in click order, even though each opened a page.
    EXPECT_EQ(events, (std::vector<int>{32, 33}));
}

TEST_F(PLPreferenceControllerTest, TilesOfUnsetSitesAreLeftOutAndTheOtherFillsTheRow) {
    const fs::path tmp = kxptest::TestEnvironment::current().home().parent_path();
    // This opener exits at once, so clicks on tiles open nothing.
    kxptest::FixtureTree(tmp / "bin").file("xdg-open", "#!/bin/sh\nexit 0\n", fs::perms::owner_all);
    setenv("PATH", ((tmp / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    // Set in the first case, where both tiles show, and used as the reference by the later cases,
    // so the case order matters.
    int fullHeight = 0;
    struct Case {
        bool web, forum;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        const std::string name = std::string(c.web ? "feedback" : "-") + "/" + (c.forum ? "forum" : "-");
        if (c.web) setenv("KXP_SETTING_WEB_URL", "https://web.example", 1);
        else unsetenv("KXP_SETTING_WEB_URL");
        if (c.forum) setenv("KXP_SETTING_FORUM_URL", "https://forum.example", 1);
        else unsetenv("KXP_SETTING_FORUM_URL");
        events.clear();
        C controller;
        QWidget* window = controller.window();
        window->show();
        EXPECT_EQ(controller.feedbackView->isVisible(), c.web) << name;
        EXPECT_EQ(controller.bbsView->isVisible(), c.forum) << name;
        // For example a fullHeight of 290 means 290 with one or two tiles and 230 with none.
        if (c.web && c.forum) fullHeight = window->height();
        // Without either tile their row goes; with one, the window keeps its height.
        EXPECT_EQ(window->height(), c.web || c.forum ? fullHeight : fullHeight - 60) << name;
        for (QWidget* tile : {controller.feedbackView.data(), controller.bbsView.data()}) {
            if (!tile->isVisible()) continue;
            // Each visible tile must keep 20 px from the left and right edges and end inside the
            // window's height.
            const QRect frame(tile->mapTo(window, QPoint(0, 0)), tile->size());
            EXPECT_GE(frame.left(), 20) << name;
            EXPECT_LE(frame.right(), window->width() - 20) << name;
            EXPECT_LE(frame.bottom(), window->height()) << name;
        }
        // A click in the middle of the row lands on the single tile; with two, on neither.
        const QPoint middle(window->width() / 2,
                            controller.languageView->mapTo(window, QPoint(0, 0)).y() + 56 + 20);
        // With no child at that point the click goes to the window itself.
        QWidget* under = window->childAt(middle) ? window->childAt(middle) : window;
        // Taken at the middle of the width, 76 px below the language row's top.
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window, middle));
        // One tile fills the row and takes the click, posting 32 for the web tile or 33 for the
        // forum tile; with two tiles or none the middle hits no tile and nothing is posted.
        const std::vector<int> expected = c.web == c.forum ? std::vector<int>{} : std::vector<int>{c.web ? 32 : 33};
        EXPECT_EQ(events, expected) << name;
    }
    unsetenv("KXP_SETTING_WEB_URL");
    unsetenv("KXP_SETTING_FORUM_URL");
}

TEST_F(PLPreferenceControllerTest, TheLanguageMenuMarksTheStoredChoice) {
    {
        C controller;
        // The menu lists system, zh-Hans and en in that order, and with nothing stored the system
        // entry is checked.
        const auto items = controller.languageMenu()->actions();
        ASSERT_EQ(items.size(), 3);
        EXPECT_EQ(items[0]->text(), text("system"));
        EXPECT_EQ(items[1]->text(), text("zh-Hans"));
        EXPECT_EQ(items[2]->text(), text("en"));
        EXPECT_TRUE(items[0]->isChecked());
        EXPECT_FALSE(items[1]->isChecked() || items[2]->isChecked());
    }
    // The stored language is read when the next controller builds its window, so window() comes
    // before the menu is read.
    Localize::setCurrentLanguage("en");
    C controller;
    controller.window();
    const auto items = controller.languageMenu()->actions();
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[2]->isChecked());
    EXPECT_EQ(controller.languageSelectBtn->text(), text("en"));
}

TEST_F(PLPreferenceControllerTest, ChoosingTheMarkedLanguageChangesNothing) {
    C controller;
    controller.window()->show();
    // Triggering the entry that is already checked keeps the window open and stores nothing.
    controller.languageMenu()->actions()[0]->trigger();
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_FALSE(Localize::currentLanguage());
    EXPECT_TRUE(controller.languageMenu()->actions()[0]->isChecked());
}

TEST_F(PLPreferenceControllerTest, ChoosingAnotherLanguageReopensTheWindowInIt) {
    auto controller = std::make_unique<C>();
    controller->window()->show();
    // The auto-start click gives the first window a change to report as the language change closes
    // it.
    controller->autoSelectBtn->click();
    // Choosing en stores it and hides this window.
    controller->languageMenu()->actions()[2]->trigger();
    EXPECT_EQ(Localize::currentLanguage(), std::optional<std::string>("en"));
    EXPECT_FALSE(controller->window()->isVisible());
    // The first window reports its change as it closes.
    EXPECT_EQ(events, std::vector<int>{30});
    // The first controller is destroyed before the reopened window is looked at.
    controller.reset();

    QString reopenedLanguage;
    bool seen = false;
    // Runs once the main queue turns: it finds the reopened window by title, keeps the text of its
    // last tool button and closes it.
    platform::dispatch::mainQueue()->async([&] {
        const auto windows = openPreferenceWindows();
        seen = windows.size() == 1;
        if (seen) {
            for (QToolButton* b : windows[0]->findChildren<QToolButton*>()) reopenedLanguage = b->text();
        }
        C::close();
    });
    // Turns the main queue until the block has seen the window and no window is left.
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return openPreferenceWindows().empty() && seen; }));
    EXPECT_TRUE(seen);
    EXPECT_EQ(reopenedLanguage, text("en"));
    EXPECT_TRUE(openPreferenceWindows().empty());
    // The new window started from the stored values and changed nothing.
    EXPECT_EQ(events, std::vector<int>{30});
}

TEST_F(PLPreferenceControllerTest, ShowWaitsUntilTheWindowIsClosed) {
    bool wasOpen = false;
    platform::dispatch::mainQueue()->async([&] {
        wasOpen = openPreferenceWindows().size() == 1;
        C::close();
    });
    // The block was queued before show, so it runs while show waits and finds exactly one window
    // open; once close runs, show returns.
    C::show();
    EXPECT_TRUE(wasOpen);
    EXPECT_TRUE(openPreferenceWindows().empty());
}

TEST_F(PLPreferenceControllerTest, CloseClosesEveryOpenWindowAndEachReports) {
    // Only the first window changes a value, so closing both posts a single 28.
    C first, second;
    first.window()->show();
    second.window()->show();
    first.selectBtn->click();
    C::close();
    EXPECT_FALSE(first.window()->isVisible());
    EXPECT_FALSE(second.window()->isVisible());
    EXPECT_EQ(events, std::vector<int>{28});
    // With no window open, close posts nothing more.
    C::close();  // nothing open: nothing happens
    EXPECT_EQ(events, std::vector<int>{28});
}

TEST_F(PLPreferenceControllerTest, MarkingALanguageShowsItWithoutStoringIt) {
    C controller;
    controller.window();
    const struct {
        C::LanguageType type;
        int marked;
    } cases[] = {{C::LanguageType::en, 2}, {C::LanguageType::zh_Hans, 1}, {C::LanguageType::followingSystem, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marked);
        // Marking moves the check and the button text only; the last check shows that no language
        // gets stored.
        controller.menuSetSelectedLanguageType(c.type);
        const auto items = controller.languageMenu()->actions();
        for (int i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->isChecked(), i == c.marked) << i;
        EXPECT_EQ(controller.languageSelectBtn->text(), items[c.marked]->text());
    }
    EXPECT_FALSE(Localize::currentLanguage()) << "nothing stored";
}

TEST_F(PLPreferenceControllerTest, ChangingTheLanguageStoresItAndReopensTheWindow) {
    auto controller = std::make_unique<C>();
    controller->window()->show();
    // Stores en, marks it in the menu and closes the window, which reopens on the main queue.
    controller->changeLanguageType(C::LanguageType::en);
    EXPECT_EQ(Localize::currentLanguage(), std::optional<std::string>("en"));
    EXPECT_TRUE(controller->languageMenu()->actions()[2]->isChecked());
    EXPECT_FALSE(controller->languageMenu()->actions()[0]->isChecked());
    EXPECT_FALSE(controller->window()->isVisible());
    controller.reset();
    bool reopened = false;
    platform::dispatch::mainQueue()->async([&] {
        reopened = openPreferenceWindows().size() == 1;
        C::close();
    });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return reopened && openPreferenceWindows().empty(); }));
    // Following the system stores the system's language.
    C again;
    // Following the system stores the default language rather than clearing the stored value.
    again.changeLanguageType(C::LanguageType::followingSystem);
    EXPECT_EQ(Localize::currentLanguage(), std::optional<std::string>(Localize::defaultLanguage()));
    // This call also reopens a window, so a queued close ends it; the result of runUntil is not
    // checked.
    platform::dispatch::mainQueue()->async([] { C::close(); });
    kxptest::MainQueue::runUntil([] { return openPreferenceWindows().empty(); });
}

TEST_F(PLPreferenceControllerTest, RelaunchingAsksTheApplicationToEnd) {
    std::vector<bool> ended;
    // The terminate handler receives the sender flag; relaunchApp must call it exactly once, with
    // true.
    PLAppHandleUtil::setTerminateHandler([&](bool sender) { ended.push_back(sender); });
    C controller;
    controller.relaunchApp();
    PLAppHandleUtil::setTerminateHandler(nullptr);
    EXPECT_EQ(ended, std::vector<bool>{true});
}
