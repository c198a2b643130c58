#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The situations in which the companion offers a clean-up.
enum class PLSceneType : std::int64_t { appInTrashed = 0, lowDiskSpace = 1, periodicLargeFileCheck = 2 };
// Nothing for a raw value outside 0 to 2.
std::optional<PLSceneType> sceneTypeFromRaw(std::int64_t raw);

// What every scene offers the registry. Main thread only.
class PLSceneProtocol {
public:
    using Event = std::function<void()>;
    using Gate = std::function<bool(std::int64_t)>;

    virtual ~PLSceneProtocol() = default;

    // The standard-defaults key of the date of the scene's last popup.
    virtual std::string key() const = 0;
    // Called just before the scene shows its notification.
    Event event;
    // Asked, with the scene's overtime, whether the shared gap allows a popup now.
    Gate shouldTriggerInPopupQueue;

    // Starts the scene (its timer or its watcher).
    virtual void setting() = 0;
    // Re-reads the scene's popup rule from the cloud configuration held in memory.
    virtual void updateCloudData() = 0;
};
