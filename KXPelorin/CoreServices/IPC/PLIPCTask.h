#pragma once

#include <functional>
#include <map>
#include <string>

// Reacts to the companion's scene messages (low disk space, application remains, large-file
// check). A message counts only when its sender owns the companion's bus name of the current
// edition. Each message first brings the main application forward, then runs the handler
// registered for its name. Main thread only: registrations and handlers run there.
class PLIPCTask {
public:
    // Takes the message's name; the messages carry no payload.
    using Handler = std::function<void(const std::string& name)>;

    static PLIPCTask& task();

    // Hands over to the shared instance.
    static void registerTask(const std::string& name, Handler received);
    // Stores the handler (replacing the earlier one of that name) when one is given, and in
    // every case observes the name once more: two registrations mean two runs per message.
    void registerTaskFor(const std::string& name, Handler received);

    void receivedNotification(const std::string& name);
    // Asks the main application of the running edition, through the session bus, to come
    // forward; its activation handler raises the windows. Nothing when it does not run.
    void active();

private:
    PLIPCTask() = default;

    std::map<std::string, Handler> callbacks_;
};
