#include "KXPelorin/Main/Entry/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <iterator>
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

void onSignal(int signalNumber) {
    const int savedErrno = errno;
    const int fd = gWriteEnd;
    if (fd >= 0) {
        unsigned char byte = static_cast<unsigned char>(signalNumber);
        // Non-blocking: a full pipe already holds a pending request.
        [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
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
    while ((n = read(gReadEnd, bytes, sizeof bytes)) > 0)
        if (!first) first = bytes[0];
    if (!first || handled_) return;
    handled_ = true;
    if (handler_) handler_(first);
}
