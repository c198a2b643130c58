#include "Platform/Subprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/UniqueFd.h"
#include "support/FakeClock.h"
#include "support/TestEnvironment.h"

using namespace std::chrono_literals;
namespace subprocess = platform::subprocess;
using kxptest::FakeClock;
using platform::UniqueFd;

namespace {

constexpr int realLimitMs = 20000;  // only a stuck test reaches it

// A named pipe the child reports its process ids through; opened before the child starts so the
// test can wait for the report without sleeping.
class Report {
public:
    Report() : path_(kxptest::TestEnvironment::current().tmp() / "report") {
        ::mkfifo(path_.c_str(), 0600);
        fd_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
    std::string path() const { return path_.string(); }
    // The whitespace-separated numbers of the child's first line; empty when nothing came in time.
    std::vector<pid_t> read() {
        std::string text;
        while (text.find('\n') == std::string::npos) {
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, realLimitMs) <= 0) return {};
            char buffer[256];
            const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EAGAIN) continue;
            if (got <= 0) return {};
            text.append(buffer, static_cast<std::size_t>(got));
        }
        std::istringstream in(text);
        std::vector<pid_t> pids;
        for (pid_t pid; in >> pid;) pids.push_back(pid);
        return pids;
    }

private:
    std::filesystem::path path_;
    UniqueFd fd_;
};

bool reaped(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool isTimeout(const platform::Result<subprocess::Output>& result) {
    return !result && result.error().domain == platform::kPosixErrorDomain && result.error().code == ETIMEDOUT;
}

}  // namespace

TEST(SubprocessDeadline, AHungProgramAndItsGroupAreKilledAtTheDeadline) {
    FakeClock clock;
    Report report;
    const auto deadline = clock.monotonic() + 10s;
    // The shell never ends: it waits for a grandchild that never ends and holds the output open.
    auto running = std::async(std::launch::async, [&] {
        return subprocess::run({"/bin/sh", "-c", "sleep infinity & echo \"$$ $!\" > \"$1\"; wait", "sh", report.path()},
                               subprocess::ErrorOutput::captured, deadline);
    });
    const auto pids = report.read();
    ASSERT_EQ(pids.size(), 2u) << "the child never reported";
    const pid_t child = pids[0], grandchild = pids[1];
    UniqueFd grandchildEnd(static_cast<int>(::syscall(SYS_pidfd_open, grandchild, 0)));
    ASSERT_TRUE(grandchildEnd.ok());
    EXPECT_EQ(::getpgid(grandchild), child) << "the child leads the group";

    clock.advance(10s - 1ms);
    EXPECT_EQ(clock.timerCount(), 1u) << "nothing fires before the deadline";
    EXPECT_EQ(::kill(child, 0), 0);

    clock.advance(1ms);
    ASSERT_EQ(running.wait_for(std::chrono::milliseconds(realLimitMs)), std::future_status::ready);
    const auto result = running.get();
    EXPECT_TRUE(isTimeout(result));
    EXPECT_TRUE(reaped(child)) << "no zombie is left";
    pollfd ended{grandchildEnd.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, realLimitMs), 1) << "the grandchild went with the group";
    EXPECT_EQ(clock.timerCount(), 0u);
}

TEST(SubprocessDeadline, AProgramThatClosesItsOutputIsStillWaitedForAndKilled) {
    FakeClock clock;
    Report report;
    auto running = std::async(std::launch::async, [&] {
        return subprocess::run({"/bin/sh", "-c", "exec 1>&-; echo $$ > \"$1\"; exec sleep infinity", "sh", report.path()},
                               subprocess::ErrorOutput::shared, clock.monotonic() + 10s);
    });
    const auto pids = report.read();
    ASSERT_EQ(pids.size(), 1u);
    clock.advance(10s);
    ASSERT_EQ(running.wait_for(std::chrono::milliseconds(realLimitMs)), std::future_status::ready);
    EXPECT_TRUE(isTimeout(running.get()));
    EXPECT_TRUE(reaped(pids[0]));
}

TEST(SubprocessDeadline, APassedDeadlineEndsTheChildAtOnce) {
    FakeClock clock;
    const auto result = subprocess::run({"/bin/sh", "-c", "exec sleep infinity"}, subprocess::ErrorOutput::shared,
                                        clock.monotonic());
    EXPECT_TRUE(isTimeout(result));
    EXPECT_EQ(clock.timerCount(), 0u);
}

TEST(SubprocessDeadline, AProgramThatEndsInTimeGivesItsOutputAndStatus) {
    const auto deadline = platform::Clock::current().monotonic() + 60s;
    const auto result = subprocess::run({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"},
                                        subprocess::ErrorOutput::captured, deadline);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 3);
    EXPECT_EQ(result->output, "out");
    EXPECT_EQ(result->errorOutput, "err");

    // A megabyte on each stream at once: neither pipe may fill up and stall the other.
    const auto large = subprocess::run(
        {"/bin/sh", "-c", "head -c 1048576 /dev/zero >&2 & head -c 1048576 /dev/zero; wait"},
        subprocess::ErrorOutput::captured, deadline);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->output.size(), 1048576u);
    EXPECT_EQ(large->errorOutput.size(), 1048576u);

    const auto missing = subprocess::run({"/nonexistent/program"}, subprocess::ErrorOutput::shared, deadline);
    EXPECT_FALSE(missing);
}
