#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kxptest {

// A StatusNotifierWatcher on the test's session bus, as a panel runs one: it says a host is there,
// records the items that register, and can click one (Activate) as the panel would.
class StatusNotifierWatcherFake {
public:
    StatusNotifierWatcherFake();
    ~StatusNotifierWatcherFake();
    StatusNotifierWatcherFake(const StatusNotifierWatcherFake&) = delete;
    StatusNotifierWatcherFake& operator=(const StatusNotifierWatcherFake&) = delete;

    // The services that registered, in order.
    std::vector<std::string> items() const;
    // False after `realLimit` (scaled for the slow passes) without `count` registrations.
    bool waitForItems(std::size_t count, std::chrono::milliseconds realLimit = std::chrono::seconds(60)) const;
    // Activate(x, y) on the item registered as `service`; true when it answered.
    bool activate(const std::string& service, int x, int y);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kxptest
