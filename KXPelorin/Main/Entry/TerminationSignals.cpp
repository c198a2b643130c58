#include "KXPelorin/Main/Entry/TerminationSignals.h"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "PLLib/Logs/PLLog.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler on any thread; read on the main thread.
int gReadEnd = -1;
volatile sig_atomic_t gWriteEnd = -1;
struct sigaction gPrevious[sizeof(kSignals) / sizeof(kSignals[0])];
bool gInstalled = false;
// For the watch of the main thread: the signals written into the pipe and those the main loop has
// read from it, each count with a post that wakes the watch (both async-signal-safe).
std::atomic<unsigned> gArrived{0};
std::atomic<unsigned> gTaken{0};
std::atomic<int> gLastSignal{0};
sem_t gArrivedPost;
sem_t gTakenPost;
bool gSemaphores = false;
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void onSignal(int signalNumber) {
    const int savedErrno = errno;
    const int fd = gWriteEnd;
    if (fd >= 0) {
        unsigned char byte = static_cast<unsigned char>(signalNumber);
        // Non-blocking: a full pipe already holds a pending request.
        if (write(fd, &byte, 1) == 1 && gSemaphores) {
            gLastSignal = signalNumber;
            ++gArrived;
            ::sem_post(&gArrivedPost);
        }
    }
    errno = savedErrno;
}

}  // namespace

bool TerminationSignals::install() {
    if (gInstalled) return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        PLLog::error("termination signals: no pipe, errno " + std::to_string(errno));
        return false;
    }
    gReadEnd = fds[0];
    gWriteEnd = fds[1];
    if (!gSemaphores) gSemaphores = ::sem_init(&gArrivedPost, 0, 0) == 0 && ::sem_init(&gTakenPost, 0, 0) == 0;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (sigaction(kSignals[i], &action, &gPrevious[i]) != 0) {
            PLLog::error("termination signals: cannot handle signal " + std::to_string(kSignals[i]));
            for (std::size_t j = 0; j < i; ++j) sigaction(kSignals[j], &gPrevious[j], nullptr);
            close(fds[0]);
            close(fds[1]);
            gReadEnd = -1;
            gWriteEnd = -1;
            return false;
        }
    }
    gInstalled = true;
    return true;
}

void TerminationSignals::uninstall() {
    if (!gInstalled) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
    const int writeEnd = gWriteEnd;
    gWriteEnd = -1;
    close(writeEnd);
    close(gReadEnd);
    gReadEnd = -1;
    // What the pipe held is gone with it: no watch waits for it.
    gTaken = gArrived.load();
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
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::readPipe() {
    int first = 0;
    unsigned char bytes[16];
    ssize_t n;
    while ((n = read(gReadEnd, bytes, sizeof bytes)) > 0) {
        if (!first) first = bytes[0];
        if (gSemaphores) {
            gTaken += static_cast<unsigned>(n);
            ::sem_post(&gTakenPost);
        }
    }
    if (!first || handled_) return;
    handled_ = true;
    if (handler_) handler_(first);
}

namespace {

// Waits for a post on `semaphore`, until `deadline` (CLOCK_MONOTONIC) when there is one; false
// when it passed first.
bool waitFor(sem_t& semaphore, const timespec* deadline) {
    for (;;) {
        const int result = deadline ? ::sem_clockwait(&semaphore, CLOCK_MONOTONIC, deadline) : ::sem_wait(&semaphore);
        if (result == 0) return true;
        if (errno != EINTR) return false;
    }
}

timespec monotonicAfter(std::chrono::milliseconds span) {
    timespec at{};
    ::clock_gettime(CLOCK_MONOTONIC, &at);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(span).count() + at.tv_nsec;
    at.tv_sec += static_cast<time_t>(nanoseconds / 1'000'000'000);
    at.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    return at;
}

}  // namespace

MainThreadWatch::MainThreadWatch(std::chrono::milliseconds grace, std::chrono::milliseconds exitLimit,
                                 std::function<void(int)> leave)
    : grace_(grace), exitLimit_(exitLimit), leave_(std::move(leave)), takenBefore_(gTaken) {
    if (!gSemaphores) {
        PLLog::error("termination signals: not installed, the main thread is not watched");
        return;
    }
    thread_ = std::thread([this] { watch(); });
}

MainThreadWatch::~MainThreadWatch() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    ::sem_post(&gArrivedPost);
    ::sem_post(&gTakenPost);
    thread_.join();
}

// The posts only wake this thread; the counts tell whether a signal waits in the pipe.
void MainThreadWatch::watch() {
    std::optional<timespec> exitDeadline;  // once the loop took a signal
    while (!stopping_) {
        const unsigned arrived = gArrived;
        if (gTaken >= arrived) {
            if (!exitDeadline) {
                if (gTaken > takenBefore_) exitDeadline = monotonicAfter(exitLimit_);
                else waitFor(gArrivedPost, nullptr);
                continue;
            }
            if (waitFor(gArrivedPost, &*exitDeadline) || stopping_) continue;
            if (leave_) leave_(gLastSignal);
            return;
        }
        const timespec deadline = monotonicAfter(grace_);
        while (gTaken < arrived && !stopping_) {
            if (waitFor(gTakenPost, &deadline)) continue;
            if (gTaken >= arrived) break;
            if (leave_) leave_(gLastSignal);
            return;
        }
    }
}
