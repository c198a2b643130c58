/*
 * Checks how profiler output for a data type is fetched, kept and parsed. callSystemProfilerEx
 * serves a kept copy when one is good and matches the current boot and program; otherwise it runs
 * the program and keeps output only when it parses to records. callSystemProfiler runs the program
 * under a time limit and returns its standard output only when it is UTF-8.
 * parseSystemProfilerOutputData returns the _items array of the root array's first dictionary. The
 * cache tests run under both the linux and macos layouts, which place the cache folder
 * differently.
 */
#include "KXPelorin/Main/Home/Model/SystemProfiler.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "KXPelorin/Main/Home/FakeProfiler.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Layout.h"
#include "support/ChildReport.h"
#include "support/FakeClock.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kxptest::FakeProfiler;
using kxptest::TestEnvironment;
using platform::Array;
using platform::Dict;

namespace {

const std::string hardware = "SPHardwareDataType";
const Array someRecords = {Dict{{"_name", "hardware_overview"}, {"machine_name", "ThinkPad T14s Gen 3"}}};

class SystemProfilerCache : public testing::TestWithParam<const char*> {
protected:
    // The layout variable is set for each parameter before the case, so both cacheFile and the
    // code under test read it.
    void SetUp() override { setenv("KXP_SETTING_LAYOUT", GetParam(), 1); }
    fs::path cacheFile() const { return SystemProfiler::cacheFile(hardware); }
    FakeProfiler fake;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLayouts, SystemProfilerCache, testing::Values("linux", "macos"));

TEST_P(SystemProfilerCache, LivesWhereTheLayoutSays) {
    const fs::path home = TestEnvironment::current().home();
    const fs::path expected = std::string(GetParam()) == "linux"
                                  ? platform::Layout::xdgCacheHome() / PLMacroDefines::mainBundleIdentifer()
                                  : home / ".cache.d";
    // The cache is named "<type>.txt", under the XDG cache home plus the bundle id on linux, or
    // under ~/.cache.d on macos.
    EXPECT_EQ(cacheFile(), expected / "SPHardwareDataType.txt");
    // A type with a path escape, or an empty type, gets an empty path instead of one outside the
    // folder.
    EXPECT_TRUE(SystemProfiler::cacheFile("../escape").empty());
    EXPECT_TRUE(SystemProfiler::cacheFile("").empty());
}

TEST_P(SystemProfilerCache, OutputWithRecordsIsKeptAndServedWithoutAnotherStart) {
    fake.records(hardware, someRecords);
    const std::string first = SystemProfiler::callSystemProfilerEx(hardware, fake.program());
    EXPECT_FALSE(SystemProfiler::parseSystemProfilerOutputData(first).empty());
    EXPECT_EQ(kxptest::readFile(cacheFile()), first);
    // The fake's output changes afterwards, yet the second call returns the first output and the
    // start count stays 1, so it was served from the kept file.
    fake.records(hardware, {Dict{{"machine_name", "changed since"}}});
    EXPECT_EQ(SystemProfiler::callSystemProfilerEx(hardware, fake.program()), first);
    EXPECT_EQ(fake.starts(hardware), 1);
}

TEST_P(SystemProfilerCache, KeptOutputIsServedOnlyToTheSameProfilerInTheSameBoot) {
    const fs::path bootId = TestEnvironment::current().tmp() / "boot_id";
    std::ofstream(bootId) << "6b1f0c0e-1d0c-4c8e-9a77-0f3c5d1e2a01\n";
    // Points the boot id read at a file the test controls; it is reset at the end so other tests
    // read the default source.
    SystemProfiler::setBootIdFileForTesting(bootId);
    fake.records(hardware, someRecords);
    const std::string first = SystemProfiler::callSystemProfilerEx(hardware, fake.program());
    ASSERT_EQ(fake.starts(hardware), 1);
    const Array later = {Dict{{"_name", "hardware_overview"}, {"physical_memory", "32 GB"}}};
    fake.records(hardware, later);
    EXPECT_EQ(SystemProfiler::callSystemProfilerEx(hardware, fake.program()), first) << "same profiler, same boot";
    EXPECT_EQ(fake.starts(hardware), 1);

    // A new boot (memory added meanwhile): run afresh, and keep the new output.
    std::ofstream(bootId) << "0c4d7e9a-5b21-4f0e-8d3c-7a6e9f1b2c44\n";
    const std::string afterReboot = SystemProfiler::callSystemProfilerEx(hardware, fake.program());
    EXPECT_EQ(fake.starts(hardware), 2);
    EXPECT_EQ(SystemProfiler::parseSystemProfilerOutputData(afterReboot), later);
    EXPECT_EQ(SystemProfiler::callSystemProfilerEx(hardware, fake.program()), afterReboot);
    EXPECT_EQ(fake.starts(hardware), 2);

    // An upgraded profiler: run afresh.
    fake.body("f='" + (TestEnvironment::current().tmp() / "fake-profiler").string() +
              "/'\"$1\".out\n# upgraded\n[ -f \"$f\" ] && cat \"$f\"\nexit 0\n");
    fake.records(hardware, someRecords);
    EXPECT_EQ(SystemProfiler::parseSystemProfilerOutputData(SystemProfiler::callSystemProfilerEx(hardware, fake.program())),
              someRecords);
    EXPECT_EQ(fake.starts(hardware), 3);

    // Output kept without its key (by an older version of ours) is not trusted either.
    fs::remove(cacheFile().parent_path() / (hardware + ".key"));
    SystemProfiler::callSystemProfilerEx(hardware, fake.program());
    EXPECT_EQ(fake.starts(hardware), 4);
    // Restores the default boot id source.
    SystemProfiler::setBootIdFileForTesting({});
}

TEST_P(SystemProfilerCache, AFailureIsNeverKept) {
    struct Case {
        const char* name;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"empty output", ""},
        {"no records", [] {
             const auto bytes = platform::PropertyList::serialize(platform::Array{Dict{{"_items", Array{}}}});
             return std::string(bytes.begin(), bytes.end());
         }()},
        {"not a property list", "Segmentation fault\n"},
    };
    // In each failure the output is returned as it stands but not kept, so the next call starts
    // the program again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes any copy left by the case before, so the existence check applies to this case
        // alone.
        fs::remove(cacheFile());
        fake.output(hardware, c.output);
        const int before = fake.starts(hardware);
        EXPECT_EQ(SystemProfiler::callSystemProfilerEx(hardware, fake.program()), c.output);
        EXPECT_FALSE(fs::exists(cacheFile()));
        SystemProfiler::callSystemProfilerEx(hardware, fake.program());
        EXPECT_EQ(fake.starts(hardware), before + 2) << "each call tries again";
    }
}

TEST_P(SystemProfilerCache, AKeptFileThatIsNoGoodIsReplaced) {
    struct Case {
        const char* name;
        std::string kept;
    };
    // Kept files that are empty, not UTF-8, or hold no records are ignored. The program runs once
    // more and its good output overwrites them.
    const std::vector<Case> cases = {
        {"empty (a failure kept by an older version)", ""},
        {"not UTF-8", "<plist>\xff\xfe</plist>"},
        {"without records", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
    };
    fake.records(hardware, someRecords);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(cacheFile().parent_path());
        std::ofstream(cacheFile(), std::ios::binary) << c.kept;
        const int before = fake.starts(hardware);
        const std::string output = SystemProfiler::callSystemProfilerEx(hardware, fake.program());
        EXPECT_EQ(fake.starts(hardware), before + 1);
        EXPECT_FALSE(SystemProfiler::parseSystemProfilerOutputData(output).empty());
        EXPECT_EQ(kxptest::readFile(cacheFile()), output);
    }
}

TEST_P(SystemProfilerCache, AnUnwritableFolderStillGivesTheOutput) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root writes into any folder";
    fake.records(hardware, someRecords);
    fs::create_directories(cacheFile().parent_path());
    // 0500 lets the folder be read but not written, so keeping fails while the output is still
    // returned.
    fs::permissions(cacheFile().parent_path(), fs::perms(0500));
    const std::string output = SystemProfiler::callSystemProfilerEx(hardware, fake.program());
    EXPECT_FALSE(SystemProfiler::parseSystemProfilerOutputData(output).empty());
    EXPECT_FALSE(fs::exists(cacheFile()));
    SystemProfiler::callSystemProfilerEx(hardware, fake.program());
    EXPECT_EQ(fake.starts(hardware), 2) << "nothing was kept, so it runs again";
    // Restores write access so the folder can be cleaned up.
    fs::permissions(cacheFile().parent_path(), fs::perms(0700));
}

TEST_P(SystemProfilerCache, AFolderThatCannotBeMadeRunsNothing) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root writes into any folder";
    const fs::path parent = cacheFile().parent_path().parent_path();
    fs::create_directories(parent);
    fs::remove_all(cacheFile().parent_path());
    // With the parent read-only, the cache folder cannot be created. Unlike an existing but
    // unwritable folder, this gives an empty result, and starts() with no type shows no program
    // ran at all.
    fs::permissions(parent, fs::perms(0500));
    fake.records(hardware, someRecords);
    EXPECT_EQ(SystemProfiler::callSystemProfilerEx(hardware, fake.program()), "");
    EXPECT_EQ(fake.starts(), 0);
    fs::permissions(parent, fs::perms(0700));
}

TEST(SystemProfilerRunner, OnlyStandardOutputThatIsUtf8Counts) {
    FakeProfiler fake;
    struct Case {
        const char* name;
        std::string script;
        std::string expected;
    };
    // Only standard output counts, whatever the exit status. A byte that is not UTF-8 (\377)
    // empties the whole result, and the final line feed is kept.
    const std::vector<Case> cases = {
        {"only error output", "echo 'something broke' >&2\n", ""},
        {"both", "printf out; printf err >&2\n", "out"},
        {"failing but printing", "printf out; exit 3\n", "out"},
        {"not UTF-8", "printf 'a\\377b'\n", ""},
        {"nothing", "exit 0\n", ""},
        {"the trailing line feed stays", "echo line\n", "line\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.body(c.script);
        EXPECT_EQ(SystemProfiler::callSystemProfiler(hardware, fake.program()), c.expected);
    }
    // A program path that does not exist gives an empty result.
    EXPECT_EQ(SystemProfiler::callSystemProfiler(hardware, TestEnvironment::current().tmp() / "missing"), "");
}

TEST(SystemProfilerRunner, AMegabyteOfOutputDoesNotStall) {
    FakeProfiler fake;
    const std::string large(1 << 20, 'x');
    fake.output(hardware, large);
    // A megabyte goes to each of standard output and standard error. Reading only one pipe could
    // leave the child blocked on the other when that one fills.
    fake.body("cat '" + (TestEnvironment::current().tmp() / "fake-profiler").string() + "/'\"$1\".out\n"
              "head -c 1048576 /dev/zero | tr '\\0' e >&2\n");
    EXPECT_EQ(SystemProfiler::callSystemProfiler(hardware, fake.program()), large);
}

TEST(SystemProfilerRunner, TheErrorOutputKeptStaysWithinItsLimit) {
    FakeProfiler fake;
    // Four times the limit on the error output, between two parts of the output, then a status.
    fake.body("printf out\nhead -c " + std::to_string(4 * SystemProfiler::errorOutputLimit) +
              " /dev/zero | tr '\\0' e >&2\nprintf ' and more'\nexit 3\n");
    // runProgramCapturing returns a result that is either ok with output, error output and status,
    // or an error with a description.
    const auto ran = runProgramCapturing({fake.program().string(), hardware});
    ASSERT_TRUE(ran.ok()) << ran.error().description();
    // Standard error is held to exactly errorOutputLimit bytes, while standard output is read in
    // full on both sides of it and exit status 3 is kept.
    EXPECT_EQ(ran->errorOutput, std::string(SystemProfiler::errorOutputLimit, 'e'));
    EXPECT_EQ(ran->output, "out and more");
    EXPECT_EQ(ran->status, 3);
    EXPECT_EQ(SystemProfiler::callSystemProfiler(hardware, fake.program()), "out and more");
}

TEST(SystemProfilerRunner, AHungProgramIsKilledAtTheTimeLimit) {
    kxptest::FakeClock clock;
    FakeProfiler fake;
    kxptest::ChildReport report;
    // The script writes its pid to the report, prints partial output, then uses exec so that sleep
    // runs under the same pid.
    fake.body("echo $$ > '" + report.path() + "'\nprintf partial\nexec sleep infinity\n");
    auto running = std::async(std::launch::async,
                              [program = fake.program()] { return SystemProfiler::callSystemProfiler(hardware, program); });
    const auto pids = report.read();
    ASSERT_EQ(pids.size(), 1u);
    // The fake clock drives the limit: the child is still alive at timeLimit minus 1 ms and is
    // killed once the limit is reached.
    clock.advance(SystemProfiler::timeLimit - 1ms);
    EXPECT_EQ(::kill(pids[0], 0), 0) << "still running before the limit";
    clock.advance(1ms);
    // Waits in real time, scaled for slow machines, for the async call to return after the kill.
    ASSERT_EQ(running.wait_for(kxptest::scaled(20s)), std::future_status::ready);
    EXPECT_EQ(running.get(), "") << "what came before the kill does not count";
    EXPECT_TRUE(kxptest::isReaped(pids[0]));
    // A negative pid with signal 0 probes the whole process group; failure means no member is
    // left.
    EXPECT_NE(::kill(-pids[0], 0), 0) << "nothing is left of its process group";
}

TEST(SystemProfilerRunner, TheBundledProgramDescribesThisMachine) {
    ASSERT_TRUE(fs::exists(SystemProfiler::program())) << SystemProfiler::program();
    // Runs the real bundled program, whose hardware and memory types must yield records on any
    // machine.
    for (const char* type : {"SPHardwareDataType", "SPMemoryDataType"}) {
        const auto records = SystemProfiler::parseSystemProfilerOutputData(SystemProfiler::callSystemProfiler(type));
        EXPECT_FALSE(records.empty()) << type;
    }
    const auto displays =
        SystemProfiler::parseSystemProfilerOutputData(SystemProfiler::callSystemProfiler("SPDisplaysDataType"));
    bool hasGraphics = false;
    std::error_code ec;
    // Displays are expected only when /sys/class/drm has a cardN entry without a hyphen, since
    // connector entries carry a hyphen in their names.
    for (fs::directory_iterator it("/sys/class/drm", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        hasGraphics |= name.starts_with("card") && name.find('-') == std::string::npos;
    }
    if (hasGraphics) EXPECT_FALSE(displays.empty());
    else EXPECT_TRUE(displays.empty()) << "no graphics device here, so no records";
}

TEST(SystemProfilerRunner, TheParserTakesOnlyTheExpectedShape) {
    const auto document = [](const platform::Value& root) {
        const auto bytes = platform::PropertyList::serialize(root);
        return std::string(bytes.begin(), bytes.end());
    };
    const Array records = {Dict{{"a", "b"}}, "a text record", std::int64_t{3}};
    struct Case {
        const char* name;
        std::string output;
        Array expected;
    };
    // Records are returned whatever kinds they hold, and dictionaries after the first are ignored.
    // Every other shape gives an empty array: empty text, text that is not a property list, a
    // dictionary root, an empty root, a first element that is not a dictionary, no _items, or
    // _items that is not an array.
    const std::vector<Case> cases = {
        {"the records, whatever they hold", document(Array{Dict{{"_items", records}}, Dict{}}), records},
        {"empty text", "", {}},
        {"not a property list", "<html/>", {}},
        {"a dictionary at the root", document(Dict{{"_items", records}}), {}},
        {"an empty root array", document(Array{}), {}},
        {"a first element that is no dictionary", document(Array{"x", Dict{{"_items", records}}}), {}},
        {"an empty first dictionary", document(Array{Dict{}}), {}},
        {"no _items", document(Array{Dict{{"items", records}}}), {}},
        {"_items not an array", document(Array{Dict{{"_items", "records"}}}), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemProfiler::parseSystemProfilerOutputData(c.output), c.expected) << c.name;
}
