/*
 * Drives the quit-time question dialog through its buttons and checks what each answer writes.
 * Each answer can change the companion login item and the stored auto-started and auto-launch
 * flags, and each calls clExit exactly once. The fixture swaps login item registration for a
 * recorder that notes every call and reports success, and it creates the controller with its view
 * requested. The loop in the first test rebuilds the controller for each case, so every answer
 * starts fresh. One test drops the recorder to work on the real autostart entry in a read-only
 * folder; others check texts, button colours, painted backgrounds, and that clExit may release the
 * controller.
 */
#include "KXPelorin/Main/Base/PLQuitAppShowController.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/Main/Base/PLCompanionLoginItem.h"
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using U = UserDefaultsExtension;

// One call to the login item handler: whether to register, the identifier passed, and the
// notification name.
struct LoginCall {
    bool on;
    std::string identifier;
    std::string notifyName;
};

class PLQuitAppShowControllerTest : public testing::Test {
protected:
    void SetUp() override {
        // Registered before the controller is created, so any login item change it makes lands in
        // calls; returning true makes every change succeed.
        PLCompanionLoginItem::setHandlerForTesting([this](bool on, const std::string& id, const std::string& name) {
            calls.push_back({on, id, name});
            return true;
        });
        controller = std::make_shared<PLQuitAppShowController>();
        controller->view();
        // clExit only counts, so tests can check it stays 0 without an answer and reaches exactly
        // 1 with one.
        controller->clExit = [this] { ++exits; };
    }
    // Clears the handler so nothing later reaches the recorder, which captures this fixture.
    void TearDown() override { PLCompanionLoginItem::setHandlerForTesting(nullptr); }

    std::shared_ptr<PLQuitAppShowController> controller;
    std::vector<LoginCall> calls;
    int exits = 0;
};

// The four ways to answer the dialog; the two exit variants differ only in whether the checkbox
// was clicked first.
enum class Answer { sure, cancel, exitTicked, exitUnticked };

// exitTicked clicks the checkbox once, turning it on from its default off state, before clickExit;
// exitUnticked calls clickExit with the box still off. Exit goes through clickExit because the
// exit button is hidden.
void give(PLQuitAppShowController& controller, Answer answer) {
    switch (answer) {
        case Answer::sure: controller.sureBtn()->click(); break;
        case Answer::cancel: controller.cancelBtn()->click(); break;
        case Answer::exitTicked:
            controller.autoSelectBtn()->click();
            controller.clickExit();
            break;
        case Answer::exitUnticked: controller.clickExit(); break;
    }
}

// Renders the icon at the named image's size and compares it with that image, both converted to
// ARGB32 so a pixel-format difference alone does not fail the match; a null icon never matches.
bool sameImage(const QIcon& icon, const char* name) {
    const QImage expected = PLImage::named(name);
    return !icon.isNull() && icon.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32) ==
                                 expected.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST_F(PLQuitAppShowControllerTest, EveryAnswerSetsTheLoginItemAndTheStoredChoiceThenQuits) {
    struct Case {
        const char* name;
        Answer answer;
        std::optional<bool> loginItem;  // nothing: the login item is left alone
        bool autoStarted;
        bool autoLaunch;
    };
    // Each row gives the expected login item call (on for sure and for a ticked exit, off for
    // cancel, none for an unticked exit), then the stored AutoStarted and auto-launch values;
    // cancel still stores AutoStarted as true while auto-launch is false.
    const std::vector<Case> cases = {
        {"sure", Answer::sure, true, true, true},
        {"cancel", Answer::cancel, false, true, false},
        {"exit with the box ticked", Answer::exitTicked, true, true, true},
        {"exit with the box unticked", Answer::exitUnticked, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = platform::UserDefaults::standard();
        // AutoStarted is removed, so each case starts with that key unset.
        defaults->remove(PLMacroDefines::UserDefaultKey().AutoStarted);
        // The opposite of what the answer stores, so that every write shows.
        U::setAutoLaunchAppStatus(!c.autoLaunch);
        // The fixture's controller is replaced for each case, so no case answers a dialog that was
        // already answered.
        calls.clear();
        exits = 0;
        controller = std::make_shared<PLQuitAppShowController>();
        controller->view();
        controller->clExit = [this] { ++exits; };
        give(*controller, c.answer);
        if (c.loginItem) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].on, *c.loginItem);
            EXPECT_EQ(calls[0].identifier, PLMacroDefines::trayBundleIdentifer());
            EXPECT_EQ(calls[0].notifyName, PLMacroDefines::IPCKey().QuitTray());
        } else {
            EXPECT_TRUE(calls.empty());
        }
        EXPECT_EQ(U::getAutoStartedStatus(), c.autoStarted);
        EXPECT_EQ(U::getAutoLaunchAppStatus(), c.autoLaunch);
        // Every answer, cancel included, ends in exactly one clExit call.
        EXPECT_EQ(exits, 1);
    }
}

TEST_F(PLQuitAppShowControllerTest, AnAnswerWhoseLoginItemFailsStoresNothingAndStillQuits) {
    // Skipped as root, because the failure depends on a read-only folder refusing writes.
    if (kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root may write into a read-only folder";
    // With no handler the controller works on the real autostart entry, so the failure comes from
    // the file system.
    PLCompanionLoginItem::setHandlerForTesting(nullptr);  // the real autostart entry
    struct Case {
        const char* name;
        Answer answer;
        bool entryExists;
    };
    // entryExists sets up what each answer has to change: sure and a ticked exit must create the
    // entry, and cancel must remove an existing one. Each change fails because the folder is
    // locked.
    for (const Case& c : {Case{"sure", Answer::sure, false}, Case{"cancel", Answer::cancel, true},
                          Case{"exit with the box ticked", Answer::exitTicked, false}}) {
        SCOPED_TRACE(c.name);
        platform::UserDefaults::standard()->remove(PLMacroDefines::UserDefaultKey().AutoStarted);
        U::setAutoLaunchAppStatus(false);
        const fs::path entry = kxptest::companionAutostartEntry(c.entryExists);
        exits = 0;
        {
            // The folder stays read-only only until locked leaves scope at the end of this block,
            // so the checks below run on the unlocked folder.
            kxptest::ReadOnlyFolder locked(entry.parent_path());
            controller = std::make_shared<PLQuitAppShowController>();
            controller->view();
            controller->clExit = [this] { ++exits; };
            give(*controller, c.answer);
            EXPECT_FALSE(controller->autoStartStatus()) << "the box goes back";
            EXPECT_TRUE(sameImage(controller->autoSelectBtn()->icon(), "icon_common_checkbox_off"));
        }
        // A failed login item change stores neither flag: AutoStarted stays unset and auto-launch
        // stays false.
        EXPECT_FALSE(platform::UserDefaults::standard()->contains(PLMacroDefines::UserDefaultKey().AutoStarted));
        EXPECT_FALSE(U::getAutoLaunchAppStatus()) << "a later quit still asks";
        EXPECT_EQ(fs::exists(entry), c.entryExists);
        EXPECT_EQ(exits, 1);
    }
    // Two failed registrations (sure and ticked exit) and one failed removal (cancel) must each
    // appear in the log.
    const std::string log = kxptest::mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "not registered"), 2u) << log;
    EXPECT_EQ(kxptest::occurrences(log, "not removed"), 1u) << log;
}

// Clicking the checkbox only flips autoStartStatus and its icon; no login item call, clExit call
// or stored key follows until an answer is given.
TEST_F(PLQuitAppShowControllerTest, TogglingTheBoxStoresNothing) {
    EXPECT_FALSE(controller->autoStartStatus());
    EXPECT_TRUE(sameImage(controller->autoSelectBtn()->icon(), "icon_common_checkbox_off"));
    controller->autoSelectBtn()->click();
    EXPECT_TRUE(controller->autoStartStatus());
    EXPECT_TRUE(sameImage(controller->autoSelectBtn()->icon(), "icon_common_checkbox_on"));
    controller->autoSelectBtn()->click();
    EXPECT_FALSE(controller->autoStartStatus());
    EXPECT_TRUE(sameImage(controller->autoSelectBtn()->icon(), "icon_common_checkbox_off"));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(exits, 0);
    const auto& keys = PLMacroDefines::UserDefaultKey();
    auto defaults = platform::UserDefaults::standard();
    EXPECT_FALSE(defaults->contains(keys.AutoLaunchTrayApp));
    EXPECT_FALSE(defaults->contains(keys.AutoStarted));
}

// The title is the localized loginItem format filled with the localized product name; the exit
// button is hidden, and neither visible button takes keyboard focus.
TEST_F(PLQuitAppShowControllerTest, ShowsTheQuestionWithTheProductNameAndOnlyTheTwoAnswers) {
    const std::string product = NSStringExtension::localized("CFBundleDisplayName_M", "InfoPlist");
    EXPECT_EQ(controller->titleLabel()->text().toStdString(),
              StringExtension::localizedFormat("loginItem", {PLFormatArgument(product)}, "PLQuitAppShowController"));
    EXPECT_TRUE(controller->titleLabel()->text().contains(QString::fromStdString(product)));
    EXPECT_TRUE(controller->exitBtn()->isHidden());
    EXPECT_FALSE(controller->sureBtn()->isHidden());
    EXPECT_FALSE(controller->cancelBtn()->isHidden());
    EXPECT_FALSE(controller->sureBtn()->text().isEmpty());
    EXPECT_FALSE(controller->cancelBtn()->text().isEmpty());
    EXPECT_EQ(controller->sureBtn()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(controller->cancelBtn()->focusPolicy(), Qt::NoFocus);
}

TEST_F(PLQuitAppShowControllerTest, ButtonsWearTheirColours) {
    using B = PLPrimaryButton::Background;
    const QColor border = PLColor::pl_color("#1D2B40");
    struct Case {
        const char* name;
        PLPrimaryButton* button;
        const char* normal;
        const char* disabled;
        const char* hover;
    };
    // Each case lists a button's normal, disabled and hover backgrounds; every button also shares
    // radius 8, border width 1 and one border colour in all states.
    for (const Case& c : {Case{"exit", controller->exitBtn(), "#3B5470", "#476380", "#6886A1"},
                          Case{"cancel", controller->cancelBtn(), "#476380", "#1D2B40", "#6886A1"},
                          Case{"sure", controller->sureBtn(), "#00B743", "#1D2B40", "#00DA4A"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.button->normalBackgrond(), B(PLColor::pl_color(c.normal)));
        EXPECT_EQ(c.button->disableBackground(), B(PLColor::pl_color(c.disabled)));
        EXPECT_EQ(c.button->hlightBackgrond(), B(PLColor::pl_color(c.hover)));
        EXPECT_EQ(c.button->cornerRadius(), 8);
        EXPECT_EQ(c.button->borderWidth(), 1);
        EXPECT_EQ(c.button->borderNormalColor(), border);
        EXPECT_EQ(c.button->borderHlightColor(), border);
        EXPECT_EQ(c.button->borderDisableColor(), border);
    }
}

TEST_F(PLQuitAppShowControllerTest, PanelsShowTheirBackgrounds) {
    QWidget* view = controller->view();
    view->show();
    const QImage image = view->grab().toImage();
    // Samples a point 16 pixels down at the horizontal middle of the content panel, mapped into
    // the grabbed view's coordinates.
    const QPoint panel = controller->contentView()->mapTo(view, QPoint(controller->contentView()->width() / 2, 16));
    EXPECT_EQ(image.pixelColor(panel), PLColor::pl_color("0x2D3A53"));
    QWidget* option = controller->startupBackgroudView();
    // Samples a point 6 pixels in from the option view's right edge, at half its height.
    const QPoint inside = option->mapTo(view, QPoint(option->width() - 6, option->height() / 2));
    EXPECT_EQ(image.pixelColor(inside), PLColor::pl_color("0x3B5470"));
}

TEST_F(PLQuitAppShowControllerTest, AnAnswerMayReleaseTheControllerInsideClExit) {
    std::weak_ptr<PLQuitAppShowController> watched = controller;
    controller->clExit = [this] {
        ++exits;
        // The temporary from watched.lock() keeps the controller alive until the end of that
        // statement, so it is destroyed right after clickSureBtn returns, and the weak pointer
        // then expires.
        controller.reset();
    };
    watched.lock()->clickSureBtn();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(watched.expired());
}
