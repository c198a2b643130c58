#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "support/ChildProcess.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

using kxptest::ChildProcess;
using kxptest::MainQueue;
using kxptest::TestEnvironment;
using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

// Only fails a stuck test: the program starts (and ends) under sanitizers, beside other tests.
constexpr auto kRealLimit = std::chrono::seconds(90);

// The program as the bundle holds it, started in this test's environment (home, XDG folders,
// session bus, offscreen display).
class Program {
public:
    Program() {
        const fs::path executable = TestEnvironment::bundleDir() / "KXPelorin.app/Contents/MacOS/KXPelorin";
        pidFile_ = TestEnvironment::current().tmp() / ("program-" + std::to_string(++count_) + ".pid");
        child_ = std::make_unique<ChildProcess>([executable, pidFile = pidFile_](ChildProcess&) {
            { std::ofstream(pidFile) << getpid() << '\n'; }
            execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
            return 127;
        });
    }

    pid_t pid() const {
        pid_t pid = -1;
        std::ifstream(pidFile_) >> pid;
        return pid;
    }
    // The exit status, -1 when it did not exit normally in time.
    int finish() { return child_->finish(kRealLimit); }

private:
    static inline int count_ = 0;
    fs::path pidFile_;
    std::unique_ptr<ChildProcess> child_;
};

bool waitUntilRunning() {
    return MainQueue::runUntil([] { return platform::Workspace::isRunning(PLMacroDefines::mainBundleIdentifer()); },
                               kRealLimit);
}

std::string programLog() {
    std::string text;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(TestEnvironment::current().root(), ec), end; !ec && it != end;
         it.increment(ec))
        if (it->path().filename() == "KXPelorin.log") {
            std::ifstream in(it->path());
            text += std::string(std::istreambuf_iterator<char>(in), {});
        }
    return text;
}

// When the program logged the first line holding `message`, read from the line's local date
// ("2026-05-12 10:00:00.25", hundredths of a second).
std::optional<std::chrono::system_clock::time_point> loggedAt(const std::string& log, const std::string& message) {
    const auto at = log.find(message);
    if (at == std::string::npos) return std::nullopt;
    const auto lineStart = log.rfind('\n', at);
    const std::string line = log.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    std::tm local{};
    int hundredths = 0;
    if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &local.tm_year, &local.tm_mon, &local.tm_mday,
                    &local.tm_hour, &local.tm_min, &local.tm_sec, &hundredths) != 7)
        return std::nullopt;
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(hundredths * 10);
}

class KXPelorinProgram : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(TestEnvironment::bundleDir() / "KXPelorin.app/Contents/MacOS/KXPelorin"))
            GTEST_SKIP() << "the bundle of this build holds no KXPelorin program";
        PLMacroDefines::setIsAppStoreVersion(false);
    }
};

}  // namespace

class KXPelorinProgramSignal : public KXPelorinProgram, public testing::WithParamInterface<int> {};

TEST_P(KXPelorinProgramSignal, EndsItAtOnceWithoutAskingEvenWhenItWouldAsk) {
    const int signalNumber = GetParam();
    // A quit request would show the exit confirmation now, and the launch leaves that so.
    auto defaults = platform::UserDefaults::standard();
    defaults->set("AutoLaunchApp", false);
    defaults->set("ManualAutoLaunch", true);
    Program program;
    ASSERT_TRUE(waitUntilRunning());

    const auto signalled = std::chrono::system_clock::now();
    ASSERT_EQ(kill(program.pid(), signalNumber), 0);

    EXPECT_EQ(program.finish(), 0);
    EXPECT_FALSE(platform::Workspace::isRunning(PLMacroDefines::mainBundleIdentifer()));
    const std::string log = programLog();
    EXPECT_THAT(log, HasSubstr("termination signal " + std::to_string(signalNumber) + ": quitting without asking"));
    EXPECT_THAT(log, HasSubstr("application will terminate: sampling stopped, main window closed"));
    EXPECT_FALSE(defaults->boolForKey("AutoLaunchApp"));
    // At once: the program's termination steps are done within a second of the signal, by its
    // own log (the process's exit afterwards includes the sanitizers' teardown).
    const auto terminated = loggedAt(log, "application will terminate");
    ASSERT_TRUE(terminated.has_value()) << log;
    EXPECT_GE(*terminated + std::chrono::milliseconds(10), signalled) << "the date is cut to hundredths";
    EXPECT_LE(*terminated - signalled, std::chrono::seconds(1)) << log;
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, KXPelorinProgramSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             switch (info.param) {
                                 case SIGTERM: return std::string("SIGTERM");
                                 case SIGINT: return std::string("SIGINT");
                                 default: return std::string("SIGHUP");
                             }
                         });

TEST_F(KXPelorinProgram, SecondStartAsksTheRunningOneForwardAndEnds) {
    Program first;
    ASSERT_TRUE(waitUntilRunning());

    Program second;
    EXPECT_EQ(second.finish(), 0);
    EXPECT_THAT(programLog(), HasSubstr("already running: the running instance was asked forward"));
    EXPECT_TRUE(platform::Workspace::isRunning(PLMacroDefines::mainBundleIdentifer()));

    ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first.finish(), 0);
}

TEST_F(KXPelorinProgram, QuitOverTheBusEndsItWhenTheCompanionStartsAtLogin) {
    platform::UserDefaults::standard()->set("AutoLaunchApp", true);
    Program program;
    ASSERT_TRUE(waitUntilRunning());

    ASSERT_TRUE(platform::Workspace::terminate(PLMacroDefines::mainBundleIdentifer()));

    EXPECT_EQ(program.finish(), 0);
    const std::string log = programLog();
    EXPECT_THAT(log, HasSubstr("application will terminate: sampling stopped, main window closed"));
    EXPECT_THAT(log, Not(HasSubstr("quitting without asking")));
}
