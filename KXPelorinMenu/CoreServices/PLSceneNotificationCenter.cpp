/*
 * Owns the registered scenes, one per type, and the shared gap between their popups. A repeating
 * main-queue timer refreshes the cloud config every cloudInterval_ seconds and stores
 * totalPopInterval as popInterval_ in seconds. Each scene's event stamps intervalTagDate_, and
 * each scene's queue check asks mayPopNow, so a popup from one scene holds back the others that
 * consult the gap.
 */
#include "KXPelorinMenu/CoreServices/PLSceneNotificationCenter.h"

#include <algorithm>

#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfig.h"
#include "KXPelorinMenu/CoreServices/PLSceneAppInTrashed.h"
#include "KXPelorinMenu/CoreServices/PLSceneLowDiskSpace.h"
#include "KXPelorinMenu/CoreServices/PLScenePeriodicLargeFileCheck.h"
#include "KXPelorinMenu/CoreServices/PLSceneSupport.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"

std::optional<PLSceneType> sceneTypeFromRaw(std::int64_t raw) {
    // Only 0 to 2 map to a type; -1 or 3 give nullopt.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<PLSceneType>(raw);
}

namespace {

std::shared_ptr<PLSceneProtocol> makeScene(PLSceneType type) {
    switch (type) {
        case PLSceneType::appInTrashed: return std::make_shared<PLSceneAppInTrashed>();
        case PLSceneType::lowDiskSpace: return std::make_shared<PLSceneLowDiskSpace>();
        case PLSceneType::periodicLargeFileCheck: return std::make_shared<PLScenePeriodicLargeFileCheck>();
    }
    // Reached only for a value outside the enumerators, such as one cast from a raw number.
    return nullptr;
}

}  // namespace

PLSceneNotificationCenter& PLSceneNotificationCenter::defaultCenter() {
    // Never released: the scenes and the refresh live as long as the process.
    static auto* center = new PLSceneNotificationCenter();
    return *center;
}

PLSceneNotificationCenter::PLSceneNotificationCenter() { startTimer(); }

void PLSceneNotificationCenter::startTimer() {
    // The old timer is invalidated so that a restart does not leave two refreshes running.
    if (timer_) timer_->invalidate();
    timer_ = platform::dispatch::Timer::schedule(platform::dispatch::mainQueue(),
                                                 std::chrono::seconds(cloudInterval_), true,
                                                 [this] { cloudControl(); });
    // Also fetched at once, not only when the timer fires.
    cloudControl();
}

void PLSceneNotificationCenter::cloudControl() {
    // The completion hops to the main queue before touching the center.
    PLSceneSupport::cloudConfig().request(PLCloudConfig::ConfigType::main, [](PLCloudConfig::ConfigType, bool success,
                                                                              std::optional<PLCloudConfig::Model>) {
        // The gap is read on the main thread; it is written there too.
        platform::dispatch::mainQueue()->async([success] {
            auto& center = defaultCenter();
            if (!success) {
                PLLog::debug("Scene CloudControl Fetch Failed");
                return;
            }
            const auto config = PLSceneSupport::cloudConfig().mainConfig();
            // On success with no main config, the gap is left unchanged.
            if (!config) return;
            // A negative gap counts as none; a huge one is as long as a gap can be.
            const std::int64_t minutes = std::clamp<std::int64_t>(config->totalPopInterval(), 0,
                                                                  PLSceneSupport::maxWhole / 60);
            center.popInterval_ = minutes * 60;
        });
    });
}

bool PLSceneNotificationCenter::mayPopNow() const {
    if (!intervalTagDate_) return true;
    // Strictly greater: with a gap of 1800 seconds a popup 1800 seconds after the stamp is refused
    // and one at 1801 passes; a gap of 0 still needs one whole second.
    return PLSceneSupport::wholeSecondsSince(*intervalTagDate_) > popInterval_;
}

void PLSceneNotificationCenter::registerNotifation(PLSceneType type, std::function<void()> event) {
    auto& center = defaultCenter();
    auto scene = makeScene(type);
    if (!scene) return;
    // Capturing the center by reference is bounded by its lifetime: it is never released.
    scene->event = [&center, event = std::move(event)] {
        center.intervalTagDate_ = PLSceneSupport::now();
        if (event) event();
    };
    // The scene starts its watcher or timer first, then reads its rule; the gap check is attached
    // after both.
    scene->setting();
    scene->updateCloudData();
    // The argument is ignored; only the shared gap decides.
    scene->shouldTriggerInPopupQueue = [&center](std::int64_t) { return center.mayPopNow(); };
    // An earlier scene of the type goes, and its timer with it.
    center.scenes_[static_cast<std::int64_t>(type)] = std::move(scene);
}

void PLSceneNotificationCenter::unregisterNotifation(PLSceneType type) {
    // A type that was never registered erases nothing.
    defaultCenter().scenes_.erase(static_cast<std::int64_t>(type));
}
