/*
 * Decides whether and when to offer an update and starts its installer. checkUpdate allows one
 * check per 30 minutes unless a forced update is stored, then re-reads the stored forced
 * configuration or asks the cloud configuration service. checkUpdateConfig applies the enable
 * flag, the pop interval for optional updates and the version rules, and records the pop date when
 * it offers. manualUpdate checks only the versions. startUpdate refuses non-https addresses or a
 * package without a valid digest before handing off to the installer, which tests may replace.
 */
#include "KXPelorin/Main/Update/PLUpdateManager.h"

#include <ctime>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfig.h"
#include "KXPelorin/Main/Common/WebPage.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/BuildVersion.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Settings.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

namespace {

// User-defaults keys: the check and pop dates, the close-after-forced-cancel flag and the stored
// forced-update marker.
constexpr const char* kLastUpdateCheckDate = "LastUpdateCheckDate";
constexpr const char* kLastUpdatePopDate = "LastUpdatePopDate";
constexpr const char* kForceUpdateCloseApp = "ForceUpdateCloseApp";
constexpr const char* kStoredForceUpdate = "Update_ForceUpdate";
// Seconds: 30 minutes between automatic checks, and one day for the pop interval.
constexpr double kCheckInterval = 1800;
constexpr double kSecondsPerDay = 86400;
// The website edition's two programs, main application first: the update replaces both.
constexpr const char* kWebsiteMainIdentifier = "com.orb.solvane.web";
constexpr const char* kWebsiteTrayIdentifier = "com.orb.solvane.webtray";

// Guards installerOverride between setInstallerForTesting and installer().
std::mutex installerMutex;
PLUpdateManager::Installer installerOverride;

// The system log, not the program's log files.
void systemLog(const std::string& line) { std::fprintf(stderr, "KXPelorin: %s\n", line.c_str()); }

platform::Date now() { return platform::Date{platform::Clock::current().secondsSince1970()}; }

// Formats as UTC: 0 seconds gives "1970-01-01 00:00:00 +0000".
std::string describe(platform::Date date) {
    std::time_t seconds = static_cast<std::time_t>(date.secondsSince1970);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

std::optional<platform::Date> storedDate(const char* key) {
    return platform::UserDefaults::standard()->dateForKey(key);
}

// An empty part, one that is not all digits, or one beyond `bits` counts as 0.
std::uint64_t part(const std::string& text, unsigned bits) {
    if (text.empty()) return 0;
    std::uint64_t value = 0;
    // limit is the largest value that fits in `bits` bits, 65535 for 16; once the running value
    // passes it the part is 0, so "70000" as a 16-bit part gives 0.
    const std::uint64_t limit = (std::uint64_t{1} << bits) - 1;
    for (char c : text) {
        // One non-digit makes the whole part 0: "1a" gives 0.
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > limit) return 0;
    }
    return value;
}

PLUpdateManager::Installer installer() {
    std::lock_guard lock(installerMutex);
    // The override is returned as a copy, so the lock is not held while installing.
    if (installerOverride) return installerOverride;
    return [](const std::string& url, const std::string& name, const std::string& md5,
              const std::vector<std::string>& terminate, PLAppleScript::CompletionHandler completion) {
        return PLAppleScript::upgradeTo(url, name, md5, terminate, std::move(completion));
    };
}

}  // namespace

const std::string& PLUpdateManager::runningVersion() { return platform::BuildVersion::release(); }

PLUpdateManager& PLUpdateManager::shareInstance() {
    static PLUpdateManager* manager = new PLUpdateManager;  // answers may still arrive during exit
    return *manager;
}

void PLUpdateManager::setInstallerForTesting(Installer installer) {
    std::lock_guard lock(installerMutex);
    installerOverride = std::move(installer);
}

bool PLUpdateManager::isForceUpdateCloseApp() const {
    auto value = platform::UserDefaults::standard()->object(kForceUpdateCloseApp);
    auto flag = value.get<bool>();
    // A missing or non-boolean value counts as false.
    return flag && *flag;
}

void PLUpdateManager::setForceUpdateCloseAppFlag(bool flag) {
    platform::UserDefaults::standard()->set(kForceUpdateCloseApp, flag);
}

void PLUpdateManager::checkUpdate(Completion completion) {
    auto defaults = platform::UserDefaults::standard();
    auto forcedValue = defaults->object(kStoredForceUpdate);
    // A missing or non-boolean marker means no forced update is stored.
    const bool forced = forcedValue.get<bool>() && *forcedValue.get<bool>();
    auto lastCheck = storedDate(kLastUpdateCheckDate);
    // lastCheck − now ≥ −1800 means the last check was at most 30 minutes ago or lies in the
    // future: 1000 s ago gives −1000, which is recent.
    const bool recent = lastCheck && lastCheck->secondsSince1970 - now().secondsSince1970 >= -kCheckInterval;
    // Recent checks are skipped unless a forced update is stored.
    if (recent && !forced) {
        systemLog("checkUpdate less than 30 minitues. lastCheckDate:" + describe(*lastCheck));
        if (completion) completion(false, nullptr);
        return;
    }
    // The check time is stored before any work, so a check that then fails still holds off the
    // next one for 30 minutes.
    defaults->set(kLastUpdateCheckDate, now());

    // Getting here with recent set means a forced update is stored: it is re-read from user
    // defaults instead of asking the service again, and removed if it cannot be read or is not
    // offered.
    if (recent) {
        platform::dispatch::globalQueue()->async([this, completion = std::move(completion)] {
            auto config = std::make_shared<PLUpdateConfig>();
            if (!config->readFroceInfoFromUserDefaults()) {
                config->removeForceInfoFromUserDefaults();
                systemLog("checkUpdate readFroceInfoFromUserDefaults");
                if (completion) completion(false, nullptr);
                return;
            }
            const bool offer = checkUpdateConfig(*config);
            if (!offer) config->removeForceInfoFromUserDefaults();
            if (completion) completion(offer, config);
        });
        return;
    }

    platform::dispatch::globalQueue()->async([this, completion = std::move(completion)] {
        PLCloudConfig::sharedInstance().request(
            PLCloudConfig::ConfigType::update,
            [this, completion](PLCloudConfig::ConfigType, bool success, std::optional<PLCloudConfig::Model> model) {
                // A failed request, or a model that is not an update configuration, returns
                // without calling completion.
                if (!success || !model) return;
                auto config = std::get_if<std::shared_ptr<const PLUpdateConfig>>(&*model);
                if (!config || !*config) return;
                (*config)->saveForceInfoToUserDefaults();
                const bool offer = checkUpdateConfig(**config);
                // A forced configuration that is not offered has its just-saved force info removed
                // again.
                if (!offer && (*config)->forceUpdate()) (*config)->removeForceInfoFromUserDefaults();
                if (completion) completion(offer, *config);
            });
    });
}

// No 30-minute limit, enable flag or pop interval applies here; only the version comparison
// decides.
void PLUpdateManager::manualUpdate(ManualCompletion completion) {
    PLCloudConfig::sharedInstance().request(
        PLCloudConfig::ConfigType::update,
        [this, completion = std::move(completion)](PLCloudConfig::ConfigType, bool success,
                                                   std::optional<PLCloudConfig::Model> model) {
            std::shared_ptr<const PLUpdateConfig> config;
            if (success && model)
                if (auto update = std::get_if<std::shared_ptr<const PLUpdateConfig>>(&*model)) config = *update;
            // A failed request is not "no newer version".
            const CheckResult result = !config                          ? CheckResult::failed
                                       : isManualUpdateVersionOK(*config) ? CheckResult::newer
                                                                          : CheckResult::latest;
            // The configuration is passed only with newer.
            if (completion) completion(result, result == CheckResult::newer ? config : nullptr);
        });
}

bool PLUpdateManager::checkUpdateConfig(const PLUpdateConfig& config) {
    PLLog::info("checkUpdate version:" + config.version() + " updatever:" + config.updateVersion() +
                " forceupdate:" + (config.forceUpdate() ? "true" : "false") +
                " popinterval:" + std::to_string(config.popInterval()));
    if (!config.enable()) {
        systemLog("checkUpdate update is disabled. ");
        return false;
    }
    if (!config.forceUpdate()) {
        auto lastPop = storedDate(kLastUpdatePopDate);
        // Only optional updates with a stored pop date and an interval of at least one day are
        // held back.
        if (lastPop && config.popInterval() >= 1) {
            // An interval beyond any representable time never ends.
            const double window = config.popInterval() > std::numeric_limits<std::int64_t>::max() / 86400
                                      ? std::numeric_limits<double>::infinity()
                                      : static_cast<double>(config.popInterval()) * kSecondsPerDay;
            // With an interval of 3 days (259200 s), a last pop 2 days ago gives −172800 ≥
            // −259200, so the offer is held back.
            if (lastPop->secondsSince1970 - now().secondsSince1970 >= -window) {
                systemLog("checkUpdate popinterval fail. less than " + std::to_string(config.popInterval()) +
                          " days. lastPopDate:" + describe(*lastPop));
                return false;
            }
        }
    }
    if (isUpdateVersionOK(config)) {
        // The pop date is stored only when an offer is made, which starts the next interval.
        platform::UserDefaults::standard()->set(kLastUpdatePopDate, now());
        return true;
    }
    PLLog::info("checkUpdate isUpdateVersionOK fail");
    return false;
}

bool PLUpdateManager::isUpdateVersionOK(const PLUpdateConfig& config) const {
    const std::uint64_t cur = getVersionNumber(runningVersion());
    const std::uint64_t upd = getVersionNumber(config.updateVersion());
    // The offered version must parse to nonzero and be above the running one.
    if (upd == 0 || cur >= upd) {
        PLLog::info("checkUpdate updateversion fail");
        return false;
    }
    const std::uint64_t ver = getVersionNumber(config.version());
    // A nonzero version field caps the running version: running 2.0 with a version field of 1.9 is
    // refused.
    if (ver != 0 && ver < cur) {
        PLLog::info("checkUpdate version fail");
        return false;
    }
    return true;
}

bool PLUpdateManager::isManualUpdateVersionOK(const PLUpdateConfig& config) const {
    const std::uint64_t cur = getVersionNumber(runningVersion());
    const std::uint64_t upd = getVersionNumber(config.updateVersion());
    // Unlike isUpdateVersionOK, the version field is not consulted.
    if (upd != 0 && cur < upd) return true;
    PLLog::info("checkUpdate updateversion fail");
    return false;
}

void PLUpdateManager::startUpdate(const PLUpdateConfig& config, UpdateCompletion completion) {
    // finish accepts a null completion.
    auto finish = [completion](bool installed) {
        if (completion) completion(installed);
    };
    // Only a package named over TLS, fetched over TLS and checked against its digest may reach
    // the installer.
    if (!PLCloudConfig::isHttpsAddress(platform::Settings::string("CLOUD_URL"))) {
        PLLog::error("upgrade refused: the update service address is not https");
        return finish(false);
    }
    if (!PLCloudConfig::isHttpsAddress(config.downloadUrl())) {
        PLLog::error("upgrade refused: the package address is not https");
        return finish(false);
    }
    if (!config.isInstallable()) {
        PLLog::error("upgrade refused: the package has no valid digest");
        return finish(false);
    }
    // The installer gets the package address, kPackageName, the digest and the two program
    // identifiers it is to close; it returns whether it started.
    const bool started = installer()(
        config.downloadUrl(), kPackageName, config.downloadMd5(), {kWebsiteMainIdentifier, kWebsiteTrayIdentifier},
        [finish](std::optional<platform::AppleEventDescriptor> result, std::optional<platform::Error> error) {
            // The upgrade quits this program among others: our exit ends only our wait for it. Its
            // helper then writes the result into this program's log, which the user is told of.
            if (error && error->domain == platform::kPosixErrorDomain && error->code == ECANCELED) {
                // ECANCELED in the POSIX domain is taken as this program's own exit: it is
                // reported as not installed, with the main log file named.
                const std::string log = PLLog::mainFile().string();
                systemLog("upgrade goes on after the program ends; its result goes to the program's log" +
                          (log.empty() ? std::string() : ", " + log));
                return finish(false);
            }
            // result and error are each optional and logged as nil when absent; success means no
            // error.
            std::string resultText = "nil";
            if (result) resultText = result->stringValue().value_or("<descriptor>");
            systemLog("upgrade result:" + resultText + " error:" + (error ? error->description() : "nil"));
            finish(!error);
        });
    // If the installer did not start, completion is called here with false.
    if (!started) {
        PLLog::error("upgrade not started: the maintenance script cannot be installed");
        finish(false);
    }
}

void PLUpdateManager::navigateToWebsite(const PLUpdateConfig& config) {
    // An empty download address opens only the website page.
    if (!config.downloadUrl().empty()) platform::Workspace::openURL(config.downloadUrl());
    WebPage::open("Website", "WEB_URL", "/mac/index.html");
}

// Splits on every dot, so "1..2" has an empty middle part, which counts as 0.
std::uint64_t PLUpdateManager::getVersionNumber(const std::string& version) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t dot; (dot = version.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(version.substr(start, dot - start));
    parts.push_back(version.substr(start));

    // A single part is its plain value of up to 32 bits, not shifted: "7" gives 7.
    if (parts.size() == 1) return part(parts[0], 32);
    // The first part is shifted by 47, the second by 31 and the third added below: "2.3.4" gives
    // (2<<47) + (3<<31) + 4; any part after the third is ignored.
    std::uint64_t value = (part(parts[0], 16) << 47) + (part(parts[1], 16) << 31);
    if (parts.size() >= 3) value += part(parts[2], 32);
    return value;
}
