/*
 * Static helpers shared by the scenes. The cloud configuration lookup lets a test install its own
 * client. Conversions turn stored dates and cloud numbers into bounded values or nothing, so later
 * arithmetic cannot overflow. The language rule picks the interface language from the in-app
 * choice, the bundle localisations and the locale variables. Activation launches the main
 * application and polls until it runs. `present` is the common last step of every popup.
 */
#include "KXPelorinMenu/CoreServices/PLSceneSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfig.h"
#include "KXPelorin/CoreServices/CloudConfig/PLMainConfig.h"
#include "KXPelorinMenu/CustomViews/PLNotification.h"
#include "PLLib/Utility/Localize.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

namespace {

// Not owned. nullptr means the shared client; setCloudConfig swaps it.
PLCloudConfig* installedConfig = nullptr;

// Dates before 1900 or after 5000 are no dates a scene wrote.
constexpr double earliestDate = -2'208'988'800.0;
constexpr double latestDate = 95'617'584'000.0;

// Missing, NaN, infinite and out-of-range values all read as no date. This keeps the subtraction
// in wholeSecondsSince within int64 range.
std::optional<platform::Date> plausibleDate(std::optional<platform::Date> date) {
    if (!date || !std::isfinite(date->secondsSince1970) || date->secondsSince1970 < earliestDate ||
        date->secondsSince1970 > latestDate)
        return std::nullopt;
    return date;
}

// "zh_CN.UTF-8" → "zh-Hans", "en_US.UTF-8" → "en", "C" → "C".
std::string languageOfLocale(const std::string& locale) {
    // An empty locale gives an empty language, which matches no localisation, so interfaceLanguage
    // falls back to "en".
    std::string language = locale.substr(0, locale.find_first_of("_.@-"));
    if (language == "zh") return "zh-Hans";
    return language;
}

std::string preferredLocale() {
    // LANGUAGE is a colon-separated priority list, and only its first entry counts. An empty first
    // entry, as in ":en", falls through to the other variables.
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string first(list);
        first = first.substr(0, first.find(':'));
        if (!first.empty()) return first;
    }
    // LC_ALL is read first, then LC_MESSAGES, then LANG; empty values are skipped.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

// The polling closure owns this struct, and the struct owns the timer. Resetting the timer when
// the wait ends breaks that loop.
struct MainAppWait {
    std::shared_ptr<platform::dispatch::Timer> timer;
    std::function<void()> block;
    platform::Clock::MonoTime deadline;
};

}  // namespace

PLCloudConfig& PLSceneSupport::cloudConfig() {
    return installedConfig ? *installedConfig : PLCloudConfig::sharedInstance();
}

void PLSceneSupport::setCloudConfig(PLCloudConfig* config) { installedConfig = config; }

const PLBasePopConfig* PLSceneSupport::firstRule(const PLMainConfig& config, PLBasePopConfig::PopType type) {
    // Only the first match counts; later rules of the same type are ignored.
    for (const auto& rule : config.popupArray())
        if (rule.type() == type) return &rule;
    return nullptr;
}

std::optional<std::int64_t> PLSceneSupport::boundedWhole(double value) {
    // Examples: 7.9 → 7, -3.5 → -3, 2147483647.5 → 2147483647. 2147483648.0 fails because it
    // reaches maxWhole + 1.
    if (!std::isfinite(value) || std::fabs(value) >= static_cast<double>(maxWhole) + 1.0) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(value));
}

std::optional<std::int64_t> PLSceneSupport::minutesToSeconds(std::int64_t minutes) {
    // maxWhole / 60 is 35791394. That many minutes gives 2147483640 s and is accepted; one more
    // minute is rejected.
    if (minutes > maxWhole / 60 || minutes < -maxWhole / 60) return std::nullopt;
    return minutes * 60;
}

platform::Date PLSceneSupport::now() {
    return platform::Date{platform::Clock::current().secondsSince1970()};
}

std::optional<platform::Date> PLSceneSupport::storedDate(const std::string& key) {
    return plausibleDate(platform::UserDefaults::standard()->dateForKey(key));
}

std::optional<platform::Date> PLSceneSupport::storedDate(const std::string& suite, const std::string& key) {
    auto defaults = platform::UserDefaults::suite(suite);
    // A suite that cannot be opened reads as no date.
    if (!defaults->isUsable()) return std::nullopt;
    return plausibleDate(defaults->dateForKey(key));
}

void PLSceneSupport::storeNow(const std::string& key) { platform::UserDefaults::standard()->set(key, now()); }

std::int64_t PLSceneSupport::wholeSecondsSince(const platform::Date& date) {
    // Both dates are bounded, so the difference fits.
    return static_cast<std::int64_t>(std::trunc(now().secondsSince1970 - date.secondsSince1970));
}

std::optional<std::string> PLSceneSupport::interfaceLanguage() {
    // An in-app language choice wins over the bundle and the environment.
    if (auto chosen = Localize::currentLanguage()) return chosen;
    const auto localizations = platform::Bundle::main()->localizations();
    if (localizations.empty()) return std::nullopt;
    const std::string wanted = languageOfLocale(preferredLocale());
    if (std::find(localizations.begin(), localizations.end(), wanted) != localizations.end()) return wanted;
    // Example: LANG=fr_FR.UTF-8 with localisations [en, zh-Hans] wants "fr", finds none and
    // returns "en". Without "en" the result is the first localisation.
    if (std::find(localizations.begin(), localizations.end(), "en") != localizations.end()) return "en";
    return localizations.front();
}

bool PLSceneSupport::languageAllowsPopup() {
    const auto language = interfaceLanguage();
    // The "zh-Han" prefix matches both zh-Hans and zh-Hant.
    return !language || language->rfind("zh-Han", 0) == 0;
}

void PLSceneSupport::activeMainAppIfNeed(std::function<void()> block) {
    const std::string identifier = PLMacroDefines::mainBundleIdentifer();
    if (platform::Workspace::isRunning(identifier)) {
        // When the application already runs, the block runs synchronously, before this call
        // returns.
        block();
        return;
    }
    const auto location = platform::Workspace::urlForApplication(identifier);
    // Without an installed bundle, or if the launch fails, the block is dropped and never runs.
    if (location.empty() || !platform::Workspace::launchApplication(location)) return;
    // The main application claims its name once its observers exist; a blind delay could post
    // before that, so the message waits for the name.
    auto wait = std::make_shared<MainAppWait>();
    wait->block = std::move(block);
    wait->deadline = platform::Clock::current().monotonic() + platform::seconds(mainAppWaitSeconds);
    wait->timer = platform::dispatch::Timer::schedule(
        platform::dispatch::mainQueue(), std::chrono::milliseconds(100), true, [wait, identifier] {
            // A tick that is already queued after the wait ended finds no timer, so the block runs
            // at most once.
            if (!wait->timer) return;
            // Polls every 100 ms. Once the deadline passes, the block runs even if the application
            // never came up.
            if (!platform::Workspace::isRunning(identifier) && platform::Clock::current().monotonic() < wait->deadline)
                return;
            wait->timer->invalidate();
            wait->timer.reset();
            auto run = std::move(wait->block);
            run();
        });
}

bool PLSceneSupport::present(PLNotification& notification, const std::string& key, const std::function<void()>& event) {
    notification.addButton(QStringLiteral("忽略"), PLNotificationButtonType::normal,
                           [] { PLNotification::hideNotification(); });
    // The date is stored before the show, so a failed show still counts against the scene's
    // interval. The event also runs first, recording the shared gap.
    storeNow(key);
    if (event) event();
    return PLNotification::showNotification(notification);
}
