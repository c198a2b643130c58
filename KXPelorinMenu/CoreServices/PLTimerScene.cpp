/*
 * A repeating main-queue timer drives tick every ten seconds. Each tick rereads the rule from the
 * configuration in memory and stops if the rule is disabled or the language forbids popups.
 * eventTrigger then checks, in order, the registry gate with overtime, the scene's interval since
 * its last stored popup, the subclass condition and screen availability. It then builds the
 * notification, lets the subclass add the detail and button, and hands it to
 * PLSceneSupport::present. cloudControl is an optional fetch, guarded by the alive token.
 */
#include "KXPelorinMenu/CoreServices/PLTimerScene.h"

#include <chrono>

#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfig.h"
#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorinMenu/CoreServices/PLSceneSupport.h"
#include "KXPelorinMenu/CustomViews/PLNotification.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"

PLTimerScene::PLTimerScene(std::string title) : title(std::move(title)) {}

// The timer closure holds a raw `this`, so the timer is stopped before the scene goes.
PLTimerScene::~PLTimerScene() { stopTimer(); }

void PLTimerScene::startTimer() {
    // Restarting replaces a running timer, so a repeated setting leaves a single tick.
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
    // Without a configuration the fields keep their values. Since enable starts false, a scene
    // shows nothing until a configuration arrives.
    if (!config) {
        PLLog::debug("Scene " + logName() + " CloudControl Not Update");
        return;
    }
    PLLog::debug("Scene " + logName() + " CloudControl Updated");
    applyConfig(*config);
}

void PLTimerScene::cloudControl() {
    // The callback captures only a weak copy of the token, and `this` is used only after the token
    // is confirmed alive.
    std::weak_ptr<int> alive = alive_;
    PLSceneSupport::cloudConfig().request(
        PLCloudConfig::ConfigType::main, [this, alive](PLCloudConfig::ConfigType, bool, std::optional<PLCloudConfig::Model>) {
            // The answer arrives on a worker; the scene is read and written on the main thread.
            platform::dispatch::mainQueue()->async([this, alive] {
                if (alive.expired()) return;
                // The model passed to the callback is ignored; the rule comes from whatever
                // configuration the client holds now.
                const auto config = PLSceneSupport::cloudConfig().mainConfig();
                if (!config) {
                    PLLog::debug("Scene " + logName() + " CloudControl Fetch Failed");
                    return;
                }
                PLLog::debug("Scene " + logName() + " CloudControl Fetch Success");
                if (const PLBasePopConfig* rule = PLSceneSupport::firstRule(*config, ruleType()))
                    PLLog::debug("Scene " + logName() + " Popup Config: type " +
                                 std::to_string(static_cast<int>(rule->type())) + ", enable " +
                                 (rule->enable() ? "1" : "0") + ", overtime " + std::to_string(rule->overtime()) +
                                 ", popInterval " + std::to_string(rule->popInterval()) + ", title " + rule->title());
                applyConfig(*config);
            });
        });
}

void PLTimerScene::applyConfig(const PLMainConfig& config) {
    const PLBasePopConfig* rule = PLSceneSupport::firstRule(config, ruleType());
    if (!rule) return;
    PLLog::debug("Scene " + logName() + " Popup Enable: " + (rule->enable() ? "✅" : "❎"));
    // enable is copied unconditionally, unlike the two durations below it.
    enable = rule->enable();
    // A value that does not fit reads as missing: the field keeps what it had.
    if (auto seconds = PLSceneSupport::minutesToSeconds(rule->overtime())) overtime = *seconds;
    if (auto seconds = PLSceneSupport::minutesToSeconds(rule->popInterval())) timeThreshold = *seconds;
    applyRule(*rule);
    // The title and description are replaced even by empty texts.
    title = rule->title();
    desc = rule->desc();
}

void PLTimerScene::tick() {
    // Reading the rule first lets a rule that was just disabled stop this same tick.
    updateCloudData();
    if (!enable) return;
    if (!PLSceneSupport::languageAllowsPopup()) return;
    eventTrigger();
}

std::optional<platform::Date> PLTimerScene::getLastTriggerTime() const { return PLSceneSupport::storedDate(key()); }

bool PLTimerScene::isTimeToTrigger() {
    // Example: with an 86400 s threshold, a popup stored 3600 s ago blocks. A date in the future
    // gives a negative age and blocks too. With no stored date, only the condition decides.
    if (auto last = getLastTriggerTime(); last && PLSceneSupport::wholeSecondsSince(*last) < timeThreshold)
        return false;
    return conditionHolds();
}

void PLTimerScene::eventTrigger() {
    // With no gate set, only the scene's own checks apply.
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
    // The show event is posted only when the panel actually appeared.
    if (PLSceneSupport::present(notification, key(), event)) PLAppEventTrack::postEvent(showEvent());
}
