#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Error.h"
#include "Platform/Value.h"

// Sends the reports of the installer tool, the companion and the pages to the statistics host
// (setting STATS_URL; empty sends nothing): one GET per report, fields in the query, the answer
// only logged. Usage reports (tray, trayDaily, event) go out only when the user joined the
// user-experience plan. Also the home of the device and machine identifiers.
// Every member may be called from any thread; nobody waits for a report.
class PLAppEventTrack {
public:
    PLAppEventTrack() = delete;

    enum class EventTackType : int { install = 0, tray = 1, trayDaily = 2, uninstall = 3, event = 4 };

    // One report of that type; an event report carries "status" 0.
    static void post(EventTackType type);
    // One event report with that identifier as "status".
    static void postEvent(int event);
    // The same; `finished` runs once, on any thread, when the report went out, failed or was held
    // back (for a caller that ends the process right after).
    static void postEvent(int event, std::function<void()> finished);

    // Computed once per process on first use.
    static const std::string& soft();
    static const std::string& ver();
    static const std::string& osVer();
    static const std::string& curPreferedLanguage();
    static const std::string& nid();
    static const std::string& mid();
    static const std::string& m2();
    // Read from the configuration store at every report, so a channel the installer records
    // reaches the next report of a program that is already running.
    static std::string pid();
    static std::string partner();
    static std::string prePartner();

    // Whole local calendar days since installation, as decimal text.
    static std::string getInstallDays();
    // Kept under "InstallDate" in the standard defaults; the first call stores now.
    static platform::Date getInstallDate();
    // The host's serial number (derived from the machine id, never the id itself).
    static std::optional<std::string> getDeviceID();
    static std::string getMID();
    static std::string getMID2();

    // The folder whose etc/ describes the host; "/" unless a test gives a fixture before the
    // first identifier is read.
    static void setSystemRoot(const std::filesystem::path& root);

private:
    static platform::Dict dataPackageForEvent(EventTackType type, int status);
    static void postData(const std::string& url, const platform::Dict& fields,
                         const platform::Result<platform::Dict>& result);
    static void send(EventTackType type, int status, std::function<void()> finished = {});
};
