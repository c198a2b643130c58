/*
 * Drives InstallerTool::main in-process under a fake clock, capturing printed and logged text
 * through an Output. It checks the channel taken from the -pkgpath file name, the identifiers
 * stored, the report sent and how long the tool waits. runTool queues main-queue blocks before the
 * call so the clock moves only while the tool waits, which lets waitedFiveSeconds tell a
 * five-second wait from none or a longer one. The table runs without a report host, so each report
 * fails and leaves one log line; InstallerToolServerTest sends reports to a local TLS server and
 * inspects their form fields.
 */
#include "KXPelorinInstaller/InstallerTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorinLib/LegacyVersionCompatibility/LegacyVersionCompatibility.h"
#include "KXPelorinLib/LegacyVersionCompatibility/PLUserConfiguration.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Dispatch.h"
#include "support/FakeClock.h"
#include "support/FormFields.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TlsTestServer.h"

namespace fs = std::filesystem;
using kxptest::FakeClock;
using kxptest::TestEnvironment;
using kxptest::TlsTestServer;
using Lines = std::vector<std::string>;
using Fields = std::map<std::string, std::string>;

namespace {

// Used as argv[0], so it appears verbatim in every printed argument list.
constexpr const char* kTool = "/opt/kxpelorin/KXPelorinInstaller";
// Log lines left when an install or uninstall report cannot be sent, told apart by the report
// path.
constexpr const char* kInstallFailed = "🔥打点 fail /reg/orbwell_ins.htm";
constexpr const char* kUninstallFailed = "🔥打点 fail /reg/orbwell_uni.htm";

fs::path storeFolder() { return TestEnvironment::current().systemRoot() / "var/lib/kxpelorin/Config"; }

// File names in the store; the error_code overload makes a missing folder give an empty set
// instead of throwing.
std::set<std::string> storedKeys() {
    std::set<std::string> keys;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(storeFolder(), ec)) keys.insert(entry.path().filename().string());
    return keys;
}

struct ToolRun {
    int status = -1;
    Lines printed;  // standard output, split into lines
    Lines logged;   // the system log
    bool waited = false;         // the main loop ran after the run began
    bool waitedPast4_9 = false;  // it still ran 4.9 s later
    bool waitedPast5 = false;    // and still after 5 s
    // True only for a wait that outlasted 4.9 s and ended by 5 s. The clock goes 0 → 4.9 (waited)
    // → 5.0 (waitedPast4_9) → 65.0 (waitedPast5), so a tool that returns at 5.0 never runs the
    // third block.
    bool waitedFiveSeconds() const { return waited && waitedPast4_9 && !waitedPast5; }
};

// Runs the tool in-process under the fake clock. Blocks posted before the run can only run inside
// its wait: they let 4.9 s pass, then 0.1 s more, then (should the wait go on) a minute.
ToolRun runTool(FakeClock& clock, const Lines& tail) {
    // Both are shared so the queued blocks can outlive this call; returned turns them into no-ops
    // once main has returned.
    auto run = std::make_shared<ToolRun>();
    auto returned = std::make_shared<bool>(false);
    // step sets one flag through a pointer to member and advances the clock. After main returns it
    // does neither, and it stops the chain of blocks.
    auto step = [run, returned, &clock](bool ToolRun::*mark, double seconds) {
        if (*returned) return false;
        run.get()->*mark = true;
        clock.advanceSeconds(seconds);
        return true;
    };
    // Each block queues the next only after its own step, so every stage needs the main queue to
    // run again inside the tool's wait.
    platform::dispatch::mainQueue()->async([step] {
        if (!step(&ToolRun::waited, 4.9)) return;
        platform::dispatch::mainQueue()->async([step] {
            if (!step(&ToolRun::waitedPast4_9, 0.1)) return;
            platform::dispatch::mainQueue()->async([step] { step(&ToolRun::waitedPast5, 60); });
        });
    });

    Lines arguments{kTool};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    // print may carry several lines at once and is split on newlines, while log keeps each call as
    // one entry.
    InstallerTool::Output output{
        [run](const std::string& text) {
            std::istringstream in(text);
            for (std::string line; std::getline(in, line);) run->printed.push_back(line);
        },
        [run](const std::string& text) { run->logged.push_back(text); },
    };
    // The queued blocks can only run while main waits. returned is set before draining, so
    // leftover blocks neither mark a flag nor move the clock.
    run->status = InstallerTool::main(arguments, output);
    *returned = true;
    kxptest::MainQueue::drain();
    return *run;
}

// The log of a run that reached the wait: start, the wait for event tracking, then end.
const Lines kWaitedLog{"KXPelorinInstaller Start", "wait for PLAppEventTrack", "KXPelorinInstaller End"};

class InstallerToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        TlsTestServer::bypassProxies();
        // The tool always acts as the website edition, whatever the process had.
        PLMacroDefines::setIsAppStoreVersion(true);
        const fs::path etc = TestEnvironment::current().systemRoot() / "etc";
        fs::create_directories(etc);
        // A machine id is written under the test system root, which is where event tracking is
        // pointed next.
        std::ofstream(etc / "machine-id") << "0123456789abcdef0123456789abcdef\n";
        PLAppEventTrack::setSystemRoot(TestEnvironment::current().systemRoot());
    }

    FakeClock clock;
};

struct ArgumentCase {
    const char* name;
    Lines arguments;
    const char* report;              // the failure line of the report sent (no host is set), or ""
    std::optional<std::string> pid;  // what the store holds afterwards
    Lines pidLines;                  // what follows the argument lines on standard output
};

// Lets gtest print a case by its name rather than its bytes.
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class InstallerToolArgumentTest : public InstallerToolTest, public ::testing::WithParamInterface<ArgumentCase> {};

}  // namespace

TEST_P(InstallerToolArgumentTest, ReportStoredChannelOutputAndWait) {
    const auto& c = GetParam();
    const ToolRun run = runTool(clock, c.arguments);
    EXPECT_EQ(run.status, 0);

    // One more than the tail, counting the tool path itself.
    const std::size_t count = c.arguments.size() + 1;
    ASSERT_GE(run.printed.size(), 2u);
    // The first line keeps a trailing blank after the count.
    EXPECT_EQ(run.printed[0], "arg count:" + std::to_string(count) + " ");
    EXPECT_EQ(run.printed[1].rfind(" args:[\"/opt/kxpelorin/KXPelorinInstaller\", ", 0), 0u) << run.printed[1];
    EXPECT_EQ(Lines(run.printed.begin() + 2, run.printed.end()), c.pidLines);
    EXPECT_EQ(run.logged, kWaitedLog);
    EXPECT_TRUE(run.waitedFiveSeconds());

    const std::string log = kxptest::mainLogText();
    // The expected report's failure line appears exactly once and the other never; the marker
    // count below shows no further report was tried.
    EXPECT_EQ(kxptest::occurrences(log, kInstallFailed), std::string(c.report) == kInstallFailed ? 1u : 0u) << log;
    EXPECT_EQ(kxptest::occurrences(log, kUninstallFailed), std::string(c.report) == kUninstallFailed ? 1u : 0u)
        << log;
    EXPECT_EQ(kxptest::occurrences(log, "🔥打点"), c.report[0] ? 1u : 0u) << log;

    // A first install stores the channel as both PID and PARTNER; with no channel, neither file
    // exists.
    EXPECT_EQ(LegacyVersionCompatibility::getPID(), c.pid);
    EXPECT_EQ(LegacyVersionCompatibility::getPartner(), c.pid);
    const std::set<std::string> keys = c.pid ? std::set<std::string>{"PID", "PARTNER"} : std::set<std::string>{};
    EXPECT_EQ(storedKeys(), keys);
}

// The channel is the file name's text after the first + up to the next + or the extension, so
// OrbSolvaneUpdate+h_home.pkg gives h_home and KXPelorin+c3+extra.deb gives c3. A name without +
// gives home. + alone prints an empty pid but stores nothing, and an extension alone or a trailing
// slash print and store nothing. -pkgpath takes the next word even when that is -install, a later
// -pkgpath wins, and options match case exactly. Whenever -install appears, the install report is
// the one sent.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallerToolArgumentTest,
    ::testing::Values(
        ArgumentCase{"updatePackageThenInstall",
                     {"-pkgpath", "/Volumes/OrbSolvane/OrbSolvaneUpdate+h_home.pkg", "-install"},
                     kInstallFailed, "h_home", {"getPIDFromPkgpath pid:h_home"}},
        ArgumentCase{"installThenThreePartName",
                     {"-install", "-pkgpath", "/tmp/KXPelorin+c3+extra.deb"},
                     kInstallFailed, "c3", {"getPIDFromPkgpath pid:c3"}},
        ArgumentCase{"nameWithoutPlus", {"-pkgpath", "/tmp/KXPelorin.deb", "-install"}, kInstallFailed, "home",
                     {"getPIDFromPkgpath pid:home"}},
        ArgumentCase{"plusOnly", {"-pkgpath", "/tmp/+.pkg", "-install"}, kInstallFailed, std::nullopt,
                     {"getPIDFromPkgpath pid:"}},
        ArgumentCase{"dotOnlyInAFolder", {"-pkgpath", "/tmp/v1.2/KXPelorin", "-install"}, kInstallFailed, "home",
                     {"getPIDFromPkgpath pid:home"}},
        ArgumentCase{"pkgpathTakesAFinalInstall", {"-pkgpath", "-install"}, kInstallFailed, "home",
                     {"getPIDFromPkgpath pid:home"}},
        ArgumentCase{"uninstallThenInstall", {"-uninstall", "-install"}, kInstallFailed, std::nullopt, {}},
        ArgumentCase{"installThenUninstall", {"-install", "-uninstall"}, kInstallFailed, std::nullopt, {}},
        ArgumentCase{"pathThenUninstall", {"-pkgpath", "/tmp/KXPelorin+u1.deb", "-uninstall"}, kUninstallFailed,
                     std::nullopt, {}},
        ArgumentCase{"pathAlone", {"-pkgpath", "/tmp/KXPelorin+n1.deb"}, "", std::nullopt, {}},
        ArgumentCase{"pkgpathLastHasNoValue", {"-install", "-pkgpath"}, kInstallFailed, std::nullopt, {}},
        ArgumentCase{"laterPkgpathWins",
                     {"-pkgpath", "/tmp/KXPelorin+one.deb", "-pkgpath", "/tmp/KXPelorin+two.deb", "-install"},
                     kInstallFailed, "two", {"getPIDFromPkgpath pid:two"}},
        ArgumentCase{"extensionOnly", {"-pkgpath", "/tmp/.deb", "-install"}, kInstallFailed, std::nullopt, {}},
        ArgumentCase{"folderPath", {"-pkgpath", "/tmp/KXPelorin+f1/", "-install"}, kInstallFailed, std::nullopt,
                     {}},
        ArgumentCase{"optionsAreCaseSensitive", {"-Install", "-pkgpath", "/tmp/KXPelorin+c.deb"}, "", std::nullopt,
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

// -install alone returns before any wait: only the start line is logged, no report is tried and
// the store folder is never created.
TEST_F(InstallerToolTest, InstallAloneIsRefusedAtOnce) {
    const ToolRun run = runTool(clock, {"-install"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.printed,
              Lines{"Invalid argument count:2 arg:[\"/opt/kxpelorin/KXPelorinInstaller\", \"-install\"]"});
    EXPECT_EQ(run.logged, Lines{"KXPelorinInstaller Start"});
    EXPECT_FALSE(run.waited);
    EXPECT_EQ(kxptest::occurrences(kxptest::mainLogText(), "🔥打点"), 0u);
    EXPECT_FALSE(fs::exists(storeFolder()));
}

TEST_F(InstallerToolTest, NoArgumentsAreRefused) {
    // The Output is built by hand here, so print keeps each call whole.
    InstallerTool::Output output;
    Lines printed;
    output.print = [&](const std::string& text) { printed.push_back(text); };
    output.log = [](const std::string&) {};
    EXPECT_EQ(InstallerTool::main({kTool}, output), 0);
    EXPECT_EQ(printed, Lines{"Invalid argument count:1 arg:[\"/opt/kxpelorin/KXPelorinInstaller\"]"});
}

TEST_F(InstallerToolTest, ActsAsTheWebsiteEdition) {
    runTool(clock, {"-pkgpath", "/tmp/KXPelorin+w.deb"});
    // SetUp set the App Store edition, and a run without -install or -uninstall still switches it
    // back.
    EXPECT_FALSE(PLMacroDefines::isAppStoreVersion());
}

TEST(InstallerToolNotation, ArgumentListIsQuotedAndEscaped) {
    EXPECT_EQ(InstallerTool::argumentListText({}), "[]");
    EXPECT_EQ(InstallerTool::argumentListText({"/bin/x", ""}), "[\"/bin/x\", \"\"]");
    EXPECT_EQ(InstallerTool::argumentListText({"a \"b\"", "c\\d", "e, f"}),
              "[\"a \\\"b\\\"\", \"c\\\\d\", \"e, f\"]");
    EXPECT_EQ(InstallerTool::argumentListText({"line\nnext\r\ttab", std::string("\x1b[2J\x7f", 5)}),
              "[\"line\\nnext\\r\\ttab\", \"\\u001B[2J\\u007F\"]");
    EXPECT_EQ(InstallerTool::argumentListText({"频道+é"}), "[\"频道+é\"]");
}

TEST_F(InstallerToolTest, ChannelWithAControlCharacterPrintsOnOneLine) {
    const ToolRun run = runTool(clock, {"-pkgpath", "/tmp/KXPelorin+a\nb\x1b.deb", "-install"});
    // Exactly three lines show the newline in the channel was escaped on output, while the store
    // keeps the raw bytes.
    ASSERT_EQ(run.printed.size(), 3u);
    EXPECT_EQ(run.printed[1], " args:[\"/opt/kxpelorin/KXPelorinInstaller\", \"-pkgpath\", "
                              "\"/tmp/KXPelorin+a\\nb\\u001B.deb\", \"-install\"]");
    EXPECT_EQ(run.printed[2], "getPIDFromPkgpath pid:a\\nb\\u001B");
    EXPECT_EQ(LegacyVersionCompatibility::getPID(), "a\nb\x1b");
}

namespace {

std::set<std::string> keysOf(const Fields& fields) {
    std::set<std::string> keys;
    for (const auto& [key, value] : fields) keys.insert(key);
    return keys;
}

// The eleven form fields carried by every report, install or uninstall.
const std::set<std::string> kInstallKeys{"nid", "mid", "m2", "ver", "spl", "sysver", "pid", "ipartner", "fr",
                                         "m", "partner"};

class InstallerToolServerTest : public InstallerToolTest {
protected:
    // Both report paths answer 200, and the stats URL sends the tool's reports to this server's
    // base address.
    void SetUp() override {
        InstallerToolTest::SetUp();
        for (const char* path : {"/reg/orbwell_ins.htm", "/reg/orbwell_uni.htm"})
            server.onGet(path, [](const TlsTestServer::Request&) { return TlsTestServer::Reply{200, "ok"}; });
        server.start();
        server.trustCertificate();
        ::setenv("KXP_SETTING_STATS_URL", server.url("").c_str(), 1);
    }

    // Runs the tool and gives the report the server received for it.
    TlsTestServer::Request report(const Lines& arguments) {
        // Counting before the run makes the returned request the one this run sent, and exactly
        // one new request must arrive.
        const std::size_t before = server.requests().size();
        const ToolRun run = runTool(clock, arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.waitedFiveSeconds());
        EXPECT_TRUE(server.waitForRequests(before + 1));
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), before + 1);
        return requests.back();
    }

    TlsTestServer server;
};

}  // namespace

TEST_F(InstallerToolServerTest, ReportsCarryTheIdentifiersStoredSoFar) {
    auto first = report({"-pkgpath", "/tmp/KXPelorin+p.deb", "-install"});
    EXPECT_EQ(first.path, "/reg/orbwell_ins.htm");
    auto fields = kxptest::formFields(first.query);
    EXPECT_EQ(keysOf(fields), kInstallKeys);
    EXPECT_EQ(fields["pid"], "p");
    EXPECT_EQ(fields["ipartner"], "p");
    EXPECT_EQ(fields["partner"], "p");
    EXPECT_EQ(fields["fr"], "mac");
    EXPECT_EQ(storedKeys(), (std::set<std::string>{"PID", "PARTNER"}));

    // A second installation over the first, in the same process: the report reads the new values.
    fields = kxptest::formFields(report({"-pkgpath", "/tmp/KXPelorin+q.deb", "-install"}).query);
    // ipartner keeps the first install's channel. partner joins the new channel, _Installed and
    // the previous partner: q_Installedp.
    EXPECT_EQ(fields["pid"], "q");
    EXPECT_EQ(fields["ipartner"], "p");
    EXPECT_EQ(fields["partner"], "q_Installedp");
    // PREPARTNER appears only once there is a previous partner.
    EXPECT_EQ(storedKeys(), (std::set<std::string>{"PID", "PARTNER", "PREPARTNER"}));
    // One file per key, each value as upper-case hexadecimal of its bytes.
    EXPECT_EQ(kxptest::readFile(storeFolder() / "PID"), "71");
    EXPECT_EQ(kxptest::readFile(storeFolder() / "PARTNER"), "70");
    EXPECT_EQ(kxptest::readFile(storeFolder() / "PREPARTNER"), "715F496E7374616C6C656470");

    // The uninstall's own file name is ignored: both the report and the stored PID keep q.
    auto uninstall = report({"-pkgpath", "/tmp/KXPelorin+ignored.deb", "-uninstall"});
    EXPECT_EQ(uninstall.path, "/reg/orbwell_uni.htm");
    fields = kxptest::formFields(uninstall.query);
    EXPECT_EQ(keysOf(fields), kInstallKeys);
    EXPECT_EQ(fields["pid"], "q");
    EXPECT_EQ(fields["partner"], "q_Installedp");
    EXPECT_EQ(LegacyVersionCompatibility::getPID(), "q");
}

TEST_F(InstallerToolServerTest, AChannelFromTheFileNameChangesOnlyItsOwnValue) {
    // Quotes, & and =, blanks and a newline must each come back as a single field value.
    // KXPelorin+...deb shows that only the final .deb is cut, leaving "..".
    const std::pair<const char*, const char*> names[] = {
        {"/tmp/KXPelorin+say \"hi\" 'x'.deb", "say \"hi\" 'x'"},
        {"/tmp/KXPelorin+a&pid=evil&partner=x.deb", "a&pid=evil&partner=x"},
        {"/tmp/KXPelorin+...deb", ".."},
        {"/tmp/KXPelorin+  blanks  .deb", "  blanks  "},
        {"/tmp/KXPelorin+line\"\nPARTNER=evil.deb", "line\"\nPARTNER=evil"},
    };
    for (const auto& [path, pid] : names) {
        SCOPED_TRACE(pid);
        // The store is emptied on each pass, so partner stays the bare channel instead of being
        // joined to a previous one.
        fs::remove_all(storeFolder());
        auto fields = kxptest::formFields(report({"-pkgpath", path, "-install"}).query);
        // The same key set shows the & and = in the channel neither added nor replaced fields.
        EXPECT_EQ(keysOf(fields), kInstallKeys);
        EXPECT_EQ(fields["pid"], pid);
        EXPECT_EQ(fields["ipartner"], pid);
        EXPECT_EQ(fields["partner"], pid);
        EXPECT_EQ(storedKeys(), (std::set<std::string>{"PID", "PARTNER"}));
        // The stored PID is the hexadecimal of the channel's raw bytes.
        EXPECT_EQ(kxptest::readFile(storeFolder() / "PID"), PLUserConfiguration::hexlify(pid));
    }
    // Nothing was written beside the store.
    std::set<std::string> underLib;
    // Walks everything under var to show the run wrote only the store folders and its two files.
    for (const auto& entry : fs::recursive_directory_iterator(TestEnvironment::current().systemRoot() / "var"))
        underLib.insert(entry.path().lexically_relative(TestEnvironment::current().systemRoot()).string());
    EXPECT_EQ(underLib, (std::set<std::string>{"var/lib", "var/lib/kxpelorin", "var/lib/kxpelorin/Config",
                                               "var/lib/kxpelorin/Config/PID", "var/lib/kxpelorin/Config/PARTNER"}));
}
