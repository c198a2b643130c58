/*
 * Tests PLFlatpakUninstaller: refs of the user installation are removed by running the flatpak
 * program, once per ref and in order, and refs of the system installation go through the
 * elevator's "flatpak-uninstall" verb. FakeFlatpakProgram records each run of the program and can
 * be made to fail, and FakeElevator records each request and answers with the outcome set on it.
 * The helper's output gives one line per ref, "ok" or "failed: …" or "refused: …", and each
 * application's outcome is read from its line. Further tests check the log's start and outcome
 * lines, and that no removal begins once the exit has stopped waiting for removals.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../UninstallFixtures.h"
#include "FakeFlatpak.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstallation.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakUninstaller.h"
#include "Platform/Dispatch.h"
#include "Platform/ExitHolds.h"
#include "Platform/Settings.h"
#include "support/ExitOnAThread.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::FakeElevator;
using kxptest::FakeFlatpakProgram;
using testing::ElementsAre;

namespace {

// Index 0 is the user installation and 1 the system one; a missing identifier fails the test and
// gives null.
std::shared_ptr<PLFlatpakApp> app(std::size_t installation, const std::string& id) {
    for (const auto& each : PLFlatpakInstallation::installations()[installation].applications())
        if (each->identifier() == id) return each;
    ADD_FAILURE() << "no " << id;
    return nullptr;
}

}  // namespace

TEST(PLFlatpakUninstaller, UserInstallationRunsTheSettingsProgramForEveryBranch) {
    kxptest::useLayout("linux");
    kxptest::installFlatpakFixtures();
    FakeFlatpakProgram flatpak;
    auto elevator = std::make_shared<FakeElevator>();
    PLFlatpakUninstaller uninstaller(elevator);
    const auto branches = app(0, "org.kxp.Branches");
    ASSERT_TRUE(branches);
    // nullopt means the removal succeeded.
    EXPECT_EQ(uninstaller.uninstall(*branches), std::nullopt);
    const std::string program = flatpak.program().string();
    // One run per branch, stable before beta, each non-interactive and limited to the user
    // installation.
    EXPECT_THAT(flatpak.calls(),
                ElementsAre(std::vector<std::string>{program, "uninstall", "--noninteractive", "--user",
                                                     "app/org.kxp.Branches/x86_64/stable"},
                            std::vector<std::string>{program, "uninstall", "--noninteractive", "--user",
                                                     "app/org.kxp.Branches/x86_64/beta"}));
    // A user installation never needs elevation.
    EXPECT_TRUE(elevator->calls.empty());
}

TEST(PLFlatpakUninstaller, UserFailureCarriesFlatpaksMessageAndStopsThere) {
    kxptest::useLayout("linux");
    kxptest::installFlatpakFixtures();
    FakeFlatpakProgram flatpak;
    // Every run of the program now exits with status 1 and prints this message.
    flatpak.fail(1, "error: org.kxp.Branches/x86_64/stable is needed by something");
    PLFlatpakUninstaller uninstaller(std::make_shared<FakeElevator>());
    const auto error = uninstaller.uninstall(*app(0, "org.kxp.Branches"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, PLFlatpakUninstaller::kErrorDomain);
    EXPECT_EQ(error->code, 1);
    EXPECT_EQ(error->message, "error: org.kxp.Branches/x86_64/stable is needed by something");
    // The first failure stops the run: beta is never tried.
    EXPECT_EQ(flatpak.calls().size(), 1u);
}

TEST(PLFlatpakUninstaller, MissingProgramIsAFailureNotASuccess) {
    // The setting's default, read before the environment changes it.
    EXPECT_EQ(platform::Settings::string("FLATPAK_PROGRAM"), "/usr/bin/flatpak");
    kxptest::useLayout("linux");
    kxptest::installFlatpakFixtures();
    // A KXP_SETTING_ variable overrides the setting of that name.
    setenv("KXP_SETTING_FLATPAK_PROGRAM", "/nonexistent/flatpak", 1);
    PLFlatpakUninstaller uninstaller(std::make_shared<FakeElevator>());
    // A program that cannot be run gives an error rather than nothing.
    EXPECT_TRUE(uninstaller.uninstall(*app(0, "org.kxp.Hello")).has_value());
}

TEST(PLFlatpakUninstaller, SystemInstallationGoesThroughTheHelperVerb) {
    kxptest::useLayout("linux");
    kxptest::installFlatpakFixtures();
    FakeFlatpakProgram flatpak;
    // Each case pairs the helper's exit status and output with the expected message and code. "ok"
    // is a success, 126 without output means the authorisation was refused, the "failed: " and
    // "refused: " prefixes are dropped from the message, and 127 without a line gives a message
    // naming the status.
    struct Case {
        int status;
        std::string output;
        std::optional<std::string> message;
        std::int64_t code;
    } cases[] = {
        {0, "ok\n", std::nullopt, 0},
        {126, "", "The authorisation was refused.", 126},
        {1, "failed: error: app/org.kxp.System/x86_64/stable not installed\n",
         "error: app/org.kxp.System/x86_64/stable not installed", 1},
        {1, "refused: not an application reference\n", "not an application reference", 1},
        {127, "", "the privileged helper ended with status 127", 127},
    };
    for (const auto& c : cases) {
        auto elevator = std::make_shared<FakeElevator>();
        elevator->outcome = platform::Elevator::Outcome{c.status, c.output};
        PLFlatpakUninstaller uninstaller(elevator);
        const auto error = uninstaller.uninstall(*app(1, "org.kxp.System"));
        // Whatever the outcome, the elevator gets exactly one request with the ref.
        EXPECT_THAT(elevator->calls,
                    ElementsAre(std::vector<std::string>{"flatpak-uninstall", "app/org.kxp.System/x86_64/stable"}));
        EXPECT_EQ(error ? std::optional<std::string>(error->message) : std::nullopt, c.message) << c.status;
        if (error) {
            EXPECT_EQ(error->code, c.code);
        }
    }
    auto unavailable = std::make_shared<FakeElevator>();
    // The elevator cannot elevate at all: its own message comes back.
    unavailable->failure = platform::Error{platform::kElevatorErrorDomain, 1, platform::kElevationUnavailable};
    const auto error = PLFlatpakUninstaller(unavailable).uninstall(*app(1, "org.kxp.System"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, platform::kElevationUnavailable);
    // No case falls back to running flatpak directly.
    EXPECT_TRUE(flatpak.calls().empty());
}

TEST(PLFlatpakUninstaller, EverySystemReferenceOfARunGoesInOneRequestWithItsOwnResult) {
    kxptest::useLayout("linux");
    kxptest::installFlatpakFixtures();
    FakeFlatpakProgram flatpak;
    auto elevator = std::make_shared<FakeElevator>();
    // Status 1 with one line per system ref: System's "ok", then Hello's failure.
    elevator->outcome = platform::Elevator::Outcome{1, "ok\nfailed: error: org.kxp.Hello is running\n"};
    PLFlatpakUninstaller uninstaller(elevator);
    const std::vector<std::shared_ptr<const PLFlatpakApp>> apps{app(1, "org.kxp.System"), app(1, "org.kxp.Hello"),
                                                                app(0, "org.kxp.Bundled")};
    // One outcome per application, in the order given.
    const auto outcomes = uninstaller.uninstall(apps);
    // One request, so one password prompt, for both system applications.
    EXPECT_THAT(elevator->calls, ElementsAre(std::vector<std::string>{"flatpak-uninstall", "app/org.kxp.System/x86_64/stable",
                                                                      "app/org.kxp.Hello/x86_64/stable"}));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_FALSE(outcomes[0]);
    ASSERT_TRUE(outcomes[1]);
    EXPECT_EQ(outcomes[1]->message, "error: org.kxp.Hello is running");
    // Bundled is in the user installation: it goes to the flatpak program, hence the one call.
    EXPECT_FALSE(outcomes[2]) << "the user's installation goes its own way";
    EXPECT_EQ(flatpak.calls().size(), 1u);

    // A refused prompt fails every system application of the run, and still asks once.
    auto refused = std::make_shared<FakeElevator>();
    // The elevator answers with the dismissed status, so that status becomes every outcome's code.
    refused->outcome = platform::Elevator::Outcome{PLFlatpakUninstaller::kDismissed, ""};
    const auto dismissed = PLFlatpakUninstaller(refused).uninstall(
        std::vector<std::shared_ptr<const PLFlatpakApp>>{app(1, "org.kxp.System"), app(1, "org.kxp.Hello")});
    EXPECT_EQ(refused->calls.size(), 1u);
    for (const auto& outcome : dismissed) {
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->code, PLFlatpakUninstaller::kDismissed);
    }
    // An answer that does not give a line per reference fails them all.
    auto garbled = std::make_shared<FakeElevator>();
    // One line for two refs fails both, even with status 0.
    garbled->outcome = platform::Elevator::Outcome{0, "ok\n"};
    for (const auto& outcome : PLFlatpakUninstaller(garbled).uninstall(
             std::vector<std::shared_ptr<const PLFlatpakApp>>{app(1, "org.kxp.System"), app(1, "org.kxp.Hello")}))
        EXPECT_TRUE(outcome);
}

namespace {

// What the log gained since `before` (its length then).
std::string loggedSince(std::size_t before) {
    // The log only grows, so a log no longer than before gives nothing.
    const std::string log = kxptest::mainLogText();
    return log.size() > before ? log.substr(before) : std::string();
}

// Where `line` stands in `log`; npos when it is not there.
std::size_t lineAt(const std::string& log, const std::string& line) { return log.find(line + "\n"); }

}  // namespace

// Each reference's removal logs its start and then its outcome, a success as well as a failure;
// a reference that never started logs neither.
TEST(PLFlatpakUninstaller, EachReferenceLogsItsStartThenItsOutcome) {
    kxptest::useLayout("linux");
    kxptest::installFlatpakFixtures();
    FakeFlatpakProgram flatpak;
    const std::string stable = "app/org.kxp.Branches/x86_64/stable", beta = "app/org.kxp.Branches/x86_64/beta";
    const std::string system = "app/org.kxp.System/x86_64/stable", hello = "app/org.kxp.Hello/x86_64/stable";
    const std::string refused = "error: " + stable + " is needed by something";
    struct Row {
        const char* what;
        std::vector<std::shared_ptr<const PLFlatpakApp>> apps;
        bool userFails;
        // In order: each line follows the one before it.
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    const std::vector<Row> rows{
        {"the user's, both branches removed", {app(0, "org.kxp.Branches")}, false,
         {"🚀 flatpak uninstall " + stable + " (user)", "👌 flatpak uninstall " + stable + " done",
          "🚀 flatpak uninstall " + beta + " (user)", "👌 flatpak uninstall " + beta + " done"},
         {"🔺"}},
        {"the user's, the first branch refused", {app(0, "org.kxp.Branches")}, true,
         {"🚀 flatpak uninstall " + stable + " (user)", "🔺 flatpak uninstall " + stable + " failed: " + refused},
         {"👌", beta}},
        {"the system's, one removed and one refused", {app(1, "org.kxp.System"), app(1, "org.kxp.Hello")}, false,
         {"🚀 flatpak uninstall " + system + " (system)", "🚀 flatpak uninstall " + hello + " (system)",
          "👌 flatpak uninstall " + system + " done",
          "🔺 flatpak uninstall " + hello + " failed: error: org.kxp.Hello is running"},
         {"👌 flatpak uninstall " + hello}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Set only from the second row on; the third row's applications are system ones and do not
        // run the program.
        if (row.userFails) flatpak.fail(1, refused);
        auto elevator = std::make_shared<FakeElevator>();
        // Every row gets the same helper answer; only the system row uses it.
        elevator->outcome = platform::Elevator::Outcome{1, "ok\nfailed: error: org.kxp.Hello is running\n"};
        // The log's length now, so only this row's lines are checked.
        const std::size_t before = kxptest::mainLogText().size();
        PLFlatpakUninstaller(elevator).uninstall(row.apps);
        const std::string log = loggedSince(before);
        std::size_t last = 0;
        for (const std::string& line : row.lines) {
            // Matching with the newline keeps a line from matching only the start of a longer one.
            const std::size_t at = lineAt(log, line);
            ASSERT_NE(at, std::string::npos) << line << "\n" << log;
            // Each line must come at or after the one before, so a start precedes its outcome.
            EXPECT_GE(at, last) << line << "\n" << log;
            last = at;
        }
        // For the refused first branch, beta never appears and nothing succeeds.
        for (const std::string& text : row.absent) EXPECT_EQ(log.find(text), std::string::npos) << text << "\n" << log;
    }
}

namespace {

// In a death test's child: a user's removal asked for once the exit has stopped waiting for
// removals. 0 when it neither began nor was logged as begun.
[[noreturn]] void removalOnceTheExitStoppedWaiting() {
    kxptest::exitWhenHung();
    // The child sets up its own test environment before using fixtures.
    kxptest::TestEnvironment::current().setUp();
    kxptest::useLayout("linux");
    kxptest::installFlatpakFixtures();
    FakeFlatpakProgram flatpak;
    const auto branches = app(0, "org.kxp.Branches");
    if (!branches) std::_Exit(4);
    // From here the exit no longer waits for removals.
    platform::dispatch::closeExitHolds(std::chrono::seconds(60));
    // Shared with the detached thread, which outlives this frame, so it can publish its thread id.
    auto asking = std::make_shared<std::atomic<pid_t>>(0);
    std::thread([asking, branches] {
        *asking = ::gettid();
        PLFlatpakUninstaller(std::make_shared<FakeElevator>()).uninstall(*branches);
        // Reached only if the removal returned, which the test counts as a failure.
        std::_Exit(5);  // the removal ran
    }).detach();
    // Waits until the thread has its id set and is blocked on a futex, i.e. the removal is held
    // back; otherwise exit 6.
    if (!kxptest::spinUntil([&] { return *asking != 0 && kxptest::waitsOnAFutex(*asking); })) std::_Exit(6);
    const std::string log = kxptest::mainLogText();
    // A start line in the log means the removal was logged as begun: exit 7.
    if (log.find("flatpak uninstall") != std::string::npos) {
        std::fprintf(stderr, "logged:\n%s", log.c_str());
        std::_Exit(7);
    }
    // Without static destruction: the removal's thread waits for ever.
    std::_Exit(flatpak.calls().empty() ? 0 : 8);
}

}  // namespace

// Once the exit has stopped waiting for removals, a removal asked for never begins, and so is never
// logged as begun: the exit's hold comes before the start's line. One process: the exit happens once.
TEST(PLFlatpakUninstallerDeathTest, NoRemovalIsLoggedAsBegunOnceTheExitStoppedWaiting) {
    // The threadsafe style runs the test anew in a fresh child process, so the exit happens only
    // there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Every other exit code names the check that failed.
    EXPECT_EXIT(removalOnceTheExitStoppedWaiting(), testing::ExitedWithCode(0), "");
}
