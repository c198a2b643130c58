#pragma once

#include <QObject>

#include <functional>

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
