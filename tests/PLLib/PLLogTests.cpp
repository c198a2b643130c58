/*
 * Tests PLLog through the files it writes under the state folder. Each call formats a line and
 * queues it; the line holds the call's local time, a level mark, the source file's name up to its
 * first dot, the function and line, and the trimmed message. The tests read files only after
 * PLLog::flush, which waits for the queue. Lines from sources whose path contains Uninstall also
 * go to a module log with three fraction digits. HeldMainLog swaps the main log for a FIFO to hold
 * the queue, and FakeClock sets the times the lines carry.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <source_location>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PLLib/Logs/PLLog.h"
#include "PLLib/Logs/PLLogObjcWrapper.h"
#include "PLLib/Utility/PLLibStartup.h"
#include "Platform/Bundle.h"
#include "Platform/Diagnostics.h"
#include "support/AppBundleFixture.h"
#include "support/FakeClock.h"
#include "support/FixtureTree.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::FakeClock;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
using platform::Clock;
using testing::HasSubstr;
using testing::Not;

namespace {

// Rotation threshold in bytes. A file of exactly this size still takes the next line; one larger
// is renamed to .1 before the next line is written.
constexpr std::uintmax_t kLimit = 52'428'800;
// Each level appears in a line as a mark followed directly by the level word, with no space
// between them.
const std::string kVerbose = "\U0001F7E4VERBOSE";
const std::string kDebug = "\U0001F7E2DEBUG";
const std::string kInfo = "\U0001F7E3INFO";
const std::string kWarning = "\U0001F7E1WARNING";
const std::string kError = "\U0001F534ERROR";
// A source path under an Uninstaller folder, so its lines also reach the module log.
const char* const kUninstallFile = "KXPelorin/CoreServices/Uninstaller/UninstallTask.cpp";

// The test main makes the build's KXPelorin.app (com.orb.solvane.web, "KXPelorin") the main bundle.
fs::path logFolder() { return fs::path(std::getenv("XDG_STATE_HOME")) / "com.orb.solvane.web"; }
// The main log takes the bundle's name, while module logs sit in a modules subfolder of the same
// folder.
fs::path mainLog() { return logFolder() / "KXPelorin.log"; }
fs::path moduleLog() { return logFolder() / "modules" / "uninstaller.log"; }

// Large (sparse) files are summarised, so a failing comparison never prints megabytes.
std::string readFile(const fs::path& path) {
    // For a missing file the size check fails quietly and the stream reads nothing, so the result
    // is empty. A file above 65536 bytes comes back as its size, e.g. "<52428801 bytes>".
    std::error_code ec;
    if (auto size = fs::file_size(path, ec); !ec && size > 65536) return "<" + std::to_string(size) + " bytes>";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Returns the last bytes of the file, or the whole file when it is shorter. With size 100 and
// bytes 30 it reads from offset 70. It is used on sparse files too large for readFile.
std::string readTail(const fs::path& path, std::size_t bytes) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    auto size = static_cast<std::size_t>(in.tellg());
    std::size_t from = size > bytes ? size - bytes : 0;
    in.seekg(static_cast<std::streamoff>(from));
    std::string tail(size - from, '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    return tail;
}

// Lines come back without their line feeds. A last line without a feed still counts, and a
// trailing feed adds no empty line.
std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A wall-clock moment given in UTC; the test time zone is CET/CEST.
Clock::WallTime utc(int year, int month, int day, int hour, int minute, int second, int millis = 0) {
    // timegm reads the fields as UTC whatever the process zone is, so the expected strings show
    // the logger's conversion. For example, 10:34:56 UTC in summer prints as 12:34:56.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return Clock::WallTime(std::chrono::seconds(timegm(&t))) + std::chrono::milliseconds(millis);
}

// The main log as a pipe nobody reads yet: the log's queue waits in opening it, so every line
// behind the first stays queued until the test starts reading. (Its size cannot be read, which
// the log reports on standard output and writes on.)
class HeldMainLog {
public:
    // Opening a FIFO for writing blocks until a reader opens it, and that is what holds the log's
    // queue on its first line.
    HeldMainLog() {
        fs::create_directories(logFolder());
        EXPECT_EQ(::mkfifo(mainLog().c_str(), 0600), 0) << std::strerror(errno);
    }
    ~HeldMainLog() {
        if (reader_ >= 0) ::close(reader_);
    }
    HeldMainLog(const HeldMainLog&) = delete;
    HeldMainLog& operator=(const HeldMainLog&) = delete;

    // Lets the held lines through; the pipe keeps what they write until lines() reads it.
    void release() {
        // O_NONBLOCK lets this open return at once without waiting for a writer, and it also
        // completes the log's pending open for writing.
        reader_ = ::open(mainLog().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(reader_, 0) << std::strerror(errno);
    }
    // What was written since release(); call it after PLLog::flush().
    std::vector<std::string> lines() {
        // Reads until read returns 0 or -1. With O_NONBLOCK and an empty pipe, read fails instead
        // of waiting, so only what is already in the pipe is taken; that is why this follows
        // flush.
        std::string text;
        char buffer[4096];
        for (ssize_t n; reader_ >= 0 && (n = ::read(reader_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    // Stays -1 until release() opens the read end, so lines() returns nothing before then.
    int reader_ = -1;
};

// A UTC moment that the local zone shows two hours later, in summer time. The fake clock usually
// starts at it, so most expected lines begin with 12:34:56.78.
Clock::WallTime summerMoment() { return utc(2026, 7, 15, 10, 34, 56, 789); }  // 12:34:56.789 CEST

}  // namespace

// The location shows the file name up to its first dot, then the function text as given, then the
// line, e.g. /src/App/Sample.cpp with run() and 11 gives Sample.run():11. The fraction keeps two
// digits, so .789 is written as .78. No path here contains Uninstall, so the modules folder is
// never made.
TEST(PLLog, WritesEachLevelWithItsMarkDirectlyBeforeTheWord) {
    FakeClock clock(summerMoment());
    struct Case {
        std::function<void()> call;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {[] { PLLog::verbose("one", "/src/App/Sample.cpp", "run()", 11); },
         "2026-07-15 12:34:56.78 " + kVerbose + " Sample.run():11 - one"},
        {[] { PLLog::debug("two", "/src/App/Sample.cpp", "run()", 12); },
         "2026-07-15 12:34:56.78 " + kDebug + " Sample.run():12 - two"},
        {[] { PLLog::info("three", "/src/App/Sample.cpp", "run()", 13); },
         "2026-07-15 12:34:56.78 " + kInfo + " Sample.run():13 - three"},
        {[] { PLLog::warning("four", "/src/App/Sample.cpp", "run()", 14); },
         "2026-07-15 12:34:56.78 " + kWarning + " Sample.run():14 - four"},
        {[] { PLLog::error("five", "/src/App/Sample.cpp", "run()", 15); },
         "2026-07-15 12:34:56.78 " + kError + " Sample.run():15 - five"},
    };
    std::string expected;
    for (const auto& c : cases) {
        c.call();
        expected += c.expected + "\n";
    }
    PLLog::flush();
    EXPECT_EQ(readFile(mainLog()), expected);
    EXPECT_FALSE(fs::exists(logFolder() / "modules")) << "no uninstaller line was logged";
}

// The main log keeps two fraction digits and the module log three, both truncated: .999 is written
// as .99 and .999, never as the next second. The year is the calendar year, not the week-based
// one. The offset is one hour in winter and two in summer, so 23:30:00.500 UTC on a year's last
// day is already 00:30:00.50 on the next year's first day.
TEST(PLLog, DatesUseTheLocalZoneTheCalendarYearAndATruncatedFraction) {
    FakeClock clock(summerMoment());
    struct Case {
        Clock::WallTime when;
        std::string mainDate;
        std::string moduleDate;
    };
    const std::vector<Case> cases = {
        {summerMoment(), "2026-07-15 12:34:56.78", "2026-07-15 12:34:56.789"},
        // Week-based year 2025.
        {utc(2024, 12, 30, 12, 0, 0), "2024-12-30 13:00:00.00", "2024-12-30 13:00:00.000"},
        // Already next year in CET; the week-based year is still 2026.
        {utc(2026, 12, 31, 23, 30, 0, 500), "2027-01-01 00:30:00.50", "2027-01-01 00:30:00.500"},
        {utc(2027, 1, 1, 10, 0, 0, 5), "2027-01-01 11:00:00.00", "2027-01-01 11:00:00.005"},
        // Truncated, never rounded up into the next second.
        {utc(2026, 3, 1, 0, 0, 0, 999), "2026-03-01 01:00:00.99", "2026-03-01 01:00:00.999"},
        // First moment of summer time.
        {utc(2026, 3, 29, 1, 0, 0), "2026-03-29 03:00:00.00", "2026-03-29 03:00:00.000"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        clock.setWallTime(cases[i].when);
        // The case index is passed as the line number, so each expected line ends with its own
        // index.
        PLLog::info("moment", kUninstallFile, "f", static_cast<int>(i));
        PLLog::flush();
    }
    auto mainLines = readLines(mainLog());
    auto moduleLines = readLines(moduleLog());
    ASSERT_EQ(mainLines.size(), cases.size());
    ASSERT_EQ(moduleLines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string rest = " " + kInfo + " UninstallTask.f:" + std::to_string(i) + " - moment";
        EXPECT_EQ(mainLines[i], cases[i].mainDate + rest);
        EXPECT_EQ(moduleLines[i], cases[i].moduleDate + rest);
    }
}

// Trailing white space is cut, including feeds, carriage returns, tabs and non-ASCII Unicode
// spaces. Leading blanks and inner breaks stay, so "inner\nbreak" spans two lines of the file. The
// message follows "-" with one space, so two leading blanks show as three, and an empty message
// leaves the line ending in "-".
TEST(PLLog, TrailingWhiteSpaceIsRemovedAndOneLineFeedEndsEachLine) {
    FakeClock clock(summerMoment());
    const std::string prefix = "2026-07-15 12:34:56.78 " + kInfo + " T.f:1 -";
    struct Case {
        std::string message;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"blanks   ", prefix + " blanks\n"},
        {"feeds\n\n\r\n", prefix + " feeds\n"},
        {"tab\t \n", prefix + " tab\n"},
        {"inner\nbreak \n", prefix + " inner\nbreak\n"},
        {"wide\u3000\u00A0\u2028", prefix + " wide\n"},
        {"  leading kept", prefix + "   leading kept\n"},
        {"", prefix + "\n"},
    };
    std::string expected;
    for (const auto& c : cases) {
        PLLog::info(c.message, "T.cpp", "f", 1);
        expected += c.expected;
    }
    PLLog::flush();
    EXPECT_EQ(readFile(mainLog()), expected);
}

// Without file, function and line, the call records its caller: this file's stem, gtest's TestBody
// and the line of the call. A dotted file name keeps only the text before its first dot, and a
// name with no folder or dot stays whole.
TEST(PLLog, FileFunctionAndLineDefaultToTheCaller) {
    FakeClock clock(summerMoment());
    // __LINE__ is taken on the same source line as the call so that it equals the recorded line.
    PLLog::warning("defaults"); const int line = __LINE__;
    PLLog::info("explicit", "/Users/dev/KXPelorin/Big.File.Manager.mm",
                "-[bigFileOperationManager forceRemoveBigFileByArray:]", 42);
    PLLog::info("bare", "NoFolderNoDot", "g", 7);
    PLLog::flush();

    auto lines = readLines(mainLog());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "2026-07-15 12:34:56.78 " + kWarning + " PLLogTests.TestBody:" + std::to_string(line) +
                            " - defaults");
    EXPECT_EQ(lines[1], "2026-07-15 12:34:56.78 " + kInfo +
                            " Big.-[bigFileOperationManager forceRemoveBigFileByArray:]:42 - explicit");
    EXPECT_EQ(lines[2], "2026-07-15 12:34:56.78 " + kInfo + " NoFolderNoDot.g:7 - bare");
}

// A callable message runs once inside the call, before it returns; the count still being 1 after
// flush shows the queue does not run it again. Numbers, booleans as "true", a callable that
// returns a number and a null char pointer as "(null)" are all turned into text. The extra context
// given to error is not written.
TEST(PLLog, MessageIsAValueOrACallableEvaluatedOnceByTheCaller) {
    FakeClock clock(summerMoment());
    int evaluations = 0;
    PLLog::debug([&] {
        ++evaluations;
        return std::string("built ") + std::to_string(evaluations);
    }, "M.cpp", "f", 1);
    EXPECT_EQ(evaluations, 1) << "the callable runs before the call returns";
    PLLog::debug(42, "M.cpp", "f", 2);
    PLLog::debug(2.5, "M.cpp", "f", 3);
    PLLog::debug(true, "M.cpp", "f", 4);
    PLLog::debug([] { return 7; }, "M.cpp", "f", 5);
    const char* nothing = nullptr;
    PLLog::debug(nothing, "M.cpp", "f", 6);
    PLLog::error("with context", "M.cpp", "f", 7, std::string("context-not-written"));
    PLLog::flush();
    EXPECT_EQ(evaluations, 1);

    auto text = readFile(mainLog());
    auto lines = readLines(mainLog());
    ASSERT_EQ(lines.size(), 7u);
    const std::vector<std::string> messages = {"built 1", "42", "2.5", "true", "7", "(null)", "with context"};
    for (std::size_t i = 0; i < messages.size(); ++i)
        EXPECT_THAT(lines[i], testing::EndsWith(":" + std::to_string(i + 1) + " - " + messages[i]));
    EXPECT_THAT(text, Not(HasSubstr("context-not-written")));
}

// Every line reaches the main log. Only paths containing "Uninstall" with that exact case also
// reach the module log, so a lowercase folder or an all-caps file name does not match, while
// Uninstallable.cpp does.
TEST(PLLog, OnlyUninstallerSourcesReachTheModuleFile) {
    FakeClock clock(summerMoment());
    struct Case {
        const char* file;
        bool module;
    };
    const std::vector<Case> cases = {
        {"KXPelorin/CoreServices/Uninstaller/UninstallTask.cpp", true},
        {"/build/KXPelorin/Main/Uninstall/AppList.cpp", true},
        {"KXPelorin/Main/Home/Uninstallable.cpp", true},
        {"KXPelorin/Main/uninstall/lower.cpp", false},
        {"KXPelorin/CoreServices/Cleaner/Cleaner.cpp", false},
        {"UNINSTALL.cpp", false},
    };
    std::string expectedMain;
    std::string expectedModule;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        PLLog::info("line " + std::to_string(i), cases[i].file, "f", static_cast<int>(i));
        // The expected location is the file name up to its first dot, e.g. UninstallTask.cpp gives
        // UninstallTask.
        std::string name = fs::path(cases[i].file).filename().string();
        std::string rest = " " + kInfo + " " + name.substr(0, name.find('.')) + ".f:" + std::to_string(i) +
                           " - line " + std::to_string(i) + "\n";
        expectedMain += "2026-07-15 12:34:56.78" + rest;
        if (cases[i].module) expectedModule += "2026-07-15 12:34:56.789" + rest;
    }
    PLLog::flush();
    EXPECT_EQ(readFile(mainLog()), expectedMain);
    EXPECT_EQ(readFile(moduleLog()), expectedModule);
}

// The module file appears only with the first uninstaller line. That line is written to the main
// log too, which then holds two lines.
TEST(PLLog, ModuleFileExistsOnlyOnceAnUninstallerLineArrives) {
    FakeClock clock(summerMoment());
    PLLog::info("plain", "KXPelorin/Main/Home/Home.cpp", "f", 1);
    PLLog::flush();
    EXPECT_TRUE(fs::exists(mainLog()));
    EXPECT_FALSE(fs::exists(moduleLog()));

    PLLog::info("removal", kUninstallFile, "f", 2);
    PLLog::flush();
    EXPECT_EQ(readLines(moduleLog()).size(), 1u);
    EXPECT_EQ(readLines(mainLog()).size(), 2u);
}

// With the main bundle set to a plain folder without Info.plist, the log goes to a fallback
// identifier folder and takes the tool folder's name. The usual bundle folder is not created at
// all.
TEST(PLLog, InstallerToolLogsIntoTheFallbackFolderNamedAfterItsFolder) {
    FakeClock clock(summerMoment());
    // A bare executable's bundle is the folder that holds it, without Info.plist.
    fs::path toolFolder = TestEnvironment::current().root() / "opt" / "kxp-tool";
    fs::create_directories(toolFolder);
    platform::Bundle::setMainForTesting(toolFolder);

    PLLog::info("installing", "KXPelorinInstaller/main.cpp", "main", 3);
    PLLog::flush();
    fs::path log = fs::path(std::getenv("XDG_STATE_HOME")) / "com.orb.solvane" / "kxp-tool.log";
    EXPECT_EQ(readFile(log), "2026-07-15 12:34:56.78 " + kInfo + " main.main:3 - installing\n");
    EXPECT_FALSE(fs::exists(logFolder()));
}

// folder() resolves the state folder to its real place, so the log folder's parent is the
// canonical target, not the link. Writing a line creates the folder, and reaching it through the
// link names the same directory.
TEST(PLLog, FolderIsThePlaceItselfWhenTheStateFolderIsReachedThroughALink) {
    const fs::path real = TestEnvironment::current().root() / "state-disk";
    fs::create_directories(real);
    const fs::path linked = TestEnvironment::current().root() / "state-link";
    fs::create_directory_symlink(real, linked);
    setenv("XDG_STATE_HOME", linked.c_str(), 1);
    const fs::path folder = PLLog::folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.parent_path(), fs::canonical(real));
    PLLog::info("x", "a.cpp", "f", 1);
    PLLog::flush();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::equivalent(folder, linked / folder.filename()));
}

namespace {

// Writes an Info.plist with the identifier and extra keys into a bundle folder under the test
// root's apps folder; the returned path is what setMainForTesting takes.
fs::path makeBundle(const std::string& name, const std::string& identifier, const platform::Dict& keys = {}) {
    return kxptest::writeInfoPlist(TestEnvironment::current().root() / "apps" / name, identifier, keys);
}

}  // namespace

// With no display name key, the log is named after CFBundleName, while the identifier still names
// the folder.
TEST(PLLog, NameFallsBackToTheBundleName) {
    FakeClock clock(summerMoment());
    platform::Bundle::setMainForTesting(makeBundle("Named.app", "org.example.named", {{"CFBundleName", "Named Tool"}}));
    PLLog::info("x", "a.cpp", "f", 1);
    PLLog::flush();
    EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_STATE_HOME")) / "org.example.named" / "Named Tool.log"));
}

// With neither name key, the log is named after the bundle folder's name with its extension,
// giving Plain.app.log.
TEST(PLLog, NameFallsBackToTheBundleLocation) {
    FakeClock clock(summerMoment());
    platform::Bundle::setMainForTesting(makeBundle("Plain.app", "org.example.plain"));
    PLLog::info("x", "a.cpp", "f", 1);
    PLLog::flush();
    EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_STATE_HOME")) / "org.example.plain" / "Plain.app.log"));
}

// An identifier or display name containing ".." is not used as a path. The folder falls back to
// the same fallback identifier the bare tool uses, and the name falls back to CFBundleName.
TEST(PLLog, BundleValuesThatWouldLeaveTheLogFolderAreIgnored) {
    FakeClock clock(summerMoment());
    platform::Bundle::setMainForTesting(makeBundle(
        "Odd.app", "../escape", {{"CFBundleDisplayName", "../../outside"}, {"CFBundleName", "Odd"}}));
    PLLog::info("x", "a.cpp", "f", 1);
    PLLog::flush();
    EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_STATE_HOME")) / "com.orb.solvane" / "Odd.log"));
}

// The macos layout setting moves the log from the XDG state folder to Library/Logs under home.
TEST(PLLog, MacosLayoutLogsUnderTheHomeLibraryLogs) {
    setenv("KXP_SETTING_LAYOUT", "macos", 1);
    FakeClock clock(summerMoment());
    PLLog::info("x", "a.cpp", "f", 1);
    PLLog::flush();
    EXPECT_TRUE(fs::exists(TestEnvironment::current().home() / "Library/Logs/com.orb.solvane.web/KXPelorin.log"));
}

// With a sandbox container ID set, the Library used is the one under that container's Data folder
// in home.
TEST(PLLog, SandboxedMacosLayoutLogsUnderTheContainerHome) {
    setenv("KXP_SETTING_LAYOUT", "macos", 1);
    setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.web", 1);
    FakeClock clock(summerMoment());
    PLLog::info("x", "a.cpp", "f", 1);
    PLLog::flush();
    EXPECT_TRUE(fs::exists(TestEnvironment::current().home() /
                           "Library/Containers/com.orb.solvane.web/Data/Library/Logs/com.orb.solvane.web/KXPelorin.log"));
}

// The size is checked before the write and rotation happens only above the limit, not at it. The
// first line grows a kLimit file to kLimit plus that line. The second call then sees it over the
// limit, renames it to .1, and starts a main log holding only the new line.
TEST(PLLog, FileOfExactlyTheLimitIsKeptAndRotatedOnceLarger) {
    FakeClock clock(summerMoment());
    // A sparse file reports the full size without taking that much disk space.
    FixtureTree(logFolder()).sparseFile("KXPelorin.log", kLimit);

    PLLog::info("first", "a.cpp", "f", 1);
    PLLog::flush();
    const std::string first = "2026-07-15 12:34:56.78 " + kInfo + " a.f:1 - first\n";
    EXPECT_FALSE(fs::exists(logFolder() / "KXPelorin.1.log"));
    EXPECT_EQ(fs::file_size(mainLog()), kLimit + first.size());
    EXPECT_EQ(readTail(mainLog(), first.size()), first);

    PLLog::info("second", "a.cpp", "f", 2);
    PLLog::flush();
    EXPECT_EQ(fs::file_size(logFolder() / "KXPelorin.1.log"), kLimit + first.size());
    EXPECT_EQ(readTail(logFolder() / "KXPelorin.1.log", first.size()), first);
    EXPECT_EQ(readFile(mainLog()), "2026-07-15 12:34:56.78 " + kInfo + " a.f:2 - second\n");
}

// Rotation moves each numbered file up by one and the current file to .1. The main log keeps four
// numbered files, so old .4 is deleted, and the module log keeps two, so old .2 goes. One
// uninstaller line rotates both.
TEST(PLLog, RotationShiftsOlderFilesAndDeletesTheOldest) {
    FakeClock clock(summerMoment());
    FixtureTree(logFolder())
        .sparseFile("KXPelorin.log", kLimit + 1)
        .file("KXPelorin.1.log", "one\n")
        .file("KXPelorin.2.log", "two\n")
        .file("KXPelorin.3.log", "three\n")
        .file("KXPelorin.4.log", "four\n")
        .sparseFile("modules/uninstaller.log", kLimit + 1)
        .file("modules/uninstaller.1.log", "m-one\n")
        .file("modules/uninstaller.2.log", "m-two\n");

    PLLog::error("rotated", kUninstallFile, "f", 9);
    PLLog::flush();

    const std::string rest = " " + kError + " UninstallTask.f:9 - rotated\n";
    EXPECT_EQ(readFile(mainLog()), "2026-07-15 12:34:56.78" + rest);
    EXPECT_EQ(fs::file_size(logFolder() / "KXPelorin.1.log"), kLimit + 1);
    EXPECT_EQ(readFile(logFolder() / "KXPelorin.2.log"), "one\n");
    EXPECT_EQ(readFile(logFolder() / "KXPelorin.3.log"), "two\n");
    EXPECT_EQ(readFile(logFolder() / "KXPelorin.4.log"), "three\n");
    EXPECT_FALSE(fs::exists(logFolder() / "KXPelorin.5.log"));

    EXPECT_EQ(readFile(moduleLog()), "2026-07-15 12:34:56.789" + rest);
    EXPECT_EQ(fs::file_size(logFolder() / "modules/uninstaller.1.log"), kLimit + 1);
    EXPECT_EQ(readFile(logFolder() / "modules/uninstaller.2.log"), "m-one\n");
    EXPECT_FALSE(fs::exists(logFolder() / "modules/uninstaller.3.log"));

    // Eight regular files means nothing else was left behind: the main log with .1 to .4, and the
    // module log with .1 and .2.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(logFolder()))
        if (entry.is_regular_file()) ++files;
    EXPECT_EQ(files, 8u) << "five main files and three module files";
}

// Deleting the oldest name fails because it is a non-empty folder, so nothing shifts. .1 stays, no
// .2 appears and the main log is not renamed, yet the line is still appended to it.
TEST(PLLog, RotationThatFailsStillAppendsTheLine) {
    FakeClock clock(summerMoment());
    // The oldest name is a folder with content, so deleting it fails and the rotation stops there.
    FixtureTree(logFolder())
        .sparseFile("KXPelorin.log", kLimit + 1)
        .file("KXPelorin.1.log", "one\n")
        .file("KXPelorin.4.log/blocker", "x");

    // The rotation failure is reported on standard output, and the report names the blocking path.
    testing::internal::CaptureStdout();
    PLLog::info("still written", "a.cpp", "f", 1);
    PLLog::flush();
    std::string out = testing::internal::GetCapturedStdout();

    const std::string line = "2026-07-15 12:34:56.78 " + kInfo + " a.f:1 - still written\n";
    EXPECT_EQ(fs::file_size(mainLog()), kLimit + 1 + line.size());
    EXPECT_EQ(readTail(mainLog(), line.size()), line);
    EXPECT_EQ(readFile(logFolder() / "KXPelorin.1.log"), "one\n");
    EXPECT_FALSE(fs::exists(logFolder() / "KXPelorin.2.log"));
    EXPECT_THAT(out, HasSubstr("KXPelorin.4.log"));
}

// A regular file where the log folder belongs makes folder creation fail. The line is dropped for
// both logs, the failure naming the folder is printed, and the file is left as it was.
TEST(PLLog, UncreatableFolderDropsTheLineAndALaterLineIsWritten) {
    FakeClock clock(summerMoment());
    // A file stands where the log folder should be.
    FixtureTree(logFolder().parent_path()).file("com.orb.solvane.web", "in the way");

    testing::internal::CaptureStdout();
    PLLog::info("dropped", kUninstallFile, "f", 1);
    PLLog::flush();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("com.orb.solvane.web"));
    EXPECT_EQ(readFile(logFolder()), "in the way");

    // Once the file is gone, the next line creates the folder and both logs, which shows the
    // earlier failure is not remembered.
    fs::remove(logFolder());
    PLLog::info("written", kUninstallFile, "f", 2);
    PLLog::flush();
    const std::string rest = " " + kInfo + " UninstallTask.f:2 - written\n";
    EXPECT_EQ(readFile(mainLog()), "2026-07-15 12:34:56.78" + rest);
    EXPECT_EQ(readFile(moduleLog()), "2026-07-15 12:34:56.789" + rest);
}

// Both calls return while the first write waits on the FIFO. release lets it go, flush waits until
// both lines are written, and lines() sees them in call order.
TEST(PLLog, CallsReturnBeforeTheLineIsWrittenAndFlushCompletesTheFile) {
    FakeClock clock(summerMoment());
    HeldMainLog held;
    // Writing waits for a reader, so these return with nothing written.
    PLLog::info("queued", "a.cpp", "f", 1);
    PLLog::info("queued too", "a.cpp", "f", 2);

    held.release();
    PLLog::flush();
    auto lines = held.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], testing::EndsWith(" - queued"));
    EXPECT_THAT(lines[1], testing::EndsWith(" - queued too"));
}

// The time is the call's, whenever the line is written: a clock changed or gone by then is never read.
TEST(PLLog, EachLineCarriesTheTimeOfItsCall) {
    // Each case moves the clock after its call to the time the next case expects. The second case
    // expects 12:40:00.00, the local form of the 10:40 UTC set after the first call, and a date
    // set back still leaves an earlier line with its later date.
    FakeClock clock(summerMoment());
    HeldMainLog held;
    struct Case {
        std::string message;
        Clock::WallTime wallTimeAfterTheCall;
        std::string date;
    };
    const std::vector<Case> cases = {
        {"first, its write held", utc(2026, 7, 15, 10, 40, 0), "2026-07-15 12:34:56.78"},
        {"queued behind it", utc(2026, 12, 31, 23, 30, 0), "2026-07-15 12:40:00.00"},
        // The date set back after the call.
        {"queued with a later date", utc(2025, 1, 1, 0, 0, 0), "2027-01-01 00:30:00.00"},
        {"queued last", summerMoment(), "2025-01-01 01:00:00.00"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        PLLog::info(cases[i].message, "a.cpp", "f", static_cast<int>(i));
        clock.setWallTime(cases[i].wallTimeAfterTheCall);
    }
    held.release();
    PLLog::flush();
    const auto lines = held.lines();
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lines[i], cases[i].date + " " + kInfo + " a.f:" + std::to_string(i) + " - " + cases[i].message);
}

// In a forked child, one line is flushed and its file moved aside. A FIFO then replaces the main
// log so the next line's write waits, and the kept file shows only the flushed line.
TEST(PLLog, LinesNotFlushedBeforeExitAreLost) {
    FakeClock clock(summerMoment());
    const fs::path flushedTo = logFolder() / "flushed.log";
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        PLLog::info("flushed", "a.cpp", "f", 1);
        PLLog::flush();
        // What was written is kept aside; the next line waits for a reader that never comes.
        fs::rename(mainLog(), flushedTo);
        HeldMainLog held;
        PLLog::info("never flushed", "a.cpp", "f", 2);
        // _exit skips atexit handlers and static destructors, so no flush runs at exit and the
        // queued line is lost.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    auto lines = readLines(flushedTo);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "2026-07-15 12:34:56.78 " + kInfo + " a.f:1 - flushed");
}

// The exit's wait for the log ends at its bound, on the current clock, while a line's file never
// takes it (a folder on a share that stopped answering holds the write); the line is written once
// its file takes it after all.
TEST(PLLog, ABoundedFlushGivesUpAtItsBoundWhileALineIsHeld) {
    // With nothing held, a bounded flush returns true as soon as the lines are written.
    FakeClock clock(summerMoment());
    PLLog::info("written", "a.cpp", "f", 1);
    EXPECT_TRUE(PLLog::flush(std::chrono::seconds(2))) << "nothing held: the wait ends as the lines are written";
    ASSERT_EQ(readLines(mainLog()).size(), 1u);
    fs::remove(mainLog());
    HeldMainLog held;
    PLLog::info("held", "a.cpp", "f", 2);
    // The bounded flush runs on another thread and counts its bound on the fake clock, so
    // waitForSleepers confirms it is waiting before time moves.
    auto flushed = std::async(std::launch::async, [] { return PLLog::flush(std::chrono::seconds(2)); });
    ASSERT_TRUE(clock.waitForSleepers(1));

    // One millisecond short of the bound it is still waiting, and the final millisecond makes it
    // return false.
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_NE(flushed.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    clock.advance(std::chrono::milliseconds(1));

    // Real time limits the wait for the future, so a flush that never returns fails the test
    // instead of hanging it.
    ASSERT_TRUE(kxptest::RealTimeWait(std::chrono::seconds(60)).until([&] {
        return flushed.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    EXPECT_FALSE(flushed.get());
    // The held line is not lost: after release, a plain flush writes it with the time of its call.
    held.release();
    PLLog::flush();
    EXPECT_EQ(held.lines(), std::vector<std::string>{"2026-07-15 12:34:56.78 " + kInfo + " a.f:2 - held"});
}

// Eight threads log 200 numbered lines each, alternating between a plain source and the
// uninstaller source, while the logger may still be getting built. Threads may interleave, but
// each file must hold every line, and each thread's numbers must rise.
TEST(PLLog, ConcurrentCallersKeepTheirOwnOrder) {
    FakeClock clock(summerMoment());
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::latch ready(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ready] {
            // Every thread makes its first call at about the same moment, while the logger is built.
            ready.arrive_and_wait();
            for (int i = 0; i < kLines; ++i)
                PLLog::info("t" + std::to_string(t) + " n" + std::to_string(i),
                            i % 2 ? kUninstallFile : "a.cpp", "f", i);
        });
    }
    for (auto& thread : threads) thread.join();
    PLLog::flush();

    // Reads the thread and number after the last " - t" and keeps the next number each thread may
    // show. A smaller number means that thread's lines were reordered.
    auto checkOrder = [&](const fs::path& file, int expectedPerThread) {
        std::vector<int> next(kThreads, 0);
        int total = 0;
        for (const auto& line : readLines(file)) {
            auto at = line.rfind(" - t");
            ASSERT_NE(at, std::string::npos) << line;
            int t = 0;
            int n = 0;
            ASSERT_EQ(std::sscanf(line.c_str() + at, " - t%d n%d", &t, &n), 2) << line;
            ASSERT_GE(t, 0);
            ASSERT_LT(t, kThreads);
            EXPECT_GE(n, next[t]) << "thread " << t << " out of order in " << file;
            next[t] = n + 1;
            ++total;
        }
        EXPECT_EQ(total, kThreads * expectedPerThread);
    };
    checkOrder(mainLog(), kLines);
    // Only odd i use the uninstaller source, so the module log gets 100 lines per thread.
    checkOrder(moduleLog(), kLines / 2);
}

// Each wrapper level writes the same line as the matching PLLog call. The file is shown by its
// stem before the first dot, the function text is kept unchanged, and the extra context given to
// logError is not written.
TEST(PLLogObjcWrapper, ForwardsEachLevelWithTheCallersText) {
    FakeClock clock(summerMoment());
    const char* file = "/src/KXPelorin/CoreServices/BigFile/bigFileOperationManager.mm";
    const char* function = "-[bigFileOperationManager forceRemoveBigFileByArray:]";
    PLLogObjcWrapper::logVerbose("a fail", file, function, 1);
    PLLogObjcWrapper::logDebug("b fail", file, function, 2);
    PLLogObjcWrapper::logInfo("c fail", file, function, 3);
    PLLogObjcWrapper::logWarning("d fail", file, function, 4);
    PLLogObjcWrapper::logError("e fail", file, function, 5, std::string("context-not-written"));
    PLLog::flush();

    const std::string date = "2026-07-15 12:34:56.78 ";
    const std::string where = " bigFileOperationManager." + std::string(function) + ":";
    EXPECT_EQ(readFile(mainLog()), date + kVerbose + where + "1 - a fail\n" + date + kDebug + where + "2 - b fail\n" +
                                       date + kInfo + where + "3 - c fail\n" + date + kWarning + where +
                                       "4 - d fail\n" + date + kError + where + "5 - e fail\n");
}

// platform::diagnose reaches the log once startUp has run. Its trailing blanks and feed are
// trimmed, the location defaults to the caller or can be given as a source_location, and the file
// is complete after shutDown.
TEST(PLLibStartup, PlatformDiagnosticsReachTheLog) {
    FakeClock clock(summerMoment());
    // The test main has called pllib::startUp().
    platform::diagnose(platform::DiagnosticLevel::warning, "disk gone  \n"); const int line = __LINE__;
    platform::diagnose(platform::DiagnosticLevel::error, "second", std::source_location::current());
    pllib::shutDown();

    auto lines = readLines(mainLog());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], testing::StartsWith("2026-07-15 12:34:56.78 " + kWarning + " PLLogTests."));
    EXPECT_THAT(lines[0], testing::EndsWith(":" + std::to_string(line) + " - disk gone"));
    EXPECT_THAT(lines[1], testing::StartsWith("2026-07-15 12:34:56.78 " + kError + " PLLogTests."));
    EXPECT_THAT(lines[1], testing::EndsWith(" - second"));
}

// Logs name the user's files: what the logger makes is the user's alone, whatever the umask.
TEST(PLLog, FilesAreMadeForTheUserAloneInAFolderOfTheirOwn) {
    // With umask 0 nothing is masked off, so 0700 folders and 0600 files show that the logger asks
    // for those modes itself. The old umask is put back before the checks.
    FakeClock clock(summerMoment());
    const mode_t previous = ::umask(0);
    PLLog::info("plain", "KXPelorin/Main/Home/Home.cpp", "f", 1);
    PLLog::info("removal", kUninstallFile, "f", 2);
    PLLog::flush();
    ::umask(previous);
    // Only the permission bits are compared; the file-type bits are masked off.
    auto mode = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(logFolder()), 0700u);
    EXPECT_EQ(mode(logFolder() / "modules"), 0700u);
    EXPECT_EQ(mode(mainLog()), 0600u);
    EXPECT_EQ(mode(moduleLog()), 0600u);
}

// A file an earlier version left readable to others is narrowed by the next line.
TEST(PLLog, AnExistingLogReadableByOthersBecomesPrivate) {
    // An existing 0644 file is narrowed to 0600 when the next line is written. Its old content
    // stays, giving two lines.
    FakeClock clock(summerMoment());
    fs::create_directories(logFolder());
    std::ofstream(mainLog()) << "old\n";
    fs::permissions(mainLog(), fs::perms(0644));
    PLLog::info("next", "KXPelorin/Main/Home/Home.cpp", "f", 1);
    PLLog::flush();
    EXPECT_EQ(fs::status(mainLog()).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(readLines(mainLog()).size(), 2u);
}
