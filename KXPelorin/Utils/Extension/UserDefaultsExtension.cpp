/*
 * Reads and writes the program's flags as booleans in the standard user defaults. A few values
 * also go to a shared suite named by PLMacroDefines: the experience-plan flag is written to both
 * stores, and the first launch time lives only in the suite. sharedSuite returns null when the
 * suite is not usable, so writes to it are skipped and reads report false or absent. The "first
 * exit" getters are one-shot and write a marker as they read.
 */
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/UserDefaults.h"

namespace {

// About 31 million years either side of 1970: any day count from such a time fits an integer.
constexpr double kLargestLaunchTime = 1e15;

const PLUserDefaultKey& keys() { return PLMacroDefines::UserDefaultKey(); }

bool boolean(const std::string& key) { return platform::UserDefaults::standard()->boolForKey(key); }

void setBoolean(const std::string& key, bool value) { platform::UserDefaults::standard()->set(key, value); }

std::shared_ptr<platform::UserDefaults> sharedSuite() {
    auto suite = platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName());
    // Callers test for null instead of checking usability themselves.
    return suite->isUsable() ? suite : nullptr;
}

bool firstTime(const std::string& key) {
    auto defaults = platform::UserDefaults::standard();
    // Only a stored string counts as the marker. A missing key, or a value of any other type,
    // gives true, and the key is then set to "1".
    if (defaults->object(key).is<std::string>()) return false;
    defaults->set(key, "1");
    return true;
}

}  // namespace

bool UserDefaultsExtension::getHEIPStatus() { return boolean(keys().UXPlan); }

void UserDefaultsExtension::setHEIPStatus(bool joined) {
    setBoolean(keys().UXPlan, joined);
    // Written to the standard defaults first, then mirrored into the shared suite when it is
    // usable.
    if (auto suite = sharedSuite()) suite->set(keys().UXPlan, joined);
}

bool UserDefaultsExtension::getUserPrivacyStatus() { return boolean(keys().PrivacyStatus); }
void UserDefaultsExtension::setUserPrivacyStatus(bool accepted) { setBoolean(keys().PrivacyStatus, accepted); }

bool UserDefaultsExtension::getFirstEnterAPP() { return boolean(keys().FirstEnterAPP); }
void UserDefaultsExtension::setFirstEnterAPPStatus(bool status) { setBoolean(keys().FirstEnterAPP, status); }

bool UserDefaultsExtension::getAutoLaunchAppStatus() { return boolean(keys().AutoLaunchTrayApp); }
void UserDefaultsExtension::setAutoLaunchAppStatus(bool status) { setBoolean(keys().AutoLaunchTrayApp, status); }

bool UserDefaultsExtension::getAutoStartedStatus() { return boolean(keys().AutoStarted); }
// Only ever sets the flag true; nothing here clears it.
void UserDefaultsExtension::setAutoStarted() { setBoolean(keys().AutoStarted, true); }

bool UserDefaultsExtension::getManualAutoStartedStatus() { return boolean(keys().ManualAutoLaunch); }
void UserDefaultsExtension::setManualAutoStarted() { setBoolean(keys().ManualAutoLaunch, true); }

bool UserDefaultsExtension::getAutoStartTray() { return boolean(keys().AutoStartTray); }
void UserDefaultsExtension::setAutoStartTrayStatus(bool status) { setBoolean(keys().AutoStartTray, status); }

// True on the first call only, because the call stores the marker; later calls return false.
bool UserDefaultsExtension::getFirstExitAPP() { return firstTime(keys().FirstExitAPP); }
bool UserDefaultsExtension::getFirstManualExitAPP() { return firstTime(keys().FirstManualExitAPP); }

bool UserDefaultsExtension::getFirstLaunchAppTimeStatus() {
    auto suite = sharedSuite();
    // False when the suite is unusable, and when the key is missing; the stored value is not
    // checked.
    return suite && suite->contains(keys().FirstLaunchAppTime);
}

void UserDefaultsExtension::setFirstLaunchAppTime(double secondsSince1970) {
    // Silently dropped when the suite is not usable.
    if (auto suite = sharedSuite()) suite->set(keys().FirstLaunchAppTime, secondsSince1970);
}

std::optional<double> UserDefaultsExtension::getFirstLaunchAppTime() {
    auto suite = sharedSuite();
    if (!suite) return std::nullopt;
    const platform::Value value = suite->object(keys().FirstLaunchAppTime);
    double seconds;
    // The time may be stored as a floating-point number or as an integer; any other type counts as
    // absent.
    if (auto number = value.get<double>())
        seconds = *number;
    else if (auto integer = value.get<std::int64_t>())
        seconds = static_cast<double>(*integer);
    else
        return std::nullopt;
    // NaN, infinities and times beyond the limit are treated as absent, as if never stored.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestLaunchTime) return std::nullopt;
    return seconds;
}
