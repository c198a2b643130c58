#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as a call on the main thread. They are blocked in every thread and
// taken by a thread of their own, the watch, which never touches the file system: a signal sent
// to the process would otherwise land on the main thread, and one held in a lookup on a share that
// stopped answering never runs a handler. The watch writes the signal number into a pipe the event
// loop reads; a signal that comes before the watcher exists waits in the pipe.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Once per process, before any other thread starts (each inherits the mask): blocks the three
    // signals in the calling thread and starts the watch. False when it cannot be set up.
    static bool install();
    // Ends the watch and puts the previous mask (of the calling thread) and dispositions back (tests).
    static void uninstall();

    // Main thread, after the application object exists. `handler` gets the first signal's number;
    // later signals are read and ignored.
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
// never reads the pipe. While this object lives, the watch ends the wait for it: when the main loop
// has not taken a signal within `grace` of real time, `leave` runs on the watch's thread with the
// signal's number (it ends the process). So it does when the loop took it but the exit has not
// ended within `exitLimit` after that (a wait on the exit's way, such as a lock a thread held in
// the file system keeps). Needs TerminationSignals::install().
class MainThreadWatch {
public:
    MainThreadWatch(std::chrono::milliseconds grace, std::chrono::milliseconds exitLimit,
                    std::function<void(int signalNumber)> leave);
    // Waits for a `leave` under way.
    ~MainThreadWatch();
    MainThreadWatch(const MainThreadWatch&) = delete;
    MainThreadWatch& operator=(const MainThreadWatch&) = delete;

private:
    friend class TerminationSignals;  // its watch thread reads the limits

    std::chrono::milliseconds grace_;
    std::chrono::milliseconds exitLimit_;
    std::function<void(int)> leave_;
    unsigned takenBefore_ = 0;  // signals the loop had taken before this watch
    bool watching_ = false;  // set as the watch's limits
};
