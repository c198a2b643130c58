#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QString>

#include "KXPelorin/CoreServices/CloudConfig/PLBasePopConfig.h"
#include "KXPelorinMenu/CoreServices/PLSceneProtocol.h"

class PLMainConfig;
class PLNotification;
namespace platform::dispatch {
class Timer;
}

// What the two scenes that look every 10 seconds share: the tick, reading their rule, the
// interval test and the popup cycle. Main thread only.
class PLTimerScene : public PLSceneProtocol {
public:
    static constexpr int tickSeconds = 10;

    ~PLTimerScene() override;

    void updateCloudData() override;
    // Asks for the main configuration itself and, once answered, reads the rule from whatever
    // configuration is then in memory. The companion does not call it.
    void cloudControl();
    void startTimer();
    void stopTimer();
    // One tick: the rule, the switch, the language, then the popup cycle.
    void tick();
    void eventTrigger();
    // The scene's own interval and its condition; nothing is stored.
    bool isTimeToTrigger();
    std::optional<platform::Date> getLastTriggerTime() const;

    std::string title;
    std::string desc;
    bool enable = false;
    std::int64_t overtime = 20;
    std::int64_t timeThreshold = 86400;

protected:
    explicit PLTimerScene(std::string title);

    virtual PLBasePopConfig::PopType ruleType() const = 0;
    // "LowDiskSpace", "PeriodicLargeFileCheck": the name in the debug lines.
    virtual std::string logName() const = 0;
    // Copies the rule's own fields beyond enable, overtime, popInterval, title and desc.
    virtual void applyRule(const PLBasePopConfig& rule) = 0;
    // The scene's condition (low disk, old scan).
    virtual bool conditionHolds() = 0;
    // The notification's detail and its accepting button.
    virtual void fillNotification(PLNotification& notification) = 0;
    // The usage event of a shown notice.
    virtual int showEvent() const = 0;

private:
    // The rule's fields copied from the configuration: enable, overtime, interval, own fields, texts.
    void applyConfig(const PLMainConfig& config);

    std::shared_ptr<platform::dispatch::Timer> timer_;
    // Answers that come after the scene is gone find it expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
