#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class QSocketNotifier;

// Where the watch found the main thread when it ended the wait for it.
enum class HeldAt {
    startUp,  // a signal waited since before the main loop's first turn
    loop,     // the running loop did not take the signal
    exit,     // the loop took it, but the exit did not end within its limit
};

// What the watch does about a main thread that does not take a signal: after `grace` of real
// time with a signal waiting, or `exitLimit` after the loop took one, `leave` runs on a thread of
// its own with the signal's number (it ends the process). The watch goes on reading signals
// meanwhile: a further one, or a hangup, ends any wait of the exit for a removal under way
// (dispatch::abandonExitHolds).
struct WatchLimits {
    std::chrono::milliseconds grace;
    std::chrono::milliseconds exitLimit;
    std::function<void(int signalNumber, HeldAt where)> leave;
};

// SIGTERM, SIGINT and SIGHUP as a call on the main thread. They are blocked in every thread and
// taken by a thread of their own, the watch, which never touches the file system: a signal sent
// to the process would otherwise land on the main thread, and one held in a lookup on a share that
// stopped answering never runs a handler. The watch writes the signal number into a pipe the event
// loop reads; a signal that comes before the watcher exists waits in the pipe.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Once per process, before any other thread starts (each inherits the mask): blocks the three
    // signals in the calling thread and starts the watch, which watches the main thread with
    // `startUp` until the main loop's first turn (a start-up held in a lookup ends too). False when
    // it cannot be set up.
    static bool install(std::optional<WatchLimits> startUp = std::nullopt);
    // Ends the watch and puts the previous mask (of the calling thread) and dispositions back (tests).
    static void uninstall();

    // Main thread, after the application object exists. `handler` gets the first signal's number;
    // later signals are read and ignored. The main loop's first turn ends the start-up watch.
    explicit TerminationSignals(std::function<void(int signalNumber)> handler, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    // The watch thread's body.
    static void takeSignals();
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
    std::function<void(int)> handler_;
    bool handled_ = false;
};

// The main thread may itself be held in a lookup on a share that stopped answering, and then it
// never reads the pipe. While this object lives (and the start-up watch has ended), the watch ends
// the wait for it as WatchLimits says: when the main loop has not taken a signal within `grace`,
// or the exit has not ended within `exitLimit` after it took one (a wait on the exit's way: a lock
// that a thread held in the file system keeps, or a removal under way). Needs
// TerminationSignals::install().
class MainThreadWatch {
public:
    MainThreadWatch(std::chrono::milliseconds grace, std::chrono::milliseconds exitLimit,
                    std::function<void(int signalNumber, HeldAt where)> leave);
    // Waits for a `leave` under way.
    ~MainThreadWatch();
    MainThreadWatch(const MainThreadWatch&) = delete;
    MainThreadWatch& operator=(const MainThreadWatch&) = delete;

private:
    bool watching_ = false;
};
