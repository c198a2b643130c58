#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "KXPelorinMenu/CoreServices/PLSceneProtocol.h"
#include "Platform/Value.h"

namespace platform::dispatch {
class Timer;
}

// The scene registry: creates and starts the scenes, keeps the gap shared by their popups and
// refreshes the main cloud configuration every two hours. Main thread only.
class PLSceneNotificationCenter {
public:
    static PLSceneNotificationCenter& defaultCenter();

    // Creates and starts the scene of that type; `event` runs after each of its popups was recorded.
    static void registerNotifation(PLSceneType scene, std::function<void()> event = {});
    static void unregisterNotifation(PLSceneType scene);

    const std::map<std::int64_t, std::shared_ptr<PLSceneProtocol>>& scenes() const { return scenes_; }
    std::int64_t popInterval() const { return popInterval_; }
    const std::optional<platform::Date>& intervalTagDate() const { return intervalTagDate_; }
    std::int64_t cloudInterval() const { return cloudInterval_; }

    // The gate the scenes ask: true when more than popInterval seconds passed since the last popup.
    bool mayPopNow() const;

private:
    PLSceneNotificationCenter();
    void startTimer();
    void cloudControl();

    std::map<std::int64_t, std::shared_ptr<PLSceneProtocol>> scenes_;
    std::int64_t popInterval_ = 600;
    std::optional<platform::Date> intervalTagDate_;
    std::shared_ptr<platform::dispatch::Timer> timer_;
    std::int64_t cloudInterval_ = 7200;
};
