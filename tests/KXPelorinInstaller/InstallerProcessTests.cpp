/*
 * Checks the installer's process setup and its built program. useOwnHome is called in-process, and
 * the environment is then inspected for HOME, XDG_ variables and the log root. The other tests run
 * the bundled KXPelorinInstaller as a child: one parses the loader's LD_DEBUG trace to confirm the
 * tool searches only the bundle's Frameworks folder. Another spawns it with a pipe on stdout,
 * waits for its argument line, sends SIGTERM and expects a normal exit with status 0.
 */
#include "KXPelorinInstaller/InstallerProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Bundle.h"
#include "Platform/Layout.h"
#include "Platform/Subprocess.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::TestEnvironment;

namespace {

// Collects whole NAME=value entries whose name starts with XDG_; rfind at position 0 acts as a
// starts-with test.
std::vector<std::string> xdgVariables() {
    std::vector<std::string> names;
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("XDG_", 0) == 0) names.push_back(*entry);
    return names;
}

// The installer program built beside the application bundle.
fs::path tool() { return TestEnvironment::bundleDir() / "KXPelorinInstaller"; }

// Every folder the dynamic loader searched because of the tool's own RUNPATH.
std::vector<std::string> runpathFolders(const std::string& loaderDebug) {
    std::vector<std::string> folders;
    std::istringstream in(loaderDebug);
    const std::string from = "(RUNPATH from file " + tool().string() + ")";
    for (std::string line; std::getline(in, line);) {
        // A line counts only if it names a search path and credits this tool's RUNPATH. For
        // example, "search path=/b/F:/b/F/tls (RUNPATH from file /b/KXPelorinInstaller)" gives
        // /b/F and /b/F/tls.
        const auto at = line.find("search path=");
        if (at == std::string::npos || line.find(from) == std::string::npos) continue;
        const auto start = at + std::string("search path=").size();
        // The list ends at the first blank or tab; if there is none, find_first_of gives npos and
        // substr takes the rest of the line.
        std::istringstream list(line.substr(start, line.find_first_of(" \t", start) - start));
        for (std::string folder; std::getline(list, folder, ':');) folders.push_back(folder);
    }
    return folders;
}

}  // namespace

// Two XDG_ variables are seeded first, so the empty list below shows that useOwnHome(0) removed
// them.
TEST(InstallerProcess, AsRootTheHomeComesFromTheUserRecordUnderTheSystemRoot) {
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    ::setenv("XDG_SESSION_TYPE", "x11", 1);
    InstallerProcess::useOwnHome(0);
    // HOME comes from root's user record under the test's system root, not from the real machine.
    const fs::path home = TestEnvironment::current().systemRoot() / "root";
    ASSERT_NE(std::getenv("HOME"), nullptr);
    EXPECT_EQ(fs::path(std::getenv("HOME")), home);
    EXPECT_EQ(xdgVariables(), std::vector<std::string>{});
    // So PLLib's own lines go below root's home, never into the user's.
    EXPECT_EQ(platform::Layout::logRoot(), home / ".local/state");
}

TEST(InstallerProcess, WithoutAUserRecordThereIsNoHome) {
    // A uid with no user record leaves HOME unset, and the XDG_ variables are cleared as well.
    InstallerProcess::useOwnHome(static_cast<uid_t>(3'999'999'999u));
    EXPECT_EQ(std::getenv("HOME"), nullptr);
    EXPECT_EQ(xdgVariables(), std::vector<std::string>{});
}

TEST(InstallerProgram, IsABareExecutableBesideTheBundleLinkedIntoItsFrameworks) {
    ASSERT_TRUE(fs::is_regular_file(tool())) << tool();
    // The tool carries no Info.plist of its own, so its Bundle reports no plist and an empty
    // identifier.
    EXPECT_FALSE(fs::exists(TestEnvironment::bundleDir() / "Info.plist"));
    auto bundle = platform::Bundle::forExecutable(tool());
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(bundle->hasInfoPlist());
    EXPECT_EQ(bundle->identifier(), "");

    ::setenv("LD_DEBUG", "libs", 1);
    // LD_DEBUG=libs makes the dynamic loader trace its library search on stderr, which captured
    // keeps in errorOutput. The variable is unset right after so later runs stay quiet.
    auto ran = platform::subprocess::run({tool().string(), "-install"}, platform::subprocess::ErrorOutput::captured);
    ::unsetenv("LD_DEBUG");
    ASSERT_TRUE(ran.ok()) << ran.error().description();
    // Only the bundle's frameworks (and the loader's own subfolders of them), no build folder.
    const std::string frameworks = (TestEnvironment::bundleDir() / "KXPelorin.app/Contents/Frameworks").string();
    const auto folders = runpathFolders(ran->errorOutput);
    // The Frameworks folder must itself be searched, and every folder searched must start with it,
    // so nothing outside the bundle is on the tool's RUNPATH.
    EXPECT_NE(std::find(folders.begin(), folders.end(), frameworks), folders.end()) << ran->errorOutput;
    for (const auto& folder : folders) EXPECT_EQ(folder.rfind(frameworks, 0), 0u) << folder;
}

TEST(InstallerProgram, InstallAloneAnswersAtOnceWithStatusZero) {
    auto ran = platform::subprocess::run({tool().string(), "-install"}, platform::subprocess::ErrorOutput::captured);
    ASSERT_TRUE(ran.ok()) << ran.error().description();
    EXPECT_EQ(ran->status, 0) << ran->errorOutput;
    // Refused for too few arguments, yet the status is 0; the message quotes the whole argument
    // vector.
    EXPECT_EQ(ran->output, "Invalid argument count:2 arg:[\"" + tool().string() + "\", \"-install\"]\n");
}

TEST(InstallerProgram, ATerminationSignalEndsTheWaitWithStatusZero) {
    int out[2];
    // O_CLOEXEC keeps both ends out of the child. The dup2 action gives the child a copy as
    // stdout, which dup2 leaves without the flag, so the child holds only that one end.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string program = tool().string();
    // A path with -uninstall makes the tool go on waiting after printing its arguments, so it is
    // still running when the signal comes.
    std::vector<std::string> arguments{program, "-pkgpath", "/tmp/KXPelorin+s.deb", "-uninstall"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent closes its write end right after spawning, so a read returns end of file once the
    // child's stdout closes.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0);

    // The argument lines come once the signals are taken by the tool; the real limit only ends a
    // stuck test.
    std::string printed;
    bool closed = false;
    const auto told = kxptest::RealTimeWait(std::chrono::seconds(20)).until([&] {
        // A zero timeout keeps each pass of the wait from blocking; no data yet means the pass
        // returns false and the wait retries.
        pollfd ready{out[0], POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0) return false;
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        // End of file or a read error sets closed and also ends the wait, so the failure message
        // can say the output ended.
        if (n <= 0) return closed = true;
        printed.append(buffer, static_cast<std::size_t>(n));
        // Text accumulates across passes, because " args:" may arrive split over several reads.
        return printed.find(" args:") != std::string::npos;
    });
    ::close(out[0]);
    EXPECT_TRUE(told) << printed;
    EXPECT_NE(printed.find(" args:"), std::string::npos) << (closed ? "the output ended: " : "") << printed;
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED false would mean SIGTERM killed the tool instead of the tool taking the signal and
    // exiting with 0.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
