/*
 * Exercises the update manager singleton: how dotted versions are packed and compared, the flag
 * that closes the app, the automatic check with its 30-minute throttle, its stored copy of a
 * forced update and its pop interval, the manual check, and handing a package to the installer.
 * All tests share state through the standard user defaults, the platform clock (held by
 * FakeClock), a fake update server and a fake installer from the support headers. Assertions such
 * as an initially false flag or an absent pop date assume each test starts with empty defaults.
 * The automatic check writes its check date on the caller's thread and answers from background
 * work, so most tests block on Answers::waitFor.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/Main/Update/PLUpdateManager.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/Clock.h"
#include "Platform/Layout.h"
#include "Platform/UserDefaults.h"
#include "UpdateTestSupport.h"
#include "support/FakeClock.h"
#include "support/RealTimeWait.h"
#include "support/TestFiles.h"

using testing::HasSubstr;
using updatetest::Answers;
using updatetest::FakeInstaller;
using updatetest::UpdateServer;

namespace {

// Thirty-two lowercase hex characters, the digest form startUpdate accepts; the refusal cases
// below vary its case, its length and its characters.
constexpr const char* kMd5 = "0123456789abcdef0123456789abcdef";
// The seven keys under which a configuration is stored; anyStoredKey looks for any of them, so
// tests can tell whether the stored copy was kept or removed.
const std::vector<std::string> kStoredKeys = {"Update_ForceUpdate", "Update_Enable", "Update_Version",
                                              "Update_UpdateVersion", "Update_Desc", "Update_DownloadUrl",
                                              "Update_Pictures"};

std::shared_ptr<platform::UserDefaults> defaults() { return platform::UserDefaults::standard(); }

// Stored dates are compared to this exactly, which only holds while FakeClock keeps time from
// moving between the write and the check.
double nowSeconds() { return platform::Clock::current().secondsSince1970(); }

// Stores a date relative to now; for example, -1801 puts the last check just over 30 minutes ago.
void setDate(const char* key, double secondsFromNow) {
    defaults()->set(key, platform::Date{nowSeconds() + secondsFromNow});
}

// Returns nullopt when dateForKey finds nothing, so "nothing written" can be told apart from a
// stored date.
std::optional<double> dateOf(const char* key) {
    auto date = defaults()->dateForKey(key);
    return date ? std::optional<double>(date->secondsSince1970) : std::nullopt;
}

bool anyStoredKey() {
    for (const auto& key : kStoredKeys)
        if (defaults()->contains(key)) return true;
    return false;
}

// The answer offers threshold 1.0.1081 with a 30-day pop interval; passing "1" for force turns it
// into a forced update.
UpdateServer::Attributes offered(const std::string& force = "0") {
    return {{"enable", "1"},         {"version", "1.0.1081"},     {"updateversion", "1.0.1081"},
            {"forceupdate", force},  {"popinterval", "30"},       {"downloadurl", "https://127.0.0.1/p.pkg"},
            {"downloadmd5", kMd5}};
}

// Only the URL and the digest are set, because those are the fields startUpdate checks before it
// calls the installer.
PLUpdateConfig installable(const std::string& url = "https://127.0.0.1/p.pkg", const std::string& md5 = kMd5) {
    PLUpdateConfig config;
    config.setDownloadUrl(url);
    config.setDownloadMd5(md5);
    return config;
}

}  // namespace

TEST(PLUpdateManager, PacksDottedVersionsIntoSixtyFourBits) {
    struct Case {
        const char* text;
        std::uint64_t value;
    } cases[] = {
        {"1.0.1080", 140737488356408ull}, {"1.0", 140737488355328ull},   {"1.1", 140739635838976ull},
        {"1080", 1080},                   {"", 0},                       {"1.0.1080.7", 140737488356408ull},
        {"1.x.1080", 140737488356408ull}, {" 1.0.1080", 1080},           {"1.70000.0", 140737488355328ull},
        {"1.0.2147483648", 140739635838976ull}, {"4294967295", 4294967295ull}, {"4294967296", 0},
        {"65535.65535.4294967295", 9223372039002259455ull}, {"..", 0},  {"+1.0", 0},
    };
    // The expectations fit one fixed slot per part. "1.0.1080" is "1.0" plus 1080, and "1.1" is
    // "1.0" plus 2147483648, so "1.0.2147483648" lands on "1.1" because a third part that large
    // carries into the second. A fourth part is ignored, "x" counts as 0, and a lone number over
    // 32 bits gives 0.
    for (const auto& c : cases) EXPECT_EQ(PLUpdateManager::getVersionNumber(c.text), c.value) << '"' << c.text << '"';
    // A single number fills the lowest slot, so "9" ranks below "1.0".
    EXPECT_LT(PLUpdateManager::getVersionNumber("9"), PLUpdateManager::getVersionNumber("1.0"));
}

TEST(PLUpdateManager, VersionTestsOfferOnlyToInstallationsOlderThanTheThreshold) {
    struct Case {
        const char* updateVersion;
        const char* version;
        bool automatic;
        bool manual;
    } cases[] = {
        {"1.0.1080", "", false, false},         {"", "", false, false},
        {"1.0.1081", "1.0.1079", false, true},  {"1.0.1081", "1.0.1080", true, true},
        {"1.0.1081", "", true, true},           {"1.0.1081", "x", true, true},
        {"1.0.1079", "2.0", false, false},      {"2.0", "1.5", true, true},
    };
    // The cases fit a running version of 1.0.1080: a threshold of 1.0.1080 is refused and 1.0.1081
    // is offered. An offered version of 1.0.1079 passes only the manual test, while an empty or
    // unparsable one passes both.
    auto& manager = PLUpdateManager::shareInstance();
    for (const auto& c : cases) {
        PLUpdateConfig config;
        config.setUpdateVersion(c.updateVersion);
        config.setVersion(c.version);
        EXPECT_EQ(manager.isUpdateVersionOK(config), c.automatic) << c.updateVersion << " / " << c.version;
        EXPECT_EQ(manager.isManualUpdateVersionOK(config), c.manual) << c.updateVersion << " / " << c.version;
    }
    PLUpdateConfig refused;
    refused.setUpdateVersion("1.0.1081");
    refused.setVersion("1.0.1079");
    // The return value is ignored; only the log line written for a refused version is checked.
    manager.isUpdateVersionOK(refused);
    EXPECT_THAT(kxptest::mainLogText(), HasSubstr("checkUpdate version fail"));
}

TEST(PLUpdateManager, TheCloseApplicationFlagIsABoolInTheStandardDefaults) {
    auto& manager = PLUpdateManager::shareInstance();
    EXPECT_FALSE(manager.isForceUpdateCloseApp());
    // A string "1" under the same key is not a Bool, so the flag still reads false.
    defaults()->set("ForceUpdateCloseApp", "1");
    EXPECT_FALSE(manager.isForceUpdateCloseApp()) << "only a Bool counts";
    manager.setForceUpdateCloseAppFlag(true);
    EXPECT_TRUE(manager.isForceUpdateCloseApp());
    EXPECT_EQ(defaults()->object("ForceUpdateCloseApp"), platform::Value(true));
    manager.setForceUpdateCloseAppFlag(false);
    EXPECT_FALSE(manager.isForceUpdateCloseApp());
}

TEST(PLUpdateManager, ARecentCheckWithoutAForcedUpdateIsThrottledAtOnce) {
    kxptest::FakeClock clock;
    UpdateServer server;
    server.answer(offered());
    // -1799 s is just inside the 30-minute window. +600 puts the last check in the future, and
    // that also counts as recent.
    for (double offset : {-1799.0, 600.0}) {
        setDate("LastUpdateCheckDate", offset);
        const double before = nowSeconds() + offset;
        Answers answers;
        testing::internal::CaptureStderr();
        PLUpdateManager::shareInstance().checkUpdate(answers.completion());
        const std::string err = testing::internal::GetCapturedStderr();
        // Checked without waiting, because a throttled check calls its completion before
        // checkUpdate returns.
        ASSERT_EQ(answers.count(), 1u) << "answered on the caller's thread, before returning";
        EXPECT_FALSE(answers.at(0).offer);
        EXPECT_EQ(answers.at(0).config, nullptr);
        EXPECT_THAT(err, HasSubstr("checkUpdate less than 30 minitues. lastCheckDate:"));
        // The stored date is unchanged, so a throttled call does not restart the window.
        EXPECT_EQ(dateOf("LastUpdateCheckDate"), before) << "nothing written";
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(PLUpdateManager, ACheckAfterThirtyMinutesAsksTheServerAndMovesTheDate) {
    kxptest::FakeClock clock;
    UpdateServer server;
    server.answer(offered());
    // 1801 seconds ago is one second past the window, so the server is asked.
    setDate("LastUpdateCheckDate", -1801);

    Answers answers;
    PLUpdateManager::shareInstance().checkUpdate(answers.completion());
    // Checked before waiting: the date moves synchronously inside checkUpdate, so a second check
    // during the request is throttled.
    EXPECT_EQ(dateOf("LastUpdateCheckDate"), nowSeconds()) << "moved before the background work";
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_TRUE(answers.at(0).offer);
    ASSERT_NE(answers.at(0).config, nullptr);
    EXPECT_EQ(answers.at(0).config->updateVersion(), "1.0.1081");
    EXPECT_EQ(server.requestCount(), 1u);
    // An offered update also sets LastUpdatePopDate to now, which starts the pop interval.
    EXPECT_EQ(dateOf("LastUpdatePopDate"), nowSeconds()) << "the approval is recorded";
    EXPECT_EQ(defaults()->object("Update_ForceUpdate"), platform::Value(false)) << "stored, forced or not";
}

// The last check was only 100 s ago and the last pop 10 s ago, yet the stored forced copy is
// offered. Neither the throttle nor the pop interval holds back a pending forced update, and no
// request is made.
TEST(PLUpdateManager, APendingForcedUpdateIsOfferedAgainFromTheStoredCopyWithoutTheServer) {
    kxptest::FakeClock clock;
    UpdateServer server;
    PLUpdateConfig stored;
    stored.setEnable(true);
    stored.setForceUpdate(true);
    stored.setVersion("1.0.1082");
    stored.setUpdateVersion("1.0.1082");
    stored.setDesc({"one", "two"});
    stored.setPopInterval(99);
    // Writes the kStoredKeys entries; the pop interval is not among them, which is why it reads
    // back as 30 instead of 99.
    stored.saveForceInfoToUserDefaults();
    setDate("LastUpdateCheckDate", -100);
    setDate("LastUpdatePopDate", -10);

    Answers answers;
    PLUpdateManager::shareInstance().checkUpdate(answers.completion());
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_TRUE(answers.at(0).offer);
    ASSERT_NE(answers.at(0).config, nullptr);
    EXPECT_TRUE(answers.at(0).config->forceUpdate());
    EXPECT_EQ(answers.at(0).config->updateVersion(), "1.0.1082");
    EXPECT_EQ(answers.at(0).config->desc(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(answers.at(0).config->popInterval(), 30) << "the interval is not stored";
    EXPECT_EQ(server.requestCount(), 0u);
    // The check date still moves even though no request is made.
    EXPECT_EQ(dateOf("LastUpdateCheckDate"), nowSeconds());
    EXPECT_TRUE(anyStoredKey());
}

TEST(PLUpdateManager, AnUnreadableOrOutdatedStoredCopyIsRemoved) {
    kxptest::FakeClock clock;
    UpdateServer server;
    // Incomplete: the version keys are missing.
    defaults()->set("Update_ForceUpdate", true);
    defaults()->set("Update_Enable", true);
    defaults()->set("Update_Desc", platform::Array{"x"});
    setDate("LastUpdateCheckDate", -100);
    Answers answers;
    testing::internal::CaptureStderr();
    PLUpdateManager::shareInstance().checkUpdate(answers.completion());
    ASSERT_TRUE(answers.waitFor(1));
    // The read failure is logged, no config is answered, and every key is cleared.
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("checkUpdate readFroceInfoFromUserDefaults"));
    EXPECT_FALSE(answers.at(0).offer);
    EXPECT_EQ(answers.at(0).config, nullptr);
    EXPECT_FALSE(anyStoredKey());

    // Complete, but the running version is already new enough.
    PLUpdateConfig stored;
    stored.setEnable(true);
    stored.setForceUpdate(true);
    // 1.0.1080 fails the version test, so a config is answered but not offered, and the stale copy
    // is deleted.
    stored.setUpdateVersion("1.0.1080");
    stored.saveForceInfoToUserDefaults();
    setDate("LastUpdateCheckDate", -100);
    PLUpdateManager::shareInstance().checkUpdate(answers.completion());
    // Both calls share one Answers, so the second answer is at index 1.
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_FALSE(answers.at(1).offer);
    ASSERT_NE(answers.at(1).config, nullptr);
    EXPECT_FALSE(anyStoredKey());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(PLUpdateManager, ServerConfigurationsAreStoredAndForcedRefusalsRemoved) {
    kxptest::FakeClock clock;
    UpdateServer server;
    struct Case {
        const char* name;
        UpdateServer::Attributes attributes;
        bool staysStored;
    };
    // Refused forced configurations lose their stored copy. A refused optional one stays stored,
    // with Update_ForceUpdate false.
    auto outdatedForced = offered("1");
    outdatedForced["updateversion"] = "1.0.1080";
    auto disabledForced = offered("1");
    disabledForced["enable"] = "0";
    auto outdatedOptional = offered("0");
    outdatedOptional["updateversion"] = "1.0.1080";
    std::vector<Case> cases = {{"forced, failing the version test", outdatedForced, false},
                               {"disabled and forced", disabledForced, false},
                               {"not forced, failing the version test", outdatedOptional, true}};
    std::size_t expected = 0;
    for (const auto& c : cases) {
        // Removing the check date lets every iteration past the throttle, so each case makes
        // exactly one request.
        defaults()->remove("LastUpdateCheckDate");
        server.answer(c.attributes);
        Answers answers;
        PLUpdateManager::shareInstance().checkUpdate(answers.completion());
        ASSERT_TRUE(answers.waitFor(1)) << c.name;
        EXPECT_EQ(server.requestCount(), ++expected);
        EXPECT_FALSE(answers.at(0).offer) << c.name;
        EXPECT_NE(answers.at(0).config, nullptr) << c.name;
        EXPECT_EQ(anyStoredKey(), c.staysStored) << c.name;
        if (c.staysStored) {
            EXPECT_EQ(defaults()->object("Update_ForceUpdate"), platform::Value(false));
        }
    }
}

// The pop interval counts days: 29 of 30 days holds the offer back and 31 releases it. An interval
// of zero or less always offers. A very large interval still holds the offer back after 3000 days.
// The pop date moves only when the update is offered.
TEST(PLUpdateManager, TheOfferOfAnOptionalUpdateWaitsForThePopInterval) {
    kxptest::FakeClock clock;
    UpdateServer server;
    struct Case {
        const char* popInterval;
        double lastPopDaysAgo;
        bool offer;
    } cases[] = {{"30", 29, false}, {"30", 31, true}, {"0", 0.01, true}, {"-3", 0.01, true},
                 {"200000000000000", 3000, false}};
    for (const auto& c : cases) {
        defaults()->remove("LastUpdateCheckDate");
        auto attributes = offered();
        attributes["popinterval"] = c.popInterval;
        server.answer(attributes);
        setDate("LastUpdatePopDate", -c.lastPopDaysAgo * 86400);
        const auto before = dateOf("LastUpdatePopDate");
        Answers answers;
        PLUpdateManager::shareInstance().checkUpdate(answers.completion());
        ASSERT_TRUE(answers.waitFor(1));
        EXPECT_EQ(answers.at(0).offer, c.offer) << c.popInterval << " days, last " << c.lastPopDaysAgo;
        EXPECT_EQ(dateOf("LastUpdatePopDate"), c.offer ? std::optional<double>(nowSeconds()) : before);
    }
    // A forced update skips the interval.
    defaults()->remove("LastUpdateCheckDate");
    // Forced, with the last pop 60 s ago, and still offered.
    server.answer(offered("1"));
    setDate("LastUpdatePopDate", -60);
    Answers answers;
    PLUpdateManager::shareInstance().checkUpdate(answers.completion());
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_TRUE(answers.at(0).offer);
}

// The manual check ignores "enable" and the offered version, and the 10-second-old check date does
// not throttle it. Threshold 1.0.1081 answers newer; 1.0.1080 answers latest with no config.
// Neither writes the stored keys nor the pop date.
TEST(PLUpdateManager, ManualCheckAsksTheServerAndTouchesNoDefaults) {
    kxptest::FakeClock clock;
    UpdateServer server;
    auto attributes = offered();
    attributes["enable"] = "0";
    attributes["version"] = "1.0.1000";
    server.answer(attributes);
    setDate("LastUpdateCheckDate", -10);

    Answers answers;
    PLUpdateManager::shareInstance().manualUpdate(answers.manual());
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.at(0).result, PLUpdateManager::CheckResult::newer) << "only the threshold counts";
    ASSERT_NE(answers.at(0).config, nullptr);

    attributes["updateversion"] = "1.0.1080";
    server.answer(attributes);
    PLUpdateManager::shareInstance().manualUpdate(answers.manual());
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(answers.at(1).result, PLUpdateManager::CheckResult::latest);
    EXPECT_EQ(answers.at(1).config, nullptr);
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_FALSE(anyStoredKey());
    EXPECT_FALSE(defaults()->contains("LastUpdatePopDate"));
}

TEST(PLUpdateManager, AFailedManualCheckIsToldApartFromNoNewerVersion) {
    {
        UpdateServer server;
        server.fail();
        Answers answers;
        PLUpdateManager::shareInstance().manualUpdate(answers.manual());
        ASSERT_TRUE(answers.waitFor(1));
        // A request that fails reports failed, not latest, and carries no config.
        EXPECT_EQ(answers.at(0).result, PLUpdateManager::CheckResult::failed);
        EXPECT_EQ(answers.at(0).config, nullptr);
    }
    // No service address at all: failed too, without a request.
    ::setenv("KXP_SETTING_CLOUD_URL", "", 1);
    // With an empty service address the manual check also answers failed, and it never reaches the
    // server.
    Answers answers;
    PLUpdateManager::shareInstance().manualUpdate(answers.manual());
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.at(0).result, PLUpdateManager::CheckResult::failed);
}

TEST(PLUpdateManager, AFailedAutomaticCheckAnswersNothingButKeepsTheNewCheckDate) {
    kxptest::FakeClock clock;
    UpdateServer server;
    // A failed automatic request never calls its completion, but the check date has already moved
    // to now.
    server.fail();
    Answers automatic;
    PLUpdateManager::shareInstance().checkUpdate(automatic.completion());
    EXPECT_EQ(dateOf("LastUpdateCheckDate"), nowSeconds());
    // The client logs the failure just before it hands it on; a later manual check settles after that.
    Answers manual;
    // The request runs on a background thread that the fake clock does not drive, so real time is
    // polled for the logged failure, up to 20 s.
    ASSERT_TRUE(kxptest::RealTimeWait(std::chrono::seconds(20)).until([] {
        return kxptest::occurrences(kxptest::mainLogText(), "🔥 fail ") > 0;
    })) << kxptest::mainLogText();
    PLUpdateManager::shareInstance().manualUpdate(manual.manual());
    ASSERT_TRUE(manual.waitFor(1));
    // One request from the automatic check and one from the manual check.
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(automatic.count(), 0u);

    Answers throttled;
    // The date written by the failed check throttles this one synchronously, and no third request
    // is made.
    PLUpdateManager::shareInstance().checkUpdate(throttled.completion());
    ASSERT_EQ(throttled.count(), 1u) << "the next check within 30 minutes stops at the throttle";
    EXPECT_EQ(server.requestCount(), 2u);
}

// The installer receives the package URL, a fixed package name, the digest and a list of two
// identifiers to terminate.
TEST(PLUpdateManager, StartHandsAnHttpsPackageWithItsDigestToTheInstaller) {
    FakeInstaller installer;
    PLUpdateManager::shareInstance().startUpdate(installable());
    ASSERT_EQ(installer.calls.size(), 1u);
    EXPECT_EQ(installer.calls[0].url, "https://127.0.0.1/p.pkg");
    EXPECT_EQ(installer.calls[0].name, "OrbSolvaneUpdate+h_home.pkg");
    EXPECT_EQ(installer.calls[0].md5, kMd5);
    EXPECT_EQ(installer.calls[0].terminate, (std::vector<std::string>{"com.orb.solvane.web", "com.orb.solvane.webtray"}));

    // When the installer reports it did not start, only the log records it.
    installer.starts = false;
    PLUpdateManager::shareInstance().startUpdate(installable());
    EXPECT_THAT(kxptest::mainLogText(), HasSubstr("upgrade not started"));
}

// Four addresses fail the https test: plain http, ftp, empty, and a scheme with no host. Four
// digests fail: empty, uppercase hex, 16 characters, and characters outside hex. The installer is
// never called.
TEST(PLUpdateManager, StartRefusesPackagesThatCannotBeVerified) {
    FakeInstaller installer;
    struct Case {
        const char* url;
        const char* md5;
        const char* logged;
    } cases[] = {
        {"http://127.0.0.1/p.pkg", kMd5, "not https"},
        {"ftp://127.0.0.1/p.pkg", kMd5, "not https"},
        {"", kMd5, "not https"},
        {"https://", kMd5, "not https"},
        {"https://127.0.0.1/p.pkg", "", "no valid digest"},
        {"https://127.0.0.1/p.pkg", "0123456789ABCDEF0123456789ABCDEF", "no valid digest"},
        {"https://127.0.0.1/p.pkg", "0123456789abcdef", "no valid digest"},
        {"https://127.0.0.1/p.pkg", "$(reboot)0123456789abcdef0123456", "no valid digest"},
    };
    for (const auto& c : cases) PLUpdateManager::shareInstance().startUpdate(installable(c.url, c.md5));
    EXPECT_TRUE(installer.calls.empty());
    const std::string log = kxptest::mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "upgrade refused: the package address is not https"), 4u);
    EXPECT_EQ(kxptest::occurrences(log, "upgrade refused: the package has no valid digest"), 4u);
}

// When the service address is plain http or empty, even an https package is refused, and the
// completion gets false each time. Switching the service to https lets the same package through.
TEST(PLUpdateManager, APackageNamedByAPlainTextServiceIsNeverInstalled) {
    FakeInstaller installer;
    std::vector<bool> ends;
    for (const char* service : {"http://127.0.0.1:9/client/query2?", ""}) {
        ::setenv("KXP_SETTING_CLOUD_URL", service, 1);
        PLUpdateManager::shareInstance().startUpdate(installable(), [&](bool installed) { ends.push_back(installed); });
    }
    EXPECT_TRUE(installer.calls.empty());
    EXPECT_EQ(ends, (std::vector<bool>{false, false}));
    EXPECT_EQ(kxptest::occurrences(kxptest::mainLogText(), "upgrade refused: the update service address is not https"),
              2u);
    ::setenv("KXP_SETTING_CLOUD_URL", "https://127.0.0.1:9/client/query2?", 1);
    PLUpdateManager::shareInstance().startUpdate(installable());
    EXPECT_EQ(installer.calls.size(), 1u);
}

// The system log tells each end as what it was. The upgrade quits this program and installs
// afterwards: an exit that ends only the wait for it is no failed upgrade, and the user learns
// which file the result goes to.
TEST(PLUpdateManager, StartReportsHowTheInstallationEnded) {
    // The stub replaces the installer and calls the completion before returning true, so each end
    // is logged within the captured stderr.
    FakeInstaller installer;
    std::optional<platform::Error> installerError;
    PLUpdateManager::setInstallerForTesting([&](const std::string&, const std::string&, const std::string&,
                                                const std::vector<std::string>&,
                                                PLAppleScript::CompletionHandler completion) {
        completion(std::nullopt, installerError);
        return true;
    });
    std::vector<bool> ends;
    const auto record = [&](bool installed) { ends.push_back(installed); };

    const struct {
        std::optional<platform::Error> error;
        std::string logged;
    } cases[] = {
        {std::nullopt, "upgrade result:nil error:nil"},
        {platform::Error{"PLAppleScriptErrorDomain", 1, "dpkg failed"}, "upgrade result:nil error:dpkg failed"},
        {platform::Error{"PLAppleScriptErrorDomain", -128, "User canceled."}, "upgrade result:nil error:User canceled."},
        {platform::Error::fromErrno(ECANCELED, "Maintenance.scpt goes on alone: the program ends"),
         "upgrade goes on after the program ends; its result goes to the program's log, " +
             (platform::Layout::logRoot() / "com.orb.solvane.web/KXPelorin.log").string() + "\n"},
    };
    for (const auto& c : cases) {
        installerError = c.error;
        testing::internal::CaptureStderr();
        PLUpdateManager::shareInstance().startUpdate(installable(), record);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_THAT(log, HasSubstr(c.logged));
        // An installer error of ECANCELED means the upgrade continues after this program exits. It
        // is logged with the log file path and never as an error.
        if (c.error && c.error->code == ECANCELED) {
            EXPECT_THAT(log, testing::Not(HasSubstr("error:")));
        }
    }
    // Only a nil error counts as installed. dpkg failures and user cancels do not, and neither
    // does the ECANCELED case, whose outcome is not yet known.
    EXPECT_EQ(ends, (std::vector<bool>{true, false, false, false})) << "installed only when the installer says so";

    // Refused, and not started: told at once.
    ends.clear();
    // An http package address, a malformed digest, and an installer that does not start each call
    // the completion with false before startUpdate returns.
    PLUpdateManager::shareInstance().startUpdate(installable("http://127.0.0.1/p.pkg"), record);
    PLUpdateManager::shareInstance().startUpdate(installable("https://127.0.0.1/p.pkg", "bad"), record);
    FakeInstaller notStarting;
    notStarting.starts = false;
    PLUpdateManager::shareInstance().startUpdate(installable(), record);
    EXPECT_EQ(ends, (std::vector<bool>{false, false, false}));
}

TEST(PLUpdateManager, ADownloadThatDoesNotMatchItsDigestIsNeverInstalled) {
    // Uses the real installer against a local TLS server, so curl must be present.
    if (::access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "the installer downloads with /usr/bin/curl, absent here";
    kxptest::TlsTestServer server;
    server.onGet("/p.pkg", [](const kxptest::TlsTestServer::Request&) {
        return kxptest::TlsTestServer::Reply{200, "tampered package"};
    });
    server.start();
    // The installer's download trusts only this server's certificate.
    ::setenv("CURL_CA_BUNDLE", server.certificate().certificate.c_str(), 1);
    ::setenv("KXP_SETTING_CLOUD_URL", "https://127.0.0.1:9/client/query2?", 1);

    // The real installer; only its completion is observed.
    std::mutex mutex;
    std::condition_variable changed;
    // The outer optional stays empty until the completion runs; the inner one holds the
    // installer's error, if any.
    std::optional<std::optional<platform::Error>> outcome;
    PLUpdateManager::setInstallerForTesting([&](const std::string& url, const std::string& name, const std::string& md5,
                                                const std::vector<std::string>& terminate,
                                                PLAppleScript::CompletionHandler completion) {
        // Wraps the real completion so the outcome is recorded under the mutex and the waiting
        // test thread is woken.
        return PLAppleScript::upgradeTo(url, name, md5, terminate,
                                        [&, completion](std::optional<platform::AppleEventDescriptor> result,
                                                        std::optional<platform::Error> error) {
                                            completion(result, error);
                                            std::lock_guard lock(mutex);
                                            outcome = error;
                                            changed.notify_all();
                                        });
    });
    // The digest is computed over different text than the server sends, so the downloaded package
    // cannot match it.
    PLUpdateManager::shareInstance().startUpdate(
        installable(server.url("/p.pkg"), StringExtension::md5("the package we were promised")));
    {
        std::unique_lock lock(mutex);
        // The timeout is scaled by the test environment because this wait covers a real download.
        ASSERT_TRUE(changed.wait_for(lock, kxptest::scaled(std::chrono::seconds(60)), [&] { return outcome.has_value(); }));
    }
    // The default installer is restored before the assertions below, any of which can end the test
    // early.
    PLUpdateManager::setInstallerForTesting(nullptr);
    ASSERT_TRUE(outcome->has_value()) << "the installer reports the refusal";
    EXPECT_THAT((*outcome)->description(), HasSubstr("does not match its digest"));
    // Exactly one GET for the package: it was downloaded once and then refused.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/p.pkg");
}
