/*
 * Tests PLAppEventTrack, which sends install, uninstall, tray and event reports as GET requests to
 * the host in KXP_SETTING_STATS_URL and logs one success or failure line per report. The fixture
 * points the tracker at a temporary system root holding a machine-id file and runs a local TLS
 * server that records requests. A fake clock drives install dates. Identifiers derive from the
 * machine id, some can be overridden by values stored in PLUserConfiguration, and tray and event
 * reports go out only when the user-experience plan flag is set in the suite defaults.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/CoreServices/DataTrack/PLEvent.h"
#include "KXPelorinLib/LegacyVersionCompatibility/PLUserConfiguration.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/FormFields.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TlsTestServer.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using kxptest::FakeClock;
using kxptest::TestEnvironment;
using kxptest::TlsTestServer;
using Type = PLAppEventTrack::EventTackType;
using Fields = std::map<std::string, std::string>;
using kxptest::readFile;

namespace {

// The text written to the fake machine-id file; tests check that it never appears in requests or
// in the log.
constexpr const char* kMachineID = "0123456789abcdef0123456789abcdef";
// Digests of the serial number HMAC-SHA256(machine id, "com.orb.solvane.web"), first 32 hex digits.
constexpr const char* kNid = "a8b245f3dc1f7b8d71b888ee99b6a143";
// The expected m2 for that machine id, 44 characters long; a later test checks its two characters
// at offset 40.
constexpr const char* kM2 = "bc83811d8af532c18953288d8aec25b5e96a62390329";
// Digests of the 32-zero text used when there is no serial number.
constexpr const char* kZerosMd5 = "cd9e459ea708a948d5c2f5a6ca8838cf";
// Like kM2, 44 characters, with "00" at offset 40 where the serial-derived value has "03".
constexpr const char* kZerosM2 = "91d3d1f86024e49f0e35314258b357a8944068a10058";

// Builds a wall time from a UTC date and time of day; the test comments give the matching local
// time, one hour ahead in CET and two in CEST.
FakeClock::WallTime utc(year_month_day day, hours h, minutes m = minutes(0), seconds s = seconds(0)) {
    return FakeClock::WallTime(sys_days(day) + h + m + s);
}

// Turns a wall time into the seconds-since-epoch double that platform::Date holds, so it can be
// compared with the stored InstallDate.
platform::Date dateOf(FakeClock::WallTime t) {
    return platform::Date{duration<double>(t.time_since_epoch()).count()};
}

// Waits until the log holds `n` copies of `part`; the real limit only ends a stuck test.
testing::AssertionResult waitForLog(const std::string& part, std::size_t n) {
    // Polls the whole main log text and counts occurrences, so n must include matching lines from
    // earlier reports in the same test.
    return kxptest::RealTimeWait(seconds(20)).until([&] { return kxptest::occurrences(kxptest::mainLogText(), part) >= n; });
}

Fields fieldsOf(const std::string& query) { return kxptest::formFields(query); }

// The plan flag lives in the application's suite defaults, not the standard ones, under the UXPlan
// key.
void joinPlan(bool joined) {
    auto suite = platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName());
    suite->set(PLMacroDefines::UserDefaultKey().UXPlan, joined);
}

// Writes a date value under the standard-defaults key that the install-day count reads.
void setInstallDate(FakeClock::WallTime t) { platform::UserDefaults::standard()->set("InstallDate", dateOf(t)); }

void store(const std::string& key, const std::string& value) {
    // The tracker reads MID, MID2, PID, PARTNER and PREPARTNER from this shared configuration; a
    // failing ASSERT here ends only this helper, not the calling test.
    ASSERT_TRUE(PLUserConfiguration::sharedInstance().setStringValue(value, key)) << key;
}

// The fields every report carries, for the fixture host with no install identifiers stored.
Fields commonFields() {
    // With no MID stored, mid equals nid; pid and ipartner are empty because nothing is stored.
    return {{"nid", kNid}, {"mid", kNid}, {"m2", kM2},   {"ver", "1.0.1080.814121"},
            {"spl", "en"}, {"sysver", "12.0.0"}, {"pid", ""}, {"ipartner", ""},
            {"fr", "mac"}};
}

Fields with(Fields fields, const Fields& extra) {
    // Entries in extra override or add to the base fields.
    for (const auto& [key, value] : extra) fields[key] = value;
    return fields;
}

class PLAppEventTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Proxies are bypassed so requests reach the local server; the App Store edition is reset
        // because one test turns it on.
        TlsTestServer::bypassProxies();
        PLMacroDefines::setIsAppStoreVersion(false);
        host = TestEnvironment::current().tmp() / "host";
        fs::create_directories(host / "etc");
        std::ofstream(host / "etc/machine-id") << kMachineID << "\n";
        std::ofstream(host / "etc/os-release") << "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n";
        // Each test gets its own host root holding a machine-id and an os-release file.
        PLAppEventTrack::setSystemRoot(host);
    }

    void startServer() {
        // Answers "ok" on the four report paths, then points the stats host at the server with an
        // empty path, so the tracker appends the report path itself.
        for (const char* path : {"/reg/orbwell_ins.htm", "/orbwell/tray.html", "/reg/orbwell_uni.htm",
                                 "/orbwell/instcomp.htm"})
            server.onGet(path, [](const TlsTestServer::Request&) { return TlsTestServer::Reply{200, "ok"}; });
        server.start();
        server.trustCertificate();
        ::setenv("KXP_SETTING_STATS_URL", server.url("").c_str(), 1);
    }

    // Sends one report and gives what the server received.
    TlsTestServer::Request sendOne(const std::function<void()>& send) {
        // Counting requests beforehand lets one test call this several times; waiting for the next
        // success line too means the report has finished, and a report that fails makes that wait
        // time out.
        const std::size_t before = server.requests().size();
        send();
        EXPECT_TRUE(server.waitForRequests(before + 1));
        EXPECT_TRUE(waitForLog("🔥打点 suc ", before + 1)) << kxptest::mainLogText();
        auto requests = server.requests();
        EXPECT_EQ(requests.size(), before + 1);
        return requests.back();
    }

    fs::path host;
    // 2026-05-12 10:00 CEST.
    FakeClock clock{utc(2026y / 5 / 12, hours(8))};
    TlsTestServer server;
};

}  // namespace

// Install reports add m, equal to nid, and partner, which is "self" when nothing is stored.
TEST_F(PLAppEventTrackTest, InstallReportCarriesExactPathAndFields) {
    startServer();
    auto request = sendOne([] { PLAppEventTrack::post(Type::install); });
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/reg/orbwell_ins.htm");
    EXPECT_EQ(fieldsOf(request.query), with(commonFields(), {{"m", kNid}, {"partner", "self"}}));
}

TEST_F(PLAppEventTrackTest, UninstallReportCarriesExactPathAndFields) {
    startServer();
    auto request = sendOne([] { PLAppEventTrack::post(Type::uninstall); });
    EXPECT_EQ(request.path, "/reg/orbwell_uni.htm");
    EXPECT_EQ(fieldsOf(request.query), with(commonFields(), {{"m", kNid}, {"partner", "self"}}));
}

TEST_F(PLAppEventTrackTest, TrayReportsCarryInstallDaysWhenPlanJoined) {
    // Joining the plan lets tray reports go out; without it they are dropped.
    joinPlan(true);
    // Installed 2026-05-09 23:30 CEST: three calendar days before the clock's date.
    setInstallDate(utc(2026y / 5 / 9, hours(21), minutes(30)));
    startServer();

    // From 23:30 local to 10:00 local three dates later is only 58.5 hours, yet instdays is "3"
    // because it counts calendar dates.
    auto tray = sendOne([] { PLAppEventTrack::post(Type::tray); });
    EXPECT_EQ(tray.path, "/orbwell/tray.html");
    EXPECT_EQ(fieldsOf(tray.query), with(commonFields(), {{"type", "tray"}, {"instdays", "3"}}));

    // The daily tray report uses the same path and fields plus "24h" set to "1".
    auto daily = sendOne([] { PLAppEventTrack::post(Type::trayDaily); });
    EXPECT_EQ(daily.path, "/orbwell/tray.html");
    EXPECT_EQ(fieldsOf(daily.query), with(commonFields(), {{"type", "tray"}, {"instdays", "3"}, {"24h", "1"}}));
}

// The status field carries the raw event value, 19 for this event, and a plain event report sends
// 0; soft is a fixed field of event reports.
TEST_F(PLAppEventTrackTest, EventReportCarriesSoftAndStatus) {
    joinPlan(true);
    startServer();
    auto event = sendOne([] { PLAppEventTrack::postEvent(PLEvent::rawValue(PLEvent::DuplicateFiles::rescan)); });
    EXPECT_EQ(event.path, "/orbwell/instcomp.htm");
    EXPECT_EQ(fieldsOf(event.query), with(commonFields(), {{"soft", "2024040316"}, {"status", "19"}}));

    auto plain = sendOne([] { PLAppEventTrack::post(Type::event); });
    EXPECT_EQ(plain.path, "/orbwell/instcomp.htm");
    EXPECT_EQ(fieldsOf(plain.query), with(commonFields(), {{"soft", "2024040316"}, {"status", "0"}}));
}

// The success line holds the full URL, the fields as a JSON object, the HTTP status and the body
// size in bytes, here 2 for "ok".
TEST_F(PLAppEventTrackTest, SuccessIsLoggedWithUrlFieldsStatusAndSize) {
    startServer();
    sendOne([] { PLAppEventTrack::post(Type::install); });
    std::string log = kxptest::mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "🔥打点 suc " + server.url("/reg/orbwell_ins.htm") + " {"), 1u) << log;
    EXPECT_EQ(kxptest::occurrences(log, "\"partner\":\"self\""), 1u) << log;
    EXPECT_EQ(kxptest::occurrences(log, "} status 200 size 2\n"), 1u) << log;
    EXPECT_EQ(kxptest::occurrences(log, "🔥打点 fail "), 0u);
}

// A server may answer with megabytes: the log keeps what the reply was, never what it said.
TEST_F(PLAppEventTrackTest, ALargeReplyIsLoggedByItsSizeNotItsText) {
    // A body of about 300,000 bytes must show up in the log only as its length, and the whole log
    // must stay under 100,000 bytes.
    const std::string body = "{\"filler\":\"" + std::string(300000, 'z') + "\"}";
    server.onGet("/reg/orbwell_ins.htm", [body](const TlsTestServer::Request&) { return TlsTestServer::Reply{200, body}; });
    server.start();
    server.trustCertificate();
    ::setenv("KXP_SETTING_STATS_URL", server.url("").c_str(), 1);
    sendOne([] { PLAppEventTrack::post(Type::install); });
    const std::string log = kxptest::mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "status 200 size " + std::to_string(body.size()) + "\n"), 1u);
    EXPECT_EQ(log.find("zzzzzzzzzz"), std::string::npos);
    EXPECT_LT(log.size(), 100000u);
}

// A host ending in a slash still yields a single slash before the report path.
TEST_F(PLAppEventTrackTest, StatsHostWithTrailingSlashGivesSinglePathSlash) {
    startServer();
    ::setenv("KXP_SETTING_STATS_URL", server.url("/").c_str(), 1);
    auto request = sendOne([] { PLAppEventTrack::post(Type::install); });
    EXPECT_EQ(request.path, "/reg/orbwell_ins.htm");
}

// Install, daily tray and event reports are all checked: the raw id must not appear in the query,
// path, any header or the log.
TEST_F(PLAppEventTrackTest, RawMachineIdNeverLeavesTheHost) {
    joinPlan(true);
    startServer();
    sendOne([] { PLAppEventTrack::post(Type::install); });
    sendOne([] { PLAppEventTrack::post(Type::trayDaily); });
    sendOne([] { PLAppEventTrack::postEvent(3); });
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.query.find(kMachineID), std::string::npos) << request.query;
        EXPECT_EQ(request.path.find(kMachineID), std::string::npos);
        for (const auto& [name, value] : request.headers) EXPECT_EQ(value.find(kMachineID), std::string::npos);
    }
    EXPECT_EQ(kxptest::mainLogText().find(kMachineID), std::string::npos);
}

// Without a machine-id file there is no serial, and the identifiers fall back to digests of 32
// zeros.
TEST_F(PLAppEventTrackTest, IdentifiersFallBackToZeroDigestsWithoutMachineId) {
    fs::remove(host / "etc/machine-id");
    EXPECT_EQ(PLAppEventTrack::getDeviceID(), std::nullopt);
    EXPECT_EQ(PLAppEventTrack::nid(), kZerosMd5);
    EXPECT_EQ(PLAppEventTrack::mid(), kZerosMd5);
    EXPECT_EQ(PLAppEventTrack::m2(), kZerosM2);
    EXPECT_EQ(PLAppEventTrack::getMID2().substr(40, 2), "00");
}

// The serial is 32 characters and differs from the machine id, so it is derived rather than
// copied.
TEST_F(PLAppEventTrackTest, IdentifiersDeriveFromTheSerialNumber) {
    auto serial = PLAppEventTrack::getDeviceID();
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->size(), 32u);
    EXPECT_NE(*serial, kMachineID);
    EXPECT_EQ(PLAppEventTrack::nid(), kNid);
    EXPECT_EQ(PLAppEventTrack::mid(), kNid);
    EXPECT_EQ(PLAppEventTrack::m2(), kM2);
    EXPECT_EQ(PLAppEventTrack::m2().substr(40, 2), "03");
}

// Stored MID and MID2 replace mid and m2, while nid still comes from the serial.
TEST_F(PLAppEventTrackTest, StoredMachineIdentifiersWin) {
    store("MID", "stored-mid");
    store("MID2", "stored-mid2");
    EXPECT_EQ(PLAppEventTrack::mid(), "stored-mid");
    EXPECT_EQ(PLAppEventTrack::m2(), "stored-mid2");
    EXPECT_EQ(PLAppEventTrack::nid(), kNid);
}

// Empty stored values are treated as absent, and the derived identifiers are used.
TEST_F(PLAppEventTrackTest, EmptyStoredMachineIdentifiersFallBack) {
    store("MID", "");
    store("MID2", "");
    EXPECT_EQ(PLAppEventTrack::getMID(), kNid);
    EXPECT_EQ(PLAppEventTrack::getMID2(), kM2);
}

// The fr field changes for the App Store edition.
TEST_F(PLAppEventTrackTest, AppStoreEditionSendsMacStore) {
    PLMacroDefines::setIsAppStoreVersion(true);
    startServer();
    auto request = sendOne([] { PLAppEventTrack::post(Type::install); });
    EXPECT_EQ(fieldsOf(request.query).at("fr"), "mac_store");
}

// The installer writes the identifiers while the companion runs; its next report carries them.
TEST_F(PLAppEventTrackTest, InstallIdentifiersAreReadAtEachReport) {
    startServer();
    // Before anything is stored, pid is empty and partner is "self".
    auto fields = fieldsOf(sendOne([] { PLAppEventTrack::post(Type::uninstall); }).query);
    EXPECT_EQ(fields.at("pid"), "");
    EXPECT_EQ(fields.at("partner"), "self");

    store("PID", "c7");
    store("PARTNER", "c7");
    // With PARTNER stored, it fills both ipartner and partner.
    fields = fieldsOf(sendOne([] { PLAppEventTrack::post(Type::install); }).query);
    EXPECT_EQ(fields.at("pid"), "c7");
    EXPECT_EQ(fields.at("ipartner"), "c7");
    EXPECT_EQ(fields.at("partner"), "c7");

    store("PID", "c9");
    store("PREPARTNER", "c9_Installedc7");
    // A stored PREPARTNER then wins for partner, while ipartner keeps PARTNER.
    fields = fieldsOf(sendOne([] { PLAppEventTrack::post(Type::install); }).query);
    EXPECT_EQ(fields.at("pid"), "c9");
    EXPECT_EQ(fields.at("ipartner"), "c7");
    EXPECT_EQ(fields.at("partner"), "c9_Installedc7");
    EXPECT_EQ(PLAppEventTrack::pid(), "c9");
    EXPECT_EQ(PLAppEventTrack::prePartner(), "c9_Installedc7");
}

// Without a statistics host the report goes nowhere: its failure line, nothing else.
TEST_F(PLAppEventTrackTest, EmptyStatsUrlLogsOneFailureLine) {
    joinPlan(true);
    // With no host, the failure line is already in the log when post returns, naming only the
    // path; no HTTP request is attempted.
    PLAppEventTrack::post(Type::install);
    std::string log = kxptest::mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "🔥打点 fail /reg/orbwell_ins.htm"), 1u) << log;
    EXPECT_EQ(kxptest::occurrences(log, "🔥打点"), 1u) << log;
    EXPECT_EQ(kxptest::occurrences(log, "HTTP request"), 0u) << log;

    // After the plan was joined above, an event report without a host fails the same way, adding a
    // second line.
    PLAppEventTrack::postEvent(5);
    log = kxptest::mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "🔥打点 fail /orbwell/instcomp.htm"), 1u) << log;
    EXPECT_EQ(kxptest::occurrences(log, "🔥打点"), 2u) << log;
}

// An unconfigured host makes the attempt visible in the log at once, so the plan's gate can be
// watched without a race.
TEST_F(PLAppEventTrackTest, UsageReportsNeedTheUserExperiencePlan) {
    struct Case {
        const char* name;
        std::optional<bool> joined;
        std::size_t attempts;  // of tray, trayDaily, event
    };
    // The cases run in order against the same suite defaults, so the expected count accumulates:
    // "absent" and "false" add nothing for the three usage reports, and "true" adds three.
    const Case cases[] = {{"absent", std::nullopt, 0}, {"false", false, 0}, {"true", true, 3}};
    std::size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto suite = platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName());
        // The absent case removes the key, so the value from an earlier case cannot carry over.
        if (c.joined) joinPlan(*c.joined);
        else suite->remove(PLMacroDefines::UserDefaultKey().UXPlan);

        PLAppEventTrack::post(Type::tray);
        PLAppEventTrack::post(Type::trayDaily);
        PLAppEventTrack::postEvent(PLEvent::rawValue(PLEvent::Cleaner::scan));
        expected += c.attempts;
        EXPECT_EQ(kxptest::occurrences(kxptest::mainLogText(), "🔥打点 fail "), expected);

        // Install and uninstall reports do not ask.
        PLAppEventTrack::post(Type::install);
        PLAppEventTrack::post(Type::uninstall);
        // Install and uninstall add two failure lines in every case, whatever the plan flag.
        expected += 2;
        EXPECT_EQ(kxptest::occurrences(kxptest::mainLogText(), "🔥打点 fail "), expected);
    }
}

TEST_F(PLAppEventTrackTest, UsageReportWithoutPlanNeverReachesServer) {
    startServer();
    // Without the plan, the tray and event reports produce no request and no log line; only the
    // uninstall reaches the server.
    PLAppEventTrack::post(Type::tray);
    PLAppEventTrack::postEvent(0);
    auto request = sendOne([] { PLAppEventTrack::post(Type::uninstall); });
    EXPECT_EQ(request.path, "/reg/orbwell_uni.htm");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(kxptest::occurrences(kxptest::mainLogText(), "🔥打点"), 1u);
}

TEST_F(PLAppEventTrackTest, UsageReportsWithoutPlanLeaveInstallDateUnset) {
    // A gated report returns before install days are computed, so no InstallDate is written.
    PLAppEventTrack::post(Type::tray);
    EXPECT_FALSE(platform::UserDefaults::standard()->contains("InstallDate"));
}

TEST_F(PLAppEventTrackTest, FailedReportIsLoggedOnceAndNotSentAgain) {
    // 404 with an empty body is a failure.
    server.onGet("/reg/orbwell_uni.htm", [](const TlsTestServer::Request&) { return TlsTestServer::Reply{404, {}}; });
    server.onGet("/reg/orbwell_ins.htm", [](const TlsTestServer::Request&) { return TlsTestServer::Reply{200, "ok"}; });
    server.start();
    server.trustCertificate();
    ::setenv("KXP_SETTING_STATS_URL", server.url("").c_str(), 1);

    PLAppEventTrack::post(Type::uninstall);
    ASSERT_TRUE(waitForLog("🔥打点 fail ", 1));
    EXPECT_EQ(kxptest::occurrences(kxptest::mainLogText(), "🔥打点 fail " + server.url("/reg/orbwell_uni.htm")), 1u);

    // The server ends with exactly two requests and one failure line, so the failed uninstall was
    // not retried.
    PLAppEventTrack::post(Type::install);
    ASSERT_TRUE(waitForLog("🔥打点 suc ", 1));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/reg/orbwell_uni.htm");
    EXPECT_EQ(requests[1].path, "/reg/orbwell_ins.htm");
    EXPECT_EQ(kxptest::occurrences(kxptest::mainLogText(), "🔥打点 fail "), 1u);
}

TEST_F(PLAppEventTrackTest, OnlyA2xxAnswerCountsAsSuccess) {
    const struct {
        int status;
        const char* body;
        bool success;
    } cases[] = {
        {200, "ok", true}, {204, "", true}, {299, "fine", true}, {301, "moved", false},
        {404, "no such page", false}, {500, "trouble", false}, {503, "", false},
    };
    // Each status gets its own path prefix on the server, and setting the stats host to that
    // prefix routes the event report there.
    for (const auto& c : cases)
        server.onGet("/reply/" + std::to_string(c.status) + "/orbwell/instcomp.htm",
                     [c](const TlsTestServer::Request&) { return TlsTestServer::Reply{c.status, c.body}; });
    server.start();
    server.trustCertificate();
    joinPlan(true);
    std::size_t successes = 0, failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string host = server.url("/reply/" + std::to_string(c.status));
        ::setenv("KXP_SETTING_STATS_URL", host.c_str(), 1);
        PLAppEventTrack::postEvent(1);
        (c.success ? successes : failures) += 1;
        const std::string line = (c.success ? "🔥打点 suc " : "🔥打点 fail ") + host + "/orbwell/instcomp.htm";
        ASSERT_TRUE(waitForLog(line, 1)) << kxptest::mainLogText();
        const std::string log = kxptest::mainLogText();
        EXPECT_EQ(kxptest::occurrences(log, "🔥打点 suc "), successes) << log;
        EXPECT_EQ(kxptest::occurrences(log, "🔥打点 fail "), failures) << log;
    }
}

// The first call stores the clock's current time and gives "0"; after 24 hours it gives "1" and
// leaves the stored date unchanged.
TEST_F(PLAppEventTrackTest, FirstInstallDaysStoresTodayAndGivesZero) {
    EXPECT_EQ(PLAppEventTrack::getInstallDays(), "0");
    auto stored = platform::UserDefaults::standard()->dateForKey("InstallDate");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, dateOf(clock.now()));

    clock.setWallTime(clock.now() + hours(24));
    EXPECT_EQ(PLAppEventTrack::getInstallDays(), "1");
    EXPECT_EQ(platform::UserDefaults::standard()->dateForKey("InstallDate"), stored);
}

TEST_F(PLAppEventTrackTest, InstallDateThatIsNotADateIsReplaced) {
    // A text under InstallDate is not a date, so it is replaced with the clock's current time.
    platform::UserDefaults::standard()->set("InstallDate", "2020-01-01");
    EXPECT_EQ(PLAppEventTrack::getInstallDate(), dateOf(clock.now()));
    EXPECT_EQ(platform::UserDefaults::standard()->dateForKey("InstallDate"), dateOf(clock.now()));
}

// Whole local calendar days (CET/CEST), so a 23-hour day still counts as one.
TEST_F(PLAppEventTrackTest, InstallDaysCountLocalCalendarDays) {
    struct Case {
        const char* name;
        FakeClock::WallTime installed;
        FakeClock::WallTime now;
        const char* days;
    };
    // In CET, 23:00:01 UTC is 00:00:01 local, so the second case stays on one date. In the spring
    // cases, install at 23:30 CET on the eve of the change, then check at 23:30 CEST the next day:
    // only 23 real hours pass, yet that is one date later. The year case gives 365 because no leap
    // day lies in between.
    const Case cases[] = {
        {"same moment", utc(2026y / 1 / 10, hours(11)), utc(2026y / 1 / 10, hours(11)), "0"},
        {"same day, first to last second", utc(2026y / 1 / 9, hours(23), minutes(0), seconds(1)),
         utc(2026y / 1 / 10, hours(22), minutes(59), seconds(59)), "0"},
        {"across midnight", utc(2026y / 1 / 10, hours(22), minutes(59), seconds(59)),
         utc(2026y / 1 / 10, hours(23), minutes(0), seconds(1)), "1"},
        {"36 hours after 23:00", utc(2026y / 1 / 10, hours(22)), utc(2026y / 1 / 12, hours(10)), "2"},
        {"spring change, 28 Mar 12:00 to 30 Mar 11:00", utc(2026y / 3 / 28, hours(11)),
         utc(2026y / 3 / 30, hours(9)), "2"},
        {"spring change, 23 hours across the short day", utc(2026y / 3 / 28, hours(22), minutes(30)),
         utc(2026y / 3 / 29, hours(21), minutes(30)), "1"},
        {"autumn change", utc(2026y / 10 / 24, hours(10)), utc(2026y / 10 / 25, hours(23), minutes(30)), "2"},
        {"a year", utc(2026y / 1 / 1, hours(11)), utc(2027y / 1 / 1, hours(11)), "365"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setInstallDate(c.installed);
        clock.setWallTime(c.now);
        EXPECT_EQ(PLAppEventTrack::getInstallDays(), c.days);
    }
}

namespace {

// For each stored value, nullopt means the key is not written at all, while "" means it is stored
// empty.
struct PartnerCase {
    const char* name;
    std::optional<std::string> prePartner;
    std::optional<std::string> pid;
    std::optional<std::string> partner;
    const char* expectedPartner;
};

// Lets gtest print a parameter by its case name.
void PrintTo(const PartnerCase& c, std::ostream* out) { *out << c.name; }

// Reuses the fixture so each parameter gets a fresh host root and server.
class PLAppEventTrackPartnerTest : public PLAppEventTrackTest, public ::testing::WithParamInterface<PartnerCase> {};

}  // namespace

TEST_P(PLAppEventTrackPartnerTest, InstallReportChoosesPartner) {
    const auto& c = GetParam();
    // Values are stored before the report, since identifiers are read when each report is built.
    if (c.prePartner) store("PREPARTNER", *c.prePartner);
    if (c.pid) store("PID", *c.pid);
    if (c.partner) store("PARTNER", *c.partner);
    startServer();
    auto fields = fieldsOf(sendOne([] { PLAppEventTrack::post(Type::install); }).query);
    EXPECT_EQ(fields.at("partner"), c.expectedPartner);
    EXPECT_EQ(fields.at("pid"), c.pid.value_or(""));
    EXPECT_EQ(fields.at("ipartner"), c.partner.value_or(""));
    EXPECT_EQ(fields.at("m"), kNid);
}

// Test names come from the case names. Empty stored values act like nothing stored, and a stored
// PREPARTNER wins over PARTNER.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, PLAppEventTrackPartnerTest,
    ::testing::Values(PartnerCase{"nothingStored", std::nullopt, std::nullopt, std::nullopt, "self"},
                      PartnerCase{"channelOnly", std::nullopt, "c7", "c7", "c7"},
                      PartnerCase{"emptyIdentifiers", "", "", "", "self"},
                      PartnerCase{"previousPartnerWins", "c9_Installedc7", "c9", "c7", "c9_Installedc7"}),
    [](const auto& info) { return std::string(info.param.name); });
