// The companion's processor time while it idles: the bundle's real program on a virtual display
// with a tray, its own session bus and a fresh home, first with the popover closed, then open, for
// KXP_BENCH_COMPANION_SECONDS each (60 by default). The goal is under 1 % of one core closed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSpawn.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Path of the companion's executable inside the built bundle; KXP_BUNDLE_DIR has to be defined
// when this file is compiled.
const fs::path kCompanion =
    fs::path(KXP_BUNDLE_DIR) / "KXPelorin.app/Contents/Library/LoginItems/KXPelorinMenu.app/Contents/MacOS/KXPelorinMenu";

// A throwaway desktop session under a temporary home: a virtual X display, a private session bus
// and a tray. Every child it starts is recorded in pids_ and stopped when the Session is
// destroyed.
class Session {
public:
    // The home carries this process's pid, so two benchmark runs never share one.
    Session() : home_(fs::temp_directory_path() / ("kxp-bench-companion-" + std::to_string(getpid()))) {
        fs::create_directories(home_ / "runtime");
        // XDG_RUNTIME_DIR must be accessible by its owner only.
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
        // With -displayfd 3, Xvfb writes the display number it picked to descriptor 3 once it
        // accepts clients; "99" becomes ":99" below.
        display_ = startWithReadyLine({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0",
                                       "1280x800x24"});
        // Without a display nothing else can start; ready() then stays false.
        if (display_.empty()) return;
        display_ = ":" + display_;
        // --print-address=3 writes the bus address to descriptor 3 once the daemon listens, which
        // becomes DBUS_SESSION_BUS_ADDRESS.
        bus_ = startWithReadyLine({"dbus-daemon", "--session", "--nofork", "--print-address=3"});
        start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
               "--SetDockType", "true", "--SetPartialStrut", "true"});
        // --sync blocks until a trayer window exists, so the tray is up before the companion looks
        // for it.
        run({"xdotool", "search", "--sync", "--classname", "trayer"});
    }
    ~Session() {
        // Stopped newest first (the companion, then the tray, the bus and the display), so nothing
        // outlives what it depends on; waitpid reaps each one.
        for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
            ::kill(*it, SIGTERM);
            ::waitpid(*it, nullptr, 0);
        }
        // The error_code overload keeps the destructor from throwing.
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    bool ready() const { return !display_.empty() && !bus_.empty(); }

    // spawnProgram passes exactly this list, so children see only the private home, display and
    // bus, and none of the caller's variables.
    std::vector<std::string> environment() const {
        const std::string home = home_.string();
        return {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
                "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config", "XDG_CACHE_HOME=" + home + "/.cache",
                "XDG_DATA_HOME=" + home + "/.local/share", "XDG_STATE_HOME=" + home + "/.local/state",
                "XDG_RUNTIME_DIR=" + home + "/runtime", "DISPLAY=" + display_, "DBUS_SESSION_BUS_ADDRESS=" + bus_,
                "QT_QPA_PLATFORM=xcb", "LANG=C.UTF-8"};
    }
    // `pipe`, when given, becomes the program's descriptor `as`.
    pid_t start(std::vector<std::string> argv, int pipe = -1, int as = STDOUT_FILENO) {
        const pid_t pid = kxpbench::spawnProgram(std::move(argv), environment(), pipe, as);
        if (pid > 0) pids_.push_back(pid);
        return pid;
    }
    // Output of a short program run to its end.
    std::string run(std::vector<std::string> argv) {
        int fds[2];
        // When no pipe can be made, nothing starts and the output is empty.
        if (::pipe(fds) != 0) return {};
        const pid_t pid = start(std::move(argv), fds[1]);
        ::close(fds[1]);
        std::string output;
        char buffer[512];
        for (ssize_t n; pid > 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<std::size_t>(n));
        ::close(fds[0]);
        if (pid > 0) {
            ::waitpid(pid, nullptr, 0);
            // Already reaped, so it is dropped from pids_ and the destructor never signals that
            // pid again.
            std::erase(pids_, pid);
        }
        return output;
    }
    std::string log() const {
        // The companion's log under XDG_STATE_HOME; the benchmark polls it for milestones. Empty
        // while the file is missing.
        std::ifstream file(home_ / ".local/state/com.orb.solvane.webtray/KXPelorinMenu.log");
        return {std::istreambuf_iterator<char>(file), {}};
    }

private:
    // Starts a server that writes one line to descriptor 3 once it is ready; returns that line.
    std::string startWithReadyLine(std::vector<std::string> argv) {
        int fds[2];
        if (::pipe(fds) != 0) return {};
        const pid_t pid = start(std::move(argv), fds[1], 3);
        ::close(fds[1]);
        std::string line;
        pollfd ready{fds[0], POLLIN, 0};
        char buffer[256] = {};
        // Waits at most 20 seconds; on a timeout or a failed start the line stays empty, and a
        // started server is still stopped by the destructor.
        if (pid > 0 && ::poll(&ready, 1, 20'000) == 1) {
            // A single read leaves one zero byte at the end, so strcspn stops inside the buffer;
            // "99\n" keeps "99".
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
            if (n > 0) line.assign(buffer, std::strcspn(buffer, "\n"));
        }
        ::close(fds[0]);
        return line;
    }

    fs::path home_;
    std::string display_;
    std::string bus_;
    std::vector<pid_t> pids_;
};

// User and system time of a process so far, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The name in parentheses may itself hold spaces or ')', so the last ')' is searched for;
    // close + 2 skips ") " and lands on the state.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) stime = std::stoull(field);
    }
    // The counts are clock ticks: 250 ticks at 100 ticks per second are 2.5 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Polls every 100 ms until `done` holds or `limit` passes, then checks one last time.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

double percentOfOneCore(pid_t pid, std::chrono::seconds span) {
    const double before = cpuSeconds(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    // The measured wall time is used instead of `span`, because the sleep can overrun it; 0.3 s of
    // processor time over 60 s gives 0.5 %.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return 100.0 * (cpuSeconds(pid) - before) / wall;
}

void BM_CompanionIdleCpu(benchmark::State& state) {
    const char* configured = std::getenv("KXP_BENCH_COMPANION_SECONDS");
    // A value that is not a number gives atoi 0, and so a span of zero.
    const std::chrono::seconds span(configured ? std::atoi(configured) : 60);
    for (auto _ : state) {
        Session session;
        if (!session.ready()) {
            state.SkipWithError("Xvfb or the session bus could not be started");
            return;
        }
        const pid_t companion = session.start({kCompanion.string()});
        // The companion logs "status item shown" once its tray icon exists.
        if (!waitFor([&] { return session.log().find("status item shown") != std::string::npos; }, 60s)) {
            state.SkipWithError("the companion's icon never showed");
            return;
        }
        // Start-up work (first samples, the cloud request's failure) is over.
        std::this_thread::sleep_for(5s);
        state.counters["closed_pct"] = percentOfOneCore(companion, span);

        // The docked icon: the companion's window of the tray's size (Qt's own are 1 × 1 or 3 × 3).
        std::istringstream windows(session.run({"xdotool", "search", "--classname", "^KXPelorinMenu$"}));
        // Each line of output is one window id.
        for (std::string window; windows >> window;) {
            std::istringstream shell(session.run({"xdotool", "getwindowgeometry", "--shell", window}));
            int x = 0, y = 0, width = 0, height = 0;
            for (std::string line; std::getline(shell, line);) {
                const auto equals = line.find('=');
                if (equals == std::string::npos) continue;
                const std::string key = line.substr(0, equals);
                const int value = std::atoi(line.c_str() + equals + 1);
                if (key == "X") x = value;
                if (key == "Y") y = value;
                if (key == "WIDTH") width = value;
                if (key == "HEIGHT") height = value;
            }
            // Windows 4 pixels wide or less are Qt's helper windows, not the icon.
            if (width <= 4) continue;
            // Clicks the icon's centre: X=1000 with WIDTH=24 gives 1012.
            session.run({"xdotool", "mousemove", std::to_string(x + width / 2), std::to_string(y + height / 2),
                         "click", "1"});
            break;
        }
        if (!waitFor([&] { return session.log().find("popover shown at") != std::string::npos; }, 30s)) {
            state.SkipWithError("the popover never opened");
            return;
        }
        // Lets the popover finish opening before sampling.
        std::this_thread::sleep_for(2s);
        state.counters["open_pct"] = percentOfOneCore(companion, span);
    }
}

// One iteration means one session; real time, because the measured work runs in another process.
BENCHMARK(BM_CompanionIdleCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// Supplies main(), which runs the registered benchmark.
BENCHMARK_MAIN();
