#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as a call on the main thread. The signal handler only writes the
// signal number into a pipe (async-signal-safe); the event loop reads it. A signal that comes
// before the watcher exists waits in the pipe.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers once per process; false when the pipe or a handler cannot be set up.
    static bool install();
    // Puts the previous dispositions back and closes the pipe (tests).
    static void uninstall();

    // Main thread, after the application object exists. `handler` gets the first signal's number;
    // later signals are read and ignored.
    explicit TerminationSignals(std::function<void(int signalNumber)> handler, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
    std::function<void(int)> handler_;
    bool handled_ = false;
};

// The main thread may itself be held in a lookup on a share that stopped answering (a path the user
// picked is looked up there), and then it never reads the pipe. This thread sees each signal too:
// when the main loop has not taken it within `grace` of real time, `leave` runs on this thread
// with the signal's number (it ends the process). So it does when the loop took it but the exit
// has not ended within `exitLimit` after that (a wait on the exit's way, such as a lock a thread
// held in the file system keeps). Needs TerminationSignals::install().
class MainThreadWatch {
public:
    MainThreadWatch(std::chrono::milliseconds grace, std::chrono::milliseconds exitLimit,
                    std::function<void(int signalNumber)> leave);
    ~MainThreadWatch();
    MainThreadWatch(const MainThreadWatch&) = delete;
    MainThreadWatch& operator=(const MainThreadWatch&) = delete;

private:
    void watch();

    std::chrono::milliseconds grace_;
    std::chrono::milliseconds exitLimit_;
    std::function<void(int)> leave_;
    std::atomic<bool> stopping_{false};
    unsigned takenBefore_ = 0;  // signals the loop had taken before this watch
    std::thread thread_;
};
