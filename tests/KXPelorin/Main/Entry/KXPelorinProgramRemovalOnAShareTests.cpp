#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "KXPelorin/Main/Entry/PickedShareSteps.h"
#include "KXPelorin/Main/Entry/ProgramFixtures.h"
#include "Platform/UserDefaults.h"
#include "support/AppBundleFixture.h"
#include "support/FixtureTree.h"
#include "support/StalledShare.h"

using testing::HasSubstr;

using namespace programtest;

namespace {

// The state letter of /proc/<pid>/stat, 0 when there is no such process.
char stateOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

pid_t parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

bool runs(pid_t pid) {
    const char state = stateOf(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

// The script helper the program `parent` started, 0 while there is none.
pid_t helperOf(pid_t parent) {
    const fs::path helper = TestEnvironment::bundleDir() / "KXPelorin.app/Contents/Helpers/kxp-script-helper";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        std::error_code linkError;
        if (parentOf(pid) == parent && fs::read_symlink(entry.path() / "exe", linkError) == helper) return pid;
    }
    return 0;
}

}  // namespace

// An application of the user's keeps its cache on another machine's share (the cache folder is
// mounted from it), whose server stops answering while the script helper removes that cache with
// the application. SIGTERM begins the exit, which waits for the removal; a second SIGTERM ends the
// program within the hang bound, without signalling the helper: once the share answers again, the
// helper completes the removal alone. The log names what was under way.
TEST_F(KXPelorinProgramOnAShareAsRoot, ASecondSigtermEndsItWhileARemovalWaitsOnAStalledShareAndTheHelperFinishesIt) {
    const fs::path home = TestEnvironment::current().home();
    const fs::path own = TestEnvironment::current().root() / "share";
    const fs::path bundle = kxptest::makeAppBundle(home / "Applications", "Bulky", "com.example.bulky", {});
    kxptest::FixtureTree source(own / "source");
    // Enough files that the removal is still under way when the share stops answering.
    for (int folder = 0; folder < 40; ++folder) {
        const fs::path files = source.root() / "com.example.bulky" / ("r" + std::to_string(folder));
        fs::create_directories(files);
        for (int file = 0; file < 250; ++file) std::ofstream(files / ("f" + std::to_string(file)));
    }
    kxptest::StalledShare share(source.root(), own / "scratch", home / ".cache");
    if (!share.mounted()) GTEST_SKIP() << share.why();
    const fs::path cache = share.target() / "com.example.bulky";
    auto defaults = platform::UserDefaults::standard();
    defaults->set("PrivacyStatus", true);  // the program opens on its pages
    defaults->set("AutoLaunchApp", true);  // a quit asks nothing
    kxptest::BundledProgram::allowTimedExit();

    Program program;
    std::string window;
    ASSERT_NO_FATAL_FAILURE(showPage(display, 214, 3, window));  // "Uninstaller"
    ASSERT_NO_FATAL_FAILURE(uninstallTheOnlyApplication([&](int x, int y) { press(window, x, y); }));

    // Longer than the test waits for the program's end: a program that waits for it fails.
    share.stall(kxptest::BundledProgram::stallLimit);
    pid_t helper = 0;
    ASSERT_TRUE(MainQueue::runUntil([&] { return (helper = helperOf(program.pid())) != 0; }, kRealLimit))
        << "the script helper never started\n"
        << programLog();
    ASSERT_TRUE(share.waitUntilWaitedOn()) << "the removal never reached the share\n" << programLog();

    // The exit begins, and waits for the removal.
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    ASSERT_TRUE(logged("application will terminate")) << programLog();
    const auto ended = program.endBySignal(SIGTERM);
    EXPECT_TRUE(ended.has_value()) << "the second SIGTERM did not end the program\n" << programLog();
    if (!ended) {
        ::kill(program.pid(), SIGKILL);
        program.finish();
    } else {
        std::fprintf(stderr, "the program ended %lld ms after the second SIGTERM\n",
                     static_cast<long long>(ended->count()));
    }
    EXPECT_TRUE(runs(helper)) << "the helper did not outlive the program";
    EXPECT_FALSE(share.releasedByBound());
    const std::string log = programLog();
    EXPECT_THAT(log, HasSubstr("exit: waiting for the removal under way: "));
    EXPECT_THAT(log, HasSubstr("kxp-script-helper remove_files (process " + std::to_string(helper) + ")"));
    EXPECT_THAT(log, HasSubstr("exit: ending without the removal still under way (another termination signal (15))"));
    EXPECT_THAT(log, testing::Not(HasSubstr("held in the file system")));

    // The share answers again: the helper, whose answer meets a closed pipe, completes the removal.
    share.release();
    const auto released = std::chrono::steady_clock::now();
    EXPECT_TRUE(MainQueue::runUntil([&] { return !runs(helper); }, kRealLimit)) << "the helper never ended";
    std::fprintf(stderr, "the helper ended %lld ms after the share answered again\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - released)
                                            .count()));
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache, ec))) << "the removal did not complete";
    EXPECT_FALSE(fs::exists(fs::symlink_status(bundle, ec)));
}
