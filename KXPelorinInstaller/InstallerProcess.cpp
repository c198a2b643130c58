/*
 * Prepares the installer's process: it blocks the termination signals and hands them to a watcher
 * thread that ends the main loop's wait. When run as root, it points HOME at the user record's
 * home under the system root. It also builds the output pair that prints to standard output and
 * logs to syslog.
 */
#include "KXPelorinInstaller/InstallerProcess.h"

#include <pwd.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/Layout.h"

namespace {

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signalNumber);
    return set;
}

std::string homeOfRecord(uid_t uid) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // A sysconf result of -1 (no limit known) falls back to a 16384-byte buffer for the record's
    // strings.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An empty result covers a lookup error, no record for the uid, and a record without a home
    // folder.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) return {};
    return found->pw_dir;
}

}  // namespace

void InstallerProcess::useOwnHome(uid_t uid) {
    std::vector<std::string> names{"HOME"};
    // Names are collected first and unset afterwards, because unsetenv rewrites environ while it
    // is being walked.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        if (text.rfind("XDG_", 0) == 0) names.push_back(text.substr(0, text.find('=')));
    }
    // When the home that is looked up is empty or relative, HOME stays unset.
    for (const auto& name : names) ::unsetenv(name.c_str());
    const std::string home = homeOfRecord(uid);
    // Under the system root: with dpkg's DPKG_ROOT nothing is written outside it.
    if (!home.empty() && home.front() == '/')
        ::setenv("HOME", platform::Layout::underRoot(home).c_str(), 1);
}

void InstallerProcess::blockTerminationSignals() {
    const sigset_t set = terminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void InstallerProcess::watchTerminationSignals() {
    std::thread([] {
        const sigset_t set = terminationSignals();
        int signalNumber = 0;
        // The thread handles one signal and then ends; the mask stays blocked, so any later signal
        // remains pending.
        if (::sigwait(&set, &signalNumber) != 0) return;
        // Quits the wait when it runs, or at once inside it when the wait has not begun.
        platform::dispatch::mainQueue()->async([] {
            if (auto driver = platform::dispatch::mainLoopDriver()) driver->quit();
        });
    }).detach();
}

// syslog gets the text through "%s", so a "%" in a message is never read as a format directive.
InstallerTool::Output InstallerProcess::standardOutput() {
    ::openlog("KXPelorinInstaller", LOG_PID, LOG_USER);
    return {
        [](const std::string& text) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        },
        [](const std::string& text) { ::syslog(LOG_INFO, "%s", text.c_str()); },
    };
}
