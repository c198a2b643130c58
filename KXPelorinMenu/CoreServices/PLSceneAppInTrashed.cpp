/*
 * Turns Trash watcher events into a deep-clean notification. setting starts the watcher, and each
 * reported path is resolved to an application bundle and filtered by identifier. For a bundle
 * moved in, the cloud rule is reread, then the enable flag, the language, the scene's own interval
 * and notification permission are checked before the notification is presented. Its button asks
 * the main application, over the bus, to clean what the application left behind.
 */
#include "KXPelorinMenu/CoreServices/PLSceneAppInTrashed.h"

#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfig.h"
#include "KXPelorinMenu/CoreServices/PLSceneSupport.h"
#include "KXPelorinMenu/CustomViews/PLNotification.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/DistributedNotificationCenter.h"

PLSceneAppInTrashed::PLSceneAppInTrashed() = default;

PLSceneAppInTrashed::~PLSceneAppInTrashed() = default;

void PLSceneAppInTrashed::setting() {
    // The watcher is created once; later calls to setting watch again with the same watcher.
    if (!watcher_) watcher_ = std::make_unique<PLFileInTrashWatcher>();
    // alive_ is declared after watcher_, so it is released first when the scene is destroyed, and
    // a callback delivered during the watcher's teardown already sees it expired and never touches
    // this.
    std::weak_ptr<bool> alive = alive_;
    watcher_->watch([this, alive](FileAction action, const std::string& path) {
        if (alive.expired()) return;
        handleTrashChange(action, path);
    });
}

const std::vector<std::string>& PLSceneAppInTrashed::excludeList() {
    static const std::vector<std::string> list{"com.codeweavers.CrossOverHelper", "com.vmware.proxyApp",
                                               "com.parallels.ApplicationGroupBridge", "com.parallels.winapp"};
    return list;
}

bool PLSceneAppInTrashed::isExcludedBundleId(const std::string& identifier) {
    // A plain prefix test: "com.apple.Safari" is excluded and "com.apple.iWork.Keynote" is not;
    // any identifier that merely starts with the letters "com.apple" is excluded as well.
    if (identifier.rfind("com.apple", 0) == 0) {
        for (const char* allowed : {"com.apple.iWork.Keynote", "com.apple.iWork.Numbers", "com.apple.dt.Xcode"})
            if (identifier.rfind(allowed, 0) == 0) return false;
        return true;
    }
    // The other excluded identifiers must match exactly.
    for (const auto& excluded : excludeList())
        if (identifier == excluded) return true;
    return false;
}

NSBundleExtension::BundlePointer PLSceneAppInTrashed::isReallyAppBundlePath(const std::string& path) {
    std::string candidate;
    // The path itself when it is an application, otherwise its enclosing bundle, or empty when
    // there is none.
    if (NSBundleExtension::isApplication(path))
        candidate = path;
    else
        candidate = NSBundleExtension::parentBundlePath(path).value_or("");
    // Only ".app" bundles count: not preference panes, not desktop entries.
    if (candidate.empty() || !NSBundleExtension::isApplication(candidate)) return nullptr;
    auto bundle = NSBundleExtension::safeCreateBundle(candidate);
    // A bundle without an identifier is rejected before the exclusion test.
    if (!bundle || bundle->identifier().empty()) return nullptr;
    if (isExcludedBundleId(bundle->identifier())) return nullptr;
    return bundle;
}

void PLSceneAppInTrashed::updateCloudData() {
    const auto config = PLSceneSupport::cloudConfig().mainConfig();
    // Without a main config, the current enable and popinterval stay as they are.
    if (!config) {
        PLLog::debug("Scene AppToTrash CloudControl Not Update");
        return;
    }
    PLLog::debug("Scene AppToTrash CloudControl Updated");
    const PLBasePopConfig* rule = PLSceneSupport::firstRule(*config, PLBasePopConfig::PopType::appInTrash);
    // Without a matching rule the settings are likewise left unchanged.
    if (!rule) return;
    PLLog::debug(std::string("Scene AppToTrash Popup Enable: ") + (rule->enable() ? "✅" : "❎"));
    enable = rule->enable();
    // When the interval does not convert, the previous popinterval stays.
    if (auto seconds = PLSceneSupport::minutesToSeconds(rule->popInterval())) popinterval = *seconds;
}

std::optional<platform::Date> PLSceneAppInTrashed::getLastTriggerTime() const {
    return PLSceneSupport::storedDate(key());
}

bool PLSceneAppInTrashed::isTimeToTrigger() const {
    const auto last = getLastTriggerTime();
    // Never triggered counts as due; otherwise, with the default 7200, 7199 elapsed seconds is
    // false and 7200 is true.
    return !last || PLSceneSupport::wholeSecondsSince(*last) >= popinterval;
}

void PLSceneAppInTrashed::handleTrashChange(FileAction action, const std::string& path) {
    const auto bundle = isReallyAppBundlePath(path);
    // The bundle is resolved before the action is tested, and the cloud data is reread only for an
    // application moved in.
    if (!bundle || action != FileAction::movedIn) return;
    updateCloudData();
    if (!enable || !PLSceneSupport::languageAllowsPopup() || !isTimeToTrigger()) return;
    if (!PLNotification::canShowNotification()) return;

    PLNotification notification;
    notification.setTitle(PLAttributedText::plain(QStringLiteral("深度清理")));
    notification.setImage(PLNotification::imageNamed(QStringLiteral("icon_uninstall_logo")));
    // A name that cannot be read leaves the highlighted part empty.
    const std::string name = NSBundleExtension::pl_appNameForAppBundle(bundle).value_or("");
    PLAttributedText detail;
    detail.append(QString::fromStdString(name), PLColor::pl_color(QStringLiteral("00B743")));
    detail.append(QStringLiteral(" 已被移除，可能存在系统残余垃圾，是否进行深度清理。"));
    notification.setDetail(detail);
    notification.addButton(QStringLiteral("清理残余"), PLNotificationButtonType::primary, [] {
        // The main application is brought up if needed before the request is posted.
        PLSceneSupport::activeMainAppIfNeed([] {
            platform::DistributedNotificationCenter::defaultCenter().post(PLMacroDefines::IPCKey().SceneCleanAppRemain());
        });
        PLNotification::hideNotification();
    });
    // Presented under the same key that getLastTriggerTime reads, with the event the center
    // attached at registration.
    PLSceneSupport::present(notification, key(), event);
}
