#include "KXPelorinMenu/CoreServices/PLTimerScene.h"

#include <chrono>

#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfig.h"
#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorinMenu/CoreServices/PLSceneSupport.h"
#include "KXPelorinMenu/CustomViews/PLNotification.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"

PLTimerScene::PLTimerScene(std::string title) : title(std::move(title)) {}

PLTimerScene::~PLTimerScene() { stopTimer(); }

void PLTimerScene::startTimer() {
    stopTimer();
    timer_ = platform::dispatch::Timer::schedule(platform::dispatch::mainQueue(), std::chrono::seconds(tickSeconds), true,
                                                 [this] { tick(); });
}

void PLTimerScene::stopTimer() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

void PLTimerScene::updateCloudData() {
    const auto config = PLSceneSupport::cloudConfig().mainConfig();
    if (!config) {
        PLLog::debug("Scene " + logName() + " CloudControl Not Update");
        return;
    }
    PLLog::debug("Scene " + logName() + " CloudControl Updated");
    const PLBasePopConfig* rule = PLSceneSupport::firstRule(*config, ruleType());
    if (!rule) return;
    PLLog::debug("Scene " + logName() + " Popup Enable: " + (rule->enable() ? "✅" : "❎"));
    enable = rule->enable();
    // A value that does not fit reads as missing: the field keeps what it had.
    if (auto seconds = PLSceneSupport::minutesToSeconds(rule->overtime())) overtime = *seconds;
    if (auto seconds = PLSceneSupport::minutesToSeconds(rule->popInterval())) timeThreshold = *seconds;
    applyRule(*rule);
    title = rule->title();
    desc = rule->desc();
}

void PLTimerScene::tick() {
    updateCloudData();
    if (!enable) return;
    if (!PLSceneSupport::languageAllowsPopup()) return;
    eventTrigger();
}

std::optional<platform::Date> PLTimerScene::getLastTriggerTime() const { return PLSceneSupport::storedDate(key()); }

bool PLTimerScene::isTimeToTrigger() {
    if (auto last = getLastTriggerTime(); last && PLSceneSupport::wholeSecondsSince(*last) < timeThreshold)
        return false;
    return conditionHolds();
}

void PLTimerScene::eventTrigger() {
    if (shouldTriggerInPopupQueue && !shouldTriggerInPopupQueue(overtime)) return;
    if (!isTimeToTrigger()) return;
    // Recorded only when it can be shown: without a screen, or over a fullscreen window, the
    // popup waits for a later tick.
    if (!PLNotification::canShowNotification()) return;
    PLNotification notification;
    notification.setTitle(PLAttributedText::plain(QString::fromStdString(title)));
    notification.setImage(PLNotification::imageNamed(QStringLiteral("icon_uninstall_logo")));
    fillNotification(notification);
    notification.setDismissOvertime(overtime);
    if (PLSceneSupport::present(notification, key(), event)) PLAppEventTrack::postEvent(showEvent());
}
