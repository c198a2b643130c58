#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "KXPelorin/CoreServices/CloudConfig/PLBasePopConfig.h"
#include "Platform/Value.h"

class PLCloudConfig;
class PLNotification;
class PLMainConfig;

// What the scenes share: the cloud configuration they read, conversions of stored and cloud
// values, the language rule and bringing the main application forward. Main thread only.
class PLSceneSupport {
public:
    PLSceneSupport() = delete;

    // The shared client unless a test installed another (nullptr: back to the shared one).
    static PLCloudConfig& cloudConfig();
    static void setCloudConfig(PLCloudConfig* config);

    // The first rule of that type in the configuration, when there is one.
    static const PLBasePopConfig* firstRule(const PLMainConfig& config, PLBasePopConfig::PopType type);

    // The largest number of seconds (or days) a stored or cloud value may give; beyond it, or
    // non-finite, the value reads as missing, so no timer or integer conversion can overflow.
    static constexpr std::int64_t maxWhole = 2'147'483'647;
    // A whole number cut towards zero, when the value is finite and within ±maxWhole.
    static std::optional<std::int64_t> boundedWhole(double value);
    // Minutes from a rule as seconds, when they stay within ±maxWhole.
    static std::optional<std::int64_t> minutesToSeconds(std::int64_t minutes);

    static platform::Date now();
    // The date under `key` in the standard defaults, when it is a date of a plausible year.
    static std::optional<platform::Date> storedDate(const std::string& key);
    static std::optional<platform::Date> storedDate(const std::string& suite, const std::string& key);
    static void storeNow(const std::string& key);
    // Whole seconds from `date` to now, cut towards zero (negative for a date in the future).
    static std::int64_t wholeSecondsSince(const platform::Date& date);

    // The interface language: the in-app choice, else the companion bundle's localisation that
    // the locale variables prefer (LANGUAGE first); none when the bundle has no localisations.
    static std::optional<std::string> interfaceLanguage();
    // Popups are written in Chinese: only a Chinese (or undeterminable) language shows them.
    static bool languageAllowsPopup();

    // Runs `block` once the main application runs: at once when it owns its bus name, else
    // after launching its bundle, as soon as it owns the name (at most 15 s later). Nothing
    // runs when it cannot be found or started.
    static void activeMainAppIfNeed(std::function<void()> block);
    static constexpr double mainAppWaitSeconds = 15.0;

    // The end of every popup: the "忽略" button, then, in this order, the scene's date under
    // `key`, its event, the show. True when the notification was shown.
    static bool present(PLNotification& notification, const std::string& key, const std::function<void()>& event);
};
