#include "Platform/Subprocess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/UniqueFd.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

namespace subprocess = platform::subprocess;

TEST(Subprocess, InputReachesTheChildWholeWhileItsOutputIsRead) {
    // Far more than a pipe holds in both directions, with every byte value.
    std::string input;
    for (int i = 0; i < 6 * 1024 * 1024; ++i) input += static_cast<char>(i * 7 % 256);
    auto ran = subprocess::run({"/bin/cat"}, subprocess::ErrorOutput::captured, std::string::npos, input);
    ASSERT_TRUE(ran) << ran.error().description();
    EXPECT_EQ(ran->status, 0);
    EXPECT_TRUE(ran->output == input) << "got " << ran->output.size() << " of " << input.size() << " bytes";
}

TEST(Subprocess, AChildThatReadsNoInputEndsTheWritingQuietly) {
    const std::string input(4 * 1024 * 1024, 'x');
    // The child closes its input at once: our writes meet a closed pipe, which must not end us.
    auto ran = subprocess::run({"/bin/sh", "-c", "exec 0<&-; echo done; exit 3"}, subprocess::ErrorOutput::captured,
                               std::string::npos, input);
    ASSERT_TRUE(ran) << ran.error().description();
    EXPECT_EQ(ran->status, 3);
    EXPECT_EQ(ran->output, "done\n");
}

TEST(Subprocess, WithoutInputTheChildReadsNothing) {
    auto ran = subprocess::run({"/bin/sh", "-c", "wc -c"}, subprocess::ErrorOutput::captured);
    ASSERT_TRUE(ran);
    EXPECT_THAT(ran->output, testing::StartsWith("0"));
    auto empty = subprocess::run({"/bin/sh", "-c", "wc -c"}, subprocess::ErrorOutput::captured, std::string::npos, "");
    ASSERT_TRUE(empty);
    EXPECT_THAT(empty->output, testing::StartsWith("0"));
}

TEST(Subprocess, ListsAreTheirCountThenTheirItemsEachEndedByNulAndTheInputEndsWithEnd) {
    std::string input;
    subprocess::appendList(input, {"/a b", "", "new\nline", "caf\xe9"});
    subprocess::appendList(input, {});
    subprocess::endLists(input);
    EXPECT_EQ(input, std::string("4\0/a b\0\0new\nline\0caf\xe9\0" "0\0" "end\0", 28));
}

namespace {

// The signal lines of a child's /proc/self/status: which it blocks and which it ignores.
const std::vector<std::string> kReadMasks = {"/bin/grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"};

// The standard signals (1 to 31) among those of `masks` on `line`'s line. posix_spawn leaves glibc's
// own two real-time signals ignored in the child; they are no concern of a program it starts.
unsigned long long standardSignalsOf(const std::string& masks, const std::string& line) {
    const auto at = masks.find(line + ":\t");
    if (at == std::string::npos) return ~0ull;
    return std::stoull(masks.substr(at + line.size() + 2), nullptr, 16) & 0x7fffffffull;
}

// The programs block the termination signals in every thread and may ignore others; a child
// (a helper, xdg-open, flatpak) that inherited that would outlive a SIGTERM.
class SubprocessChildSignals : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        sigset_t termination;
        sigemptyset(&termination);
        for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&termination, signalNumber);
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &termination, &maskBefore_), 0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(SIGTERM, &ignore, &termBefore_), 0);
        ASSERT_EQ(sigaction(SIGPIPE, &ignore, &pipeBefore_), 0);
    }
    void TearDown() override {
        sigaction(SIGPIPE, &pipeBefore_, nullptr);
        sigaction(SIGTERM, &termBefore_, nullptr);
        pthread_sigmask(SIG_SETMASK, &maskBefore_, nullptr);
    }

    sigset_t maskBefore_;
    struct sigaction termBefore_ {}, pipeBefore_ {};
};

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_P(SubprocessChildSignals, StartsWithNoSignalBlockedOrIgnored) {
    const std::string way = GetParam();
    std::string seen;
    if (way == "run") {
        auto ran = subprocess::run(kReadMasks, subprocess::ErrorOutput::captured);
        ASSERT_TRUE(ran) << ran.error().description();
        seen = ran->output;
    } else if (way == "runWithDeadline") {
        auto ran = subprocess::run(kReadMasks, subprocess::ErrorOutput::captured,
                                   platform::Clock::current().monotonic() + std::chrono::hours(1));
        ASSERT_TRUE(ran) << ran.error().description();
        seen = ran->output;
    } else {
        // A detached child writes to our standard output: here, for a moment, a file.
        const auto file = kxptest::TestEnvironment::current().tmp() / "masks";
        const platform::UniqueFd sink(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(sink.ok());
        std::fflush(stdout);
        const platform::UniqueFd ours(::dup(STDOUT_FILENO));
        ASSERT_GE(::dup2(sink.get(), STDOUT_FILENO), 0);
        auto started = subprocess::spawnDetached(kReadMasks.front(), kReadMasks, false);
        ::dup2(ours.get(), STDOUT_FILENO);
        ASSERT_TRUE(started) << started.error().description();
        ASSERT_TRUE(kxptest::MainQueue::runUntil([&] {
            const std::string text = readAll(file);
            return text.find("SigIgn:") != std::string::npos && text.back() == '\n';
        }));
        seen = readAll(file);
    }
    EXPECT_EQ(standardSignalsOf(seen, "SigBlk"), 0u) << seen;
    EXPECT_EQ(standardSignalsOf(seen, "SigIgn"), 0u) << seen;
}

INSTANTIATE_TEST_SUITE_P(EachWayToStart, SubprocessChildSignals,
                         testing::Values("run", "runWithDeadline", "spawnDetached"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
