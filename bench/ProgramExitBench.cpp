// How long each program takes to end after SIGTERM: the bundle's real programs, each on a bus of its
// own, offscreen, in a fresh home, once started. The tests only check that the programs end (a 15 s
// bound against a hang); this is the figure.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "BenchSpawn.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// KXP_BUNDLE_DIR must be defined by the build; both programs are located through the bundle's
// layout, not through PATH.
const fs::path kBundle = fs::path(KXP_BUNDLE_DIR) / "KXPelorin.app";
const fs::path kMain = kBundle / "Contents/MacOS/KXPelorin";
const fs::path kCompanion = kBundle / "Contents/Library/LoginItems/KXPelorinMenu.app/Contents/MacOS/KXPelorinMenu";

// The session bus is the only caller that passes a descriptor as out, so it can read the daemon's
// output.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& env, int out = -1) {
    return kxpbench::spawnProgram(std::move(argv), env, out);
}

// A fresh home and session bus for one start of a program.
class Session {
public:
    // The name includes this process's id, so every Session in one run reuses the same folder;
    // remove_all clears whatever an earlier iteration left behind.
    Session() : home_(fs::temp_directory_path() / ("kxp-bench-exit-" + std::to_string(getpid()))) {
        fs::remove_all(home_);
        fs::create_directories(home_ / "runtime");
        // Owner-only permissions give the runtime folder mode 0700, as required for an XDG runtime
        // directory.
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
        int fds[2];
        // If the pipe fails, bus_ stays empty, so ready() returns false and run skips the
        // benchmark.
        if (pipe(fds) != 0) return;
        // The daemon gets only the base environment; --print-address=1 makes it write its address
        // to descriptor 1, which is the pipe's write end.
        busPid_ = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, base(), fds[1]);
        // With the parent's copy closed, read returns end-of-file if the daemon exits without
        // writing, instead of blocking.
        close(fds[1]);
        std::string address;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') address += c;
        close(fds[0]);
        // The address is everything before the first newline; it stays empty if the daemon wrote
        // nothing.
        bus_ = address;
    }
    ~Session() {
        if (busPid_ > 0) {
            kill(busPid_, SIGTERM);  // the companion ends with its bus
            waitpid(busPid_, nullptr, 0);
        }
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(home_, ignored);
    }
    std::vector<std::string> base() const {
        const std::string home = home_.string();
        return {"PATH=/usr/bin:/bin", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                "XDG_CACHE_HOME=" + home + "/.cache", "XDG_DATA_HOME=" + home + "/.local/share",
                "XDG_STATE_HOME=" + home + "/.local/state", "XDG_RUNTIME_DIR=" + home + "/runtime",
                "QT_QPA_PLATFORM=offscreen", "LANG=C.UTF-8", "KXP_SYSTEM_ROOT=" + home + "/root"};
    }
    std::vector<std::string> environment() const {
        // The programs get the base environment plus the bus address; the daemon itself was
        // started with the base alone.
        auto env = base();
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_);
        return env;
    }
    std::string log(const std::string& domain, const std::string& name) const {
        // The whole log is reread on each call; a missing file yields an empty string, so
        // waitForLog keeps polling.
        std::ifstream in(home_ / ".local/state" / domain / name);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    bool ready() const { return !bus_.empty(); }

private:
    fs::path home_;
    pid_t busPid_ = -1;
    std::string bus_;
};

bool waitForLog(const Session& session, const std::string& domain, const std::string& name, const std::string& line) {
    // Polls every 5 ms for at most 60 s, and a match anywhere in the file counts.
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
        if (session.log(domain, name).find(line) != std::string::npos) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Seconds from SIGTERM to the reaped exit, or a negative figure when the program did not end cleanly.
double endBySigterm(pid_t pid) {
    // The clock starts before kill, so the figure includes signal delivery and the reap as well as
    // the program's own shutdown.
    const auto signalled = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    // An exit by a signal, including SIGTERM's default action, or with a nonzero code gives -1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void run(benchmark::State& state, const fs::path& program, const std::string& domain, const std::string& logName,
         const std::string& readyLine) {
    for (auto _ : state) {
        // Each iteration gets a new home and bus; the destructor stops the bus only after the
        // figure is taken.
        Session session;
        if (!session.ready()) {
            state.SkipWithError("no session bus");
            return;
        }
        const pid_t pid = spawn({program.string()}, session.environment());
        if (pid < 0 || !waitForLog(session, domain, logName, readyLine)) {
            state.SkipWithError("the program did not start");
            // SIGKILL is sent only when spawn returned a real pid, and the child is reaped so no
            // zombie is left.
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            return;
        }
        const double seconds = endBySigterm(pid);
        if (seconds < 0) {
            state.SkipWithError("the program did not end cleanly");
            return;
        }
        // With manual time, only this figure is recorded; the setup and start of each iteration
        // are excluded.
        state.SetIterationTime(seconds);
    }
}

void MainApplication(benchmark::State& state) {
    // Timing begins only once this text appears in the log under the given state folder.
    run(state, kMain, "com.orb.solvane.web", "KXPelorin.log", "overview page: live");
}

void Companion(benchmark::State& state) {
    run(state, kCompanion, "com.orb.solvane.webtray", "KXPelorinMenu.log", "status item");
}

}  // namespace

// Each of the five iterations is a full start and stop.
BENCHMARK(MainApplication)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Companion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
