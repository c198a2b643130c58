#include "KXPelorin/Main/Entry/TerminationSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PLLib/Logs/PLLog.h"
#include "Platform/ExitHolds.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
using WatchClock = std::chrono::steady_clock;

sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kSignals) sigaddset(&set, signalNumber);
    return set;
}

// The pipe the watch writes and the main loop reads; the signals as a descriptor the watch reads;
// an eventfd that wakes the watch (the loop took signals, a watch's limits came, uninstall()).
int gReadEnd = -1;
int gWriteEnd = -1;
int gSignalFd = -1;
int gWakeFd = -1;
struct sigaction gPrevious[std::size(kSignals)];
sigset_t gPreviousMask;
bool gInstalled = false;
pthread_t gWatchThread{};
std::atomic<bool> gForward{false};  // read by the handler
std::atomic<bool> gStopping{false};
// Signals the main loop has read from the pipe.
std::atomic<unsigned> gTaken{0};
// What watches the main thread: the start-up watch until the loop's first turn, then the current
// MainThreadWatch. A new generation starts the deadlines afresh.
struct Watching {
    WatchLimits limits;
    unsigned takenBefore = 0;  // signals the loop had taken before it
    bool startUp = false;
};
// Never destroyed: the watch thread reads them until the process ends, static destruction
// included (a second start returns from main while it still runs).
std::mutex& gWatchMutex = *new std::mutex;
std::optional<Watching>& gStartUp = *new std::optional<Watching>;
std::optional<Watching>& gMainWatch = *new std::optional<Watching>;
const MainThreadWatch* gMainWatchOwner = nullptr;
unsigned gGeneration = 0;
// The threads that ran a watch's `leave` (which ends the process, or returns in tests).
std::vector<std::thread>& gLeavers = *new std::vector<std::thread>;
static_assert(std::atomic<bool>::is_always_lock_free);

// Under gWatchMutex.
const Watching* currentWatch() {
    if (gStartUp) return &*gStartUp;
    return gMainWatch ? &*gMainWatch : nullptr;
}

void joinLeavers() {
    std::vector<std::thread> leavers;
    {
        const std::lock_guard lock(gWatchMutex);
        leavers.swap(gLeavers);
    }
    for (auto& leaver : leavers) leaver.join();
}

// Runs only on a thread that does not block the signals (one older than install(), or one that set
// a mask of its own): the watch, which blocks them, takes the signal from its own queue.
void passToTheWatch(int signalNumber) {
    const int savedErrno = errno;
    if (gForward) pthread_kill(gWatchThread, signalNumber);
    errno = savedErrno;
}

void wakeTheWatch() {
    if (gWakeFd >= 0) eventfd_write(gWakeFd, 1);
}

void stopTheWatch() {
    gForward = false;
    gStopping = true;
    wakeTheWatch();
    pthread_join(gWatchThread, nullptr);
}

void closeDescriptors() {
    for (int* fd : {&gReadEnd, &gWriteEnd, &gSignalFd, &gWakeFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// A further signal asks for the end now, and a hangup comes when the session ends: the exit then
// waits no longer for a removal under way (a helper doing it finishes it alone).
void endTheExitsWait(int signalNumber, bool further) {
    if (signalNumber == SIGHUP)
        platform::dispatch::abandonExitHolds("the session ended (hangup)");
    else if (further)
        platform::dispatch::abandonExitHolds("another termination signal (" + std::to_string(signalNumber) + ")");
}

// Waits until a signal comes, the watch is woken or `deadline` passes; the signals that came are
// written into the pipe (non-blocking: a full pipe already holds a pending request).
void waitForSignals(const std::optional<WatchClock::time_point>& deadline, unsigned& arrived, int& lastSignal) {
    pollfd fds[] = {{gSignalFd, POLLIN, 0}, {gWakeFd, POLLIN, 0}};
    timespec timeout{};
    if (deadline) {
        const auto left = std::max(WatchClock::duration::zero(), *deadline - WatchClock::now());
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timeout.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    }
    if (::ppoll(fds, std::size(fds), deadline ? &timeout : nullptr, nullptr) <= 0) return;
    signalfd_siginfo infos[8];
    ssize_t got;
    while ((got = read(gSignalFd, infos, sizeof infos)) > 0) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof infos[0]; ++i) {
            const int signalNumber = static_cast<int>(infos[i].ssi_signo);
            endTheExitsWait(signalNumber, lastSignal != 0);
            lastSignal = signalNumber;
            const unsigned char byte = static_cast<unsigned char>(signalNumber);
            if (write(gWriteEnd, &byte, 1) == 1) ++arrived;
        }
    }
    eventfd_t wakes;
    eventfd_read(gWakeFd, &wakes);
}

}  // namespace

void TerminationSignals::takeSignals() {
    unsigned arrived = 0;
    int lastSignal = 0;
    std::optional<unsigned> generation;
    bool left = false;
    // Since when a signal waits in the pipe, and when the exit the loop began must have ended.
    std::optional<WatchClock::time_point> pendingSince, exitDeadline;
    for (;;) {
        std::optional<WatchClock::time_point> deadline;
        std::function<void(int, HeldAt)> leave;
        HeldAt where = HeldAt::loop;
        {
            const std::lock_guard lock(gWatchMutex);
            if (gStopping) return;
            if (generation != gGeneration) {
                generation = gGeneration;
                pendingSince.reset();
                exitDeadline.reset();
                left = false;
            }
            const Watching* watch = currentWatch();
            if (watch && !left) {
                const auto now = WatchClock::now();
                const unsigned taken = gTaken;
                if (taken >= arrived) pendingSince.reset();
                else if (!pendingSince) pendingSince = now;
                if (!exitDeadline && taken > watch->takenBefore) exitDeadline = now + watch->limits.exitLimit;
                if (pendingSince) deadline = *pendingSince + watch->limits.grace;
                if (exitDeadline && (!deadline || *exitDeadline < *deadline)) deadline = exitDeadline;
                if (deadline && now >= *deadline) {
                    left = true;
                    where = exitDeadline && *deadline == *exitDeadline ? HeldAt::exit
                            : watch->startUp                          ? HeldAt::startUp
                                                                      : HeldAt::loop;
                    leave = watch->limits.leave;
                    deadline.reset();
                }
            }
            // Its own thread: the leave waits for a removal under way, and the watch must read on
            // meanwhile, since a further signal ends that wait.
            if (leave) gLeavers.emplace_back([leave, lastSignal, where] { leave(lastSignal, where); });
        }
        if (leave) continue;
        waitForSignals(deadline, arrived, lastSignal);
    }
}

bool TerminationSignals::install(std::optional<WatchLimits> startUp) {
    if (gInstalled) return true;
    const sigset_t set = terminationSet();
    // Before any other thread starts: each inherits the mask, so no signal lands on a thread held
    // in the file system.
    pthread_sigmask(SIG_BLOCK, &set, &gPreviousMask);
    const auto fail = [](const std::string& why) {
        PLLog::error("termination signals: " + why);
        closeDescriptors();
        pthread_sigmask(SIG_SETMASK, &gPreviousMask, nullptr);
        return false;
    };
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail("no pipe for the main loop");
    gReadEnd = fds[0];
    gWriteEnd = fds[1];
    gSignalFd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    gWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (gSignalFd < 0 || gWakeFd < 0) return fail("nothing to wait for them on");
    gTaken = 0;
    gStopping = false;
    {
        const std::lock_guard lock(gWatchMutex);
        if (startUp) gStartUp = Watching{std::move(*startUp), 0, true};
        ++gGeneration;
    }
    if (pthread_create(&gWatchThread, nullptr, [](void*) -> void* { takeSignals(); return nullptr; }, nullptr) != 0)
        return fail("no thread to take them");
    gForward = true;

    struct sigaction action {};
    action.sa_handler = passToTheWatch;
    action.sa_mask = set;
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (sigaction(kSignals[i], &action, &gPrevious[i]) != 0) {
            for (std::size_t j = 0; j < i; ++j) sigaction(kSignals[j], &gPrevious[j], nullptr);
            stopTheWatch();
            return fail("cannot handle signal " + std::to_string(kSignals[i]));
        }
    }
    gInstalled = true;
    return true;
}

void TerminationSignals::uninstall() {
    if (!gInstalled) return;
    stopTheWatch();
    joinLeavers();
    {
        const std::lock_guard lock(gWatchMutex);
        gStartUp.reset();
    }
    // A signal that came since would reach the previous disposition once unblocked.
    const sigset_t set = terminationSet();
    const timespec none{};
    while (sigtimedwait(&set, nullptr, &none) > 0 || errno == EINTR) {
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
    pthread_sigmask(SIG_SETMASK, &gPreviousMask, nullptr);
    closeDescriptors();
    gInstalled = false;
}

TerminationSignals::TerminationSignals(std::function<void(int)> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    if (gReadEnd < 0) {
        PLLog::error("termination signals: not installed");
        return;
    }
    notifier_ = new QSocketNotifier(gReadEnd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    // Runs in the loop's first turn, whichever loop turns first: from then on the loop reads the
    // pipe, and the main watch's grace holds.
    QMetaObject::invokeMethod(
        this,
        [] {
            {
                const std::lock_guard lock(gWatchMutex);
                if (!gStartUp) return;
                gStartUp.reset();
                ++gGeneration;
            }
            wakeTheWatch();
        },
        Qt::QueuedConnection);
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::readPipe() {
    int first = 0;
    unsigned char bytes[16];
    ssize_t n;
    while ((n = read(gReadEnd, bytes, sizeof bytes)) > 0) {
        if (!first) first = bytes[0];
        gTaken += static_cast<unsigned>(n);
        wakeTheWatch();
    }
    if (!first || handled_) return;
    handled_ = true;
    if (handler_) handler_(first);
}

MainThreadWatch::MainThreadWatch(std::chrono::milliseconds grace, std::chrono::milliseconds exitLimit,
                                 std::function<void(int, HeldAt)> leave) {
    if (!gInstalled) {
        PLLog::error("termination signals: not installed, the main thread is not watched");
        return;
    }
    {
        const std::lock_guard lock(gWatchMutex);
        gMainWatch = Watching{{grace, exitLimit, std::move(leave)}, gTaken, false};
        gMainWatchOwner = this;
        ++gGeneration;
    }
    watching_ = true;
    wakeTheWatch();
}

MainThreadWatch::~MainThreadWatch() {
    if (!watching_) return;
    {
        const std::lock_guard lock(gWatchMutex);
        if (gMainWatchOwner == this) {
            gMainWatch.reset();
            gMainWatchOwner = nullptr;
        }
        ++gGeneration;
    }
    wakeTheWatch();
    joinLeavers();
}
