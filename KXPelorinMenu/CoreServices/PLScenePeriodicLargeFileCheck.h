#pragma once

#include "KXPelorinMenu/CoreServices/PLTimerScene.h"

// Reminds the user to look for large files when no scan ran for `day` days. Main thread only.
class PLScenePeriodicLargeFileCheck : public PLTimerScene {
public:
    PLScenePeriodicLargeFileCheck();

    std::string key() const override { return "com.orb.tray.periodic_large_file_check"; }
    // Records the first registration, then starts the timer.
    void setting() override;

    std::optional<platform::Date> getSceneRegisterTime() const;
    void setSceneRegisterTime();
    // The main application's last completed scan, from the shared suite.
    std::optional<platform::Date> getLastCheckLargeFileTime() const;
    // True when the last scan (else the registration) is at least `day` days old.
    bool shouldCheckLargeFile();

    double day = 7.0;

protected:
    PLBasePopConfig::PopType ruleType() const override { return PLBasePopConfig::PopType::largeFileCheck; }
    std::string logName() const override { return "PeriodicLargeFileCheck"; }
    void applyRule(const PLBasePopConfig& rule) override;
    bool conditionHolds() override { return shouldCheckLargeFile(); }
    void fillNotification(PLNotification& notification) override;
    int showEvent() const override;
};
