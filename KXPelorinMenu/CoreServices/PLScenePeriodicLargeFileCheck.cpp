/*
 * A timer scene that reminds the user to look for large files. On setting it stores the first
 * registration date once and starts the ten-second tick. On each tick that passes the base checks,
 * shouldCheckLargeFile measures the age of the main application's last scan, read from the shared
 * suite, and falls back to the registration date when no scan is stored. A fitting rule day count
 * replaces `day`. The notice shows that count, and its button brings the main application forward
 * and asks it to start the check.
 */
#include "KXPelorinMenu/CoreServices/PLScenePeriodicLargeFileCheck.h"

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/CoreServices/DataTrack/PLEvent.h"
#include "KXPelorinMenu/CoreServices/PLSceneSupport.h"
#include "KXPelorinMenu/CustomViews/PLNotification.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/DistributedNotificationCenter.h"

// This title holds only until the first applied rule replaces it with the rule's own title.
PLScenePeriodicLargeFileCheck::PLScenePeriodicLargeFileCheck() : PLTimerScene("深度清理") {}

void PLScenePeriodicLargeFileCheck::setting() {
    // Registration is stored before the timer starts, so every tick has a fallback reference even
    // when no scan was ever stored.
    setSceneRegisterTime();
    startTimer();
}

std::optional<platform::Date> PLScenePeriodicLargeFileCheck::getSceneRegisterTime() const {
    return PLSceneSupport::storedDate(key() + ".firstSetting");
}

void PLScenePeriodicLargeFileCheck::setSceneRegisterTime() {
    // Only the first registration is kept: each later setting leaves the stored date alone, so the
    // grace period counts from the very first start.
    if (getSceneRegisterTime()) return;
    PLSceneSupport::storeNow(key() + ".firstSetting");
}

std::optional<platform::Date> PLScenePeriodicLargeFileCheck::getLastCheckLargeFileTime() const {
    return PLSceneSupport::storedDate(PLMacroDefines::userDefaultsSuiteName(),
                                      PLMacroDefines::UserDefaultKey().LastTimeForLargeFileUsage);
}

bool PLScenePeriodicLargeFileCheck::shouldCheckLargeFile() {
    auto reference = getLastCheckLargeFileTime();
    if (!reference) reference = getSceneRegisterTime();
    // With neither a scan date nor a registration date, no reminder is shown.
    if (!reference) return false;
    const double age = static_cast<double>(PLSceneSupport::wholeSecondsSince(*reference));
    // Example: day 7 gives 604800 s, and a scan 691200 s (8 days) old passes. A date in the future
    // gives a negative age and never passes.
    return age >= day * 24 * 60 * 60;
}

void PLScenePeriodicLargeFileCheck::applyRule(const PLBasePopConfig& rule) {
    // A non-finite count, or one beyond ±maxWhole, leaves `day` as it was; a fitting count is cut
    // towards zero, so 7.9 becomes 7.
    if (auto days = PLSceneSupport::boundedWhole(static_cast<double>(rule.day()))) day = static_cast<double>(*days);
}

void PLScenePeriodicLargeFileCheck::fillNotification(PLNotification& notification) {
    // A `day` that does not fit shows as 0.
    const auto days = PLSceneSupport::boundedWhole(day).value_or(0);
    PLAttributedText detail = PLAttributedText::plain(QStringLiteral("您有"));
    detail.append(QStringLiteral(" ") + QString::number(days) + QStringLiteral(" "),
                  PLColor::pl_color(QStringLiteral("00B743")));
    detail.append(QStringLiteral("天以上未检查占用空间的大文件"));
    notification.setDetail(detail);
    notification.addButton(QStringLiteral("去检查"), PLNotificationButtonType::primary, [] {
        // The message is posted only once the main application runs, which can take up to 15 s,
        // while the panel hides at once.
        PLSceneSupport::activeMainAppIfNeed([] {
            PLLog::info("🏀 去激活主程序");
            platform::DistributedNotificationCenter::defaultCenter().post(PLMacroDefines::IPCKey().SceneLargeFileCheck());
        });
        PLNotification::hideNotification();
        PLAppEventTrack::postEvent(PLEvent::rawValue(PLEvent::LargeFilesUnused::action));
    });
}

int PLScenePeriodicLargeFileCheck::showEvent() const { return PLEvent::rawValue(PLEvent::LargeFilesUnused::show); }
