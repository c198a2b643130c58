/*
 * Checks that PLFlatpakUninstallStep returns at once, uninstalls on another thread and calls its
 * completion on the main thread, which the test drives through MainQueue. The completion gets one
 * outcome per application, in input order: nullopt on success, Flatpak's message on failure. The
 * fake Flatpak program and fake elevator stand in for real uninstalls. The last test checks that
 * only the running instances of the uninstalled copy receive SIGTERM.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../Flatpak/FakeFlatpak.h"
#include "../Flatpak/FakeSandbox.h"
#include "../UninstallFixtures.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstallation.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakUninstaller.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLFlatpakUninstallStep.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

using kxptest::FakeElevator;
using kxptest::FakeFlatpakProgram;

namespace {

// Picks applications from the first installation in the order of the given identifiers; the count
// check flags any identifier that the fixtures lack.
std::vector<std::shared_ptr<const PLFlatpakApp>> userApps(const std::vector<std::string>& ids) {
    std::vector<std::shared_ptr<const PLFlatpakApp>> apps;
    for (const auto& id : ids)
        for (const auto& each : PLFlatpakInstallation::installations()[0].applications())
            if (each->identifier() == id) apps.push_back(each);
    EXPECT_EQ(apps.size(), ids.size());
    return apps;
}

// Filled by the completion; thread records where it ran, to compare with the main thread.
struct StepRun {
    bool done = false;
    std::thread::id thread;
    PLFlatpakUninstallStep::Outcomes outcomes;
};

}  // namespace

TEST(PLFlatpakUninstallStep, UninstallsOffTheMainThreadAndAnswersOnItOneOutcomePerApplication) {
    kxptest::useLayout("linux");
    kxptest::installFlatpakFixtures();
    FakeFlatpakProgram flatpak;
    PLFlatpakUninstallStep step(std::make_shared<PLFlatpakUninstaller>(std::make_shared<FakeElevator>()));
    StepRun run;
    step.run(userApps({"org.kxp.Hello", "org.kxp.Branches"}), [&run](PLFlatpakUninstallStep::Outcomes outcomes) {
        run.done = true;
        run.thread = std::this_thread::get_id();
        run.outcomes = std::move(outcomes);
    });
    // run must only queue the work; a completion already called here would mean it ran
    // synchronously.
    EXPECT_FALSE(run.done) << "the uninstall does not run inside the call";
    // Runs the main queue until the completion has set done, and fails the test if that never
    // happens.
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&run] { return run.done; }));
    EXPECT_EQ(run.thread, std::this_thread::get_id());
    ASSERT_EQ(run.outcomes.size(), 2u);
    EXPECT_EQ(run.outcomes[0], std::nullopt);
    EXPECT_EQ(run.outcomes[1], std::nullopt);
    // Three Flatpak calls are expected: the first application has one branch and the second has
    // two.
    EXPECT_EQ(flatpak.calls().size(), 3u) << "one branch of the first, two of the second";
}

TEST(PLFlatpakUninstallStep, AFailedUninstallComesBackWithFlatpaksMessage) {
    kxptest::useLayout("linux");
    kxptest::installFlatpakFixtures();
    FakeFlatpakProgram flatpak;
    // The failure's text must come back unchanged as the outcome's message.
    flatpak.fail(1, "error: org.kxp.Hello is in use");
    PLFlatpakUninstallStep step(std::make_shared<PLFlatpakUninstaller>(std::make_shared<FakeElevator>()));
    StepRun run;
    step.run(userApps({"org.kxp.Hello"}), [&run](PLFlatpakUninstallStep::Outcomes outcomes) {
        run.done = true;
        run.outcomes = std::move(outcomes);
    });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&run] { return run.done; }));
    ASSERT_EQ(run.outcomes.size(), 1u);
    ASSERT_TRUE(run.outcomes[0]);
    EXPECT_EQ(run.outcomes[0]->message, "error: org.kxp.Hello is in use");
}

// One row may hold the user's and the system's copy of an application. When only the user's copy
// goes, only its running instances are asked to quit: the system's copy stays installed and its
// instance keeps running (a SIGTERM would end it without a chance to save).
TEST(PLFlatpakUninstallStep, OnlyInstancesOfTheCopyThatWentAreAskedToQuit) {
    kxptest::useLayout("linux");
    kxptest::installFlatpakFixtures();
    FakeFlatpakProgram flatpak;
    auto elevator = std::make_shared<FakeElevator>();
    // Every elevated run fails with status 1. Below, the first copy's outcome succeeds and the
    // second copy's fails.
    elevator->outcome = platform::Elevator::Outcome{1, "failed: error: org.kxp.Hello is running\n"};
    const auto& installations = PLFlatpakInstallation::installations();
    ASSERT_EQ(installations.size(), 2u);
    std::vector<std::shared_ptr<const PLFlatpakApp>> apps = userApps({"org.kxp.Hello"});
    for (const auto& each : installations[1].applications())
        if (each->identifier() == "org.kxp.Hello") apps.push_back(each);
    ASSERT_EQ(apps.size(), 2u);
    // Programs sandboxed in our PID namespace: each instance's child-pid is the program itself.
    kxptest::FakeSandbox fromUser(false, {}), fromSystem(false, {});
    ASSERT_GT(fromUser.init(), 0);
    ASSERT_GT(fromSystem.init(), 0);
    // Each instance carries its copy's installation folder, which is what ties a running instance
    // to one copy.
    auto userInstance =
        kxptest::makeFlatpakInstance("1", "org.kxp.Hello", fromUser.init(), true, apps[0]->installationFolder());
    auto systemInstance =
        kxptest::makeFlatpakInstance("2", "org.kxp.Hello", fromSystem.init(), true, apps[1]->installationFolder());

    PLFlatpakUninstallStep step(std::make_shared<PLFlatpakUninstaller>(elevator));
    StepRun run;
    step.run(apps, [&run](PLFlatpakUninstallStep::Outcomes outcomes) {
        run.done = true;
        run.outcomes = std::move(outcomes);
    });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&run] { return run.done; }));
    ASSERT_EQ(run.outcomes.size(), 2u);
    EXPECT_EQ(run.outcomes[0], std::nullopt);
    ASSERT_TRUE(run.outcomes[1]);
    // The first copy's instance received SIGTERM; 0 for the second means it got no signal at all.
    EXPECT_EQ(fromUser.initEndingSignal(), SIGTERM);
    EXPECT_EQ(fromSystem.initEndingSignal(), 0) << "the system copy's instance was signalled";
}
