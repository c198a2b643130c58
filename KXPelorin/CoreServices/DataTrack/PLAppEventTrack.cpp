/*
 * Builds and sends the statistics reports: send picks the path for the type, holds back usage
 * reports unless the user joined the experience plan, assembles the query fields with
 * dataPackageForEvent and issues one GET through PLNetworkUtil, whose reply postData only logs.
 * The identifier helpers keep their value in function-local statics, so the first call in a
 * process fixes them, while pid, partner and prePartner are read again for each report. The system
 * root that the host lookups read sits behind a mutex, so setSystemRoot and the readers may run on
 * different threads.
 */
#include "PLAppEventTrack.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "KXPelorin/Utils/Tools/PLNetworkUtil.h"
#include "KXPelorinLib/Hardware/AppleSpecificationsViewModel.h"
#include "KXPelorinLib/LegacyVersionCompatibility/LegacyVersionCompatibility.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/BuildVersion.h"
#include "Platform/Clock.h"
#include "Platform/HostIdentity.h"
#include "Platform/Settings.h"
#include "Platform/UserDefaults.h"

namespace {

using Type = PLAppEventTrack::EventTackType;

// Key in the standard user defaults; getInstallDate writes it on its first call and reads it
// afterwards.
constexpr const char* kInstallDateKey = "InstallDate";
// Thirty-two '0' characters, used in place of the serial when getDeviceID finds none, so nid, mid
// and m2 still get a value.
const std::string kNoSerialNumber(32, '0');

// Guards systemRoot; setSystemRoot writes it and currentRoot reads it, both under this lock.
std::mutex rootMutex;
std::filesystem::path systemRoot = "/";

// Returns a copy taken under the lock, so the caller never sees a path while it is being assigned.
std::filesystem::path currentRoot() {
    std::lock_guard lock(rootMutex);
    return systemRoot;
}

// tray and trayDaily share one path and differ only in the "24h" field; nullptr for a value
// outside the enumeration makes send skip the report.
const char* pathFor(Type type) {
    switch (type) {
        case Type::install: return "/reg/orbwell_ins.htm";
        case Type::tray:
        case Type::trayDaily: return "/orbwell/tray.html";
        case Type::uninstall: return "/reg/orbwell_uni.htm";
        case Type::event: return "/orbwell/instcomp.htm";
    }
    return nullptr;
}

// Only these need the user-experience plan; install and uninstall reports go out regardless.
bool isUsageReport(Type type) { return type == Type::tray || type == Type::trayDaily || type == Type::event; }

// Read at every report, so turning the plan on or off affects the next report.
bool joinedUserExperiencePlan() {
    auto suite = platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName());
    return suite->boolForKey(PLMacroDefines::UserDefaultKey().UXPlan);
}

// Trailing slashes are dropped so host + path gives a single slash, e.g. "h//" becomes "h" and the
// URL "h/reg/orbwell_ins.htm".
std::string statisticsHost() {
    std::string host = platform::Settings::string("STATS_URL");
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

std::string orEmpty(const std::optional<std::string>& value) { return value.value_or(std::string()); }

// Read once per process and shared by nid and getMID, so both hash the same text.
const std::string& serialOrZeros() {
    static const std::string text = PLAppEventTrack::getDeviceID().value_or(kNoSerialNumber);
    return text;
}

// Local calendar day of a moment, counted from 1970-01-01.
std::int64_t localDayNumber(platform::Clock::WallTime moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    ::tzset();
    ::localtime_r(&seconds, &local);
    // Rebuilding the local date as a civil date drops the hours, so sys_days counts whole days;
    // e.g. local 2 Jan 1970 at any hour gives 1.
    const std::chrono::year_month_day day{std::chrono::year(local.tm_year + 1900),
                                          std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                          std::chrono::day(static_cast<unsigned>(local.tm_mday))};
    return std::chrono::sys_days(day).time_since_epoch().count();
}

platform::Clock::WallTime toWallTime(platform::Date date) {
    // Fractional seconds are dropped before converting to the clock's duration.
    const auto seconds = std::chrono::duration<double>(std::floor(date.secondsSince1970));
    return platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(seconds));
}

// A server that answered with an error status did not take the report.
bool answeredWithSuccess(const platform::Dict& reply) {
    auto found = reply.find("status");
    // A missing or non-integer status counts as failure; only 200 to 299 passes.
    const std::int64_t* status = found == reply.end() ? nullptr : found->second.get<std::int64_t>();
    return status && *status >= 200 && *status <= 299;
}

}  // namespace

// Status 0 is sent only by event reports; dataPackageForEvent ignores it for the other types.
void PLAppEventTrack::post(EventTackType type) { send(type, 0); }

void PLAppEventTrack::postEvent(int event) { send(EventTackType::event, event); }

void PLAppEventTrack::postEvent(int event, std::function<void()> finished) {
    send(EventTackType::event, event, std::move(finished));
}

// finish runs the callback on every early return; on the network path the completion runs it
// instead, after logging, so it runs exactly once on each path.
void PLAppEventTrack::send(EventTackType type, int status, std::function<void()> finished) {
    const auto finish = [&finished] {
        if (finished) finished();
    };
    const char* path = pathFor(type);
    // A type with no path sends nothing but still runs the callback.
    if (!path) return finish();
    if (isUsageReport(type) && !joinedUserExperiencePlan()) return finish();

    const std::string host = statisticsHost();
    const std::string url = host + path;
    platform::Dict fields = dataPackageForEvent(type, status);
    if (host.empty()) {
        // Reports are off until a host is configured: the failure line, and no lookup.
        postData(url, fields, platform::Error{"PLAppEventTrack", 0, "no statistics host"});
        return finish();
    }
    // url and fields are copied into the closure because the completion may run after send has
    // returned; finished is moved only here, after the last use of finish.
    PLNetworkUtil::get(url, fields, [url, fields, finished = std::move(finished)](platform::Result<platform::Dict> result) {
        postData(url, fields, result);
        if (finished) finished();
    });
}

void PLAppEventTrack::postData(const std::string& url, const platform::Dict& fields,
                               const platform::Result<platform::Dict>& result) {
    // Success needs both a delivered result and a 2xx status inside the reply.
    if (result.ok() && answeredWithSuccess(result.value())) {
        // The reply's status and size: its body can be megabytes and says nothing we keep.
        const platform::Dict& reply = result.value();
        const auto data = reply.find("data");
        const platform::Data* body = data == reply.end() ? nullptr : data->second.get<platform::Data>();
        // reply.at is reached only after answeredWithSuccess has found an integer status, so it
        // does not throw here.
        PLLog::info("🔥打点 suc " + url + " " + platform::Value(fields).toJson() + " status " +
                    std::to_string(*reply.at("status").get<std::int64_t>()) + " size " +
                    std::to_string(body ? body->size() : 0));
    } else {
        PLLog::info("🔥打点 fail " + url);
    }
}

platform::Dict PLAppEventTrack::dataPackageForEvent(EventTackType type, int status) {
    // Read once, so "pid" and the partner fallback below agree within one report.
    const std::string channel = pid();
    platform::Dict fields{
        {"nid", nid()},
        {"mid", mid()},
        {"m2", m2()},
        {"ver", ver()},
        {"spl", curPreferedLanguage()},
        {"sysver", osVer()},
        {"pid", channel},
        {"ipartner", partner()},
        {"fr", PLMacroDefines::isAppStoreVersion() ? "mac_store" : "mac"},
    };
    switch (type) {
        case EventTackType::install:
        case EventTackType::uninstall:
            fields["m"] = mid();
            // The previous partner if one is recorded, else the current channel, else "self"; e.g.
            // no previous partner and an empty pid send "self".
            if (std::string previous = prePartner(); !previous.empty()) fields["partner"] = previous;
            else fields["partner"] = !channel.empty() ? channel : std::string("self");
            break;
        // trayDaily adds "24h" and falls through, so it also reports as type "tray" with its
        // install days.
        case EventTackType::trayDaily:
            fields["24h"] = "1";
            [[fallthrough]];
        case EventTackType::tray:
            fields["type"] = "tray";
            fields["instdays"] = getInstallDays();
            break;
        case EventTackType::event:
            fields["soft"] = soft();
            // Carries the event number given to postEvent, or 0 from post.
            fields["status"] = status;
            break;
    }
    return fields;
}

const std::string& PLAppEventTrack::soft() {
    static const std::string value = "2024040316";
    return value;
}

const std::string& PLAppEventTrack::ver() {
    return platform::BuildVersion::full();
}

// Looked up under the root current at first call; a later setSystemRoot does not change it.
const std::string& PLAppEventTrack::osVer() {
    static const std::string value = AppleSpecificationsViewModel::systemVersion(currentRoot());
    return value;
}

const std::string& PLAppEventTrack::curPreferedLanguage() {
    static const std::string value = orEmpty(AppleSpecificationsViewModel::currentPreferredLanguage());
    return value;
}

const std::string& PLAppEventTrack::nid() {
    // The MD5 of the serial, or of the zeros text when there is none.
    static const std::string value = StringExtension::md5(serialOrZeros());
    return value;
}

const std::string& PLAppEventTrack::mid() {
    static const std::string value = getMID();
    return value;
}

const std::string& PLAppEventTrack::m2() {
    static const std::string value = getMID2();
    return value;
}

std::string PLAppEventTrack::pid() { return orEmpty(LegacyVersionCompatibility::getPID()); }

std::string PLAppEventTrack::partner() { return orEmpty(LegacyVersionCompatibility::getPartner()); }

std::string PLAppEventTrack::prePartner() { return orEmpty(LegacyVersionCompatibility::getPrePartner()); }

// E.g. installed at 23:00 yesterday and now 01:00: 2 hours elapsed but the result is "1".
std::string PLAppEventTrack::getInstallDays() {
    // Calendar dates, not elapsed seconds: a day of 23 hours still counts as a day.
    const auto installed = localDayNumber(toWallTime(getInstallDate()));
    const auto today = localDayNumber(platform::Clock::current().now());
    return std::to_string(today - installed);
}

platform::Date PLAppEventTrack::getInstallDate() {
    auto defaults = platform::UserDefaults::standard();
    // Once stored, the date is never replaced, so the day count keeps growing from the first run.
    if (auto stored = defaults->dateForKey(kInstallDateKey)) return *stored;
    const platform::Date now{platform::Clock::current().secondsSince1970()};
    defaults->set(kInstallDateKey, now);
    return now;
}

std::optional<std::string> PLAppEventTrack::getDeviceID() {
    std::string serial = platform::HostIdentity::serialNumber(PLMacroDefines::mainBundleIdentifer(), currentRoot());
    // An empty serial becomes nullopt, so callers fall back to the zeros text.
    if (serial.empty()) return std::nullopt;
    return serial;
}

std::string PLAppEventTrack::getMID() {
    // A non-empty stored MID wins; otherwise the value equals nid.
    if (auto stored = LegacyVersionCompatibility::getMID(); stored && !stored->empty()) return *stored;
    return StringExtension::md5(serialOrZeros());
}

std::string PLAppEventTrack::getMID2() {
    if (auto stored = LegacyVersionCompatibility::getMID2(); stored && !stored->empty()) return *stored;
    // Otherwise: SHA-1 of the serial or zeros, then "03" when a serial was found or "00" when not,
    // then the crc8 of that head appended.
    const auto serial = getDeviceID();
    // Room for the two digits and the terminator.
    char found[8];
    std::snprintf(found, sizeof found, "%02d", serial ? 3 : 0);
    const std::string head = StringExtension::sha1(serial.value_or(kNoSerialNumber)) + found;
    return head + StringExtension::crc8(head);
}

// Must run before the first osVer, nid, mid or m2 call, since those cache what they read.
void PLAppEventTrack::setSystemRoot(const std::filesystem::path& root) {
    std::lock_guard lock(rootMutex);
    systemRoot = root;
}
