#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "KXPelorinMenu/CoreServices/PLTimerScene.h"

// Offers to free space when the volume holding the home folder is nearly full. Main thread only.
class PLSceneLowDiskSpace : public PLTimerScene {
public:
    PLSceneLowDiskSpace();

    std::string key() const override { return "com.orb.tray.low_disk_space"; }
    void setting() override { startTimer(); }

    // The smaller of memrate × the physical memory and diskThreshold × the volume's size; true
    // when the free space is at most that. Unreadable figures (a total of 0) never count.
    bool isLowDiskToTrigger();

    float diskThreshold = 0.2f;
    float memrate = 1.5f;

    // (total, available) bytes: the home folder's volume unless a test gives other figures.
    using DiskFigures = std::function<std::pair<std::int64_t, std::int64_t>()>;
    static void setDiskForTesting(DiskFigures figures);

protected:
    PLBasePopConfig::PopType ruleType() const override { return PLBasePopConfig::PopType::lowDiskSpace; }
    std::string logName() const override { return "LowDiskSpace"; }
    void applyRule(const PLBasePopConfig& rule) override;
    bool conditionHolds() override { return isLowDiskToTrigger(); }
    void fillNotification(PLNotification& notification) override;
    int showEvent() const override;
};
