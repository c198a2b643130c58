#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../Flatpak/FakeFlatpak.h"
#include "../UninstallFixtures.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstallation.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakUninstaller.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLFlatpakUninstallStep.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

using kxptest::FakeElevator;
using kxptest::FakeFlatpakProgram;

namespace {

std::vector<std::shared_ptr<const PLFlatpakApp>> userApps(const std::vector<std::string>& ids) {
    std::vector<std::shared_ptr<const PLFlatpakApp>> apps;
    for (const auto& id : ids)
        for (const auto& each : PLFlatpakInstallation::installations()[0].applications())
            if (each->identifier() == id) apps.push_back(each);
    EXPECT_EQ(apps.size(), ids.size());
    return apps;
}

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
    EXPECT_FALSE(run.done) << "the uninstall does not run inside the call";
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&run] { return run.done; }));
    EXPECT_EQ(run.thread, std::this_thread::get_id());
    ASSERT_EQ(run.outcomes.size(), 2u);
    EXPECT_EQ(run.outcomes[0], std::nullopt);
    EXPECT_EQ(run.outcomes[1], std::nullopt);
    EXPECT_EQ(flatpak.calls().size(), 3u) << "one branch of the first, two of the second";
}

TEST(PLFlatpakUninstallStep, AFailedUninstallComesBackWithFlatpaksMessage) {
    kxptest::useLayout("linux");
    kxptest::installFlatpakFixtures();
    FakeFlatpakProgram flatpak;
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
