/*
 * Tests of PLAppleScript, which installs scripts from the main bundle into the scripts folder and
 * runs them through a script helper. Most tests build a ScriptBundleFixture, which points the main
 * bundle at a copy whose helper records its arguments and standard input as NUL-terminated fields,
 * then compare those fields with what each call should send. The install tests check four things:
 * the installed copy is replaced in one rename, it is replaced only when its content differs, it
 * keeps mode 0755, and concurrent installs and runs never see the script missing. The fixture
 * restores the build's bundle when it goes out of scope, so each test's calls must finish inside
 * that scope. The death tests run each exit case in its own child process, because a program exits
 * only once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KXPelorin/CoreServices/AppleScript/PLAppleScript.h"
#include "Platform/Dispatch.h"
#include "Platform/Layout.h"
#include "Platform/UniqueFd.h"
#include "ScriptBundleFixture.h"
#include "support/ChildReport.h"
#include "support/ExitOnAThread.h"
#include "support/RealTimeWait.h"
#include "support/ScriptCompletion.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::ScriptBundleFixture;
using platform::AppleEventDescriptor;
using platform::Error;
using testing::ElementsAre;
using testing::HasSubstr;
using kxptest::mainLogText;

namespace {

// The MD5 digest of zero bytes; upgradeTo sends it to the helper when it is given no digest or an
// empty one.
const std::string kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

using Completion = kxptest::ScriptCompletion;

// Every install in these tests lands in this folder, and the tests read, watch and seed it
// directly.
fs::path scriptsFolder() { return platform::Layout::scriptsFolder("com.orb.solvane.web"); }

}  // namespace

// Seeding an older copy first proves that the install overwrites an existing file instead of only
// creating a missing one.
TEST(PLAppleScript, InstallsAFreshCopyOfTheScriptIntoTheScriptsFolder) {
    ScriptBundleFixture fixture;
    const fs::path installed = scriptsFolder() / "RemoveFiles.scpt";
    fs::create_directories(scriptsFolder());
    ScriptBundleFixture::write(installed, "an older copy");

    ASSERT_TRUE(PLAppleScript::copyBundleScriptToSystemScriptPath("RemoveFiles.scpt"));

    EXPECT_EQ(ScriptBundleFixture::read(installed),
              ScriptBundleFixture::read(fixture.bundle / "Contents/Resources/Scripts/RemoveFiles.scpt"));
    EXPECT_TRUE(PLAppleScript::isScriptInSystemScriptPath("RemoveFiles.scpt"));
    EXPECT_EQ(PLAppleScript::systemScriptPathFor("RemoveFiles.scpt"), installed);
    EXPECT_EQ(PLAppleScript::bundleScriptPathFor("Application.scpt"),
              fixture.bundle / "Contents/Resources/Scripts/Application.scpt");
}

namespace {

// The names of the scripts folder's entries that went away (removed, or renamed to another name)
// since the watch began.
struct FolderWatch {
    // Non-blocking, so gone() stops reading once the queued events are drained instead of waiting
    // for more.
    platform::UniqueFd fd{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    explicit FolderWatch(const fs::path& folder) {
        // A rename of a temporary file onto the script reports the temporary's name as moved from,
        // so the script's own name shows up only if it was deleted or moved away.
        EXPECT_GE(::inotify_add_watch(fd.get(), folder.c_str(), IN_DELETE | IN_MOVED_FROM), 0);
    }
    std::vector<std::string> gone() const {
        std::vector<std::string> names;
        // Aligned for inotify_event, so the cast in the loop below reads an aligned header; 8192
        // bytes hold many events per read.
        alignas(inotify_event) char buffer[8192];
        // Reads until read returns 0 or -1; with the descriptor non-blocking, -1 with EAGAIN means
        // the queue is empty.
        for (ssize_t got; (got = ::read(fd.get(), buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // len is zero for events about the watched folder itself; otherwise name is
                // NUL-padded to len bytes.
                if (event->len) names.emplace_back(event->name);
                // Each record is a fixed header followed by len bytes of name, so this steps to
                // the next record.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }
};

// The bundle's copy of RemoveFiles.scpt with a line of its own added, put in place at once.
void changeBundleScript(const ScriptBundleFixture& fixture, int version) {
    // Each version appends a distinct line, so every call makes the bundle copy differ from the
    // installed one and forces a real replacement.
    const fs::path script = fixture.bundle / "Contents/Resources/Scripts/RemoveFiles.scpt";
    const fs::path original = kxptest::TestEnvironment::sourceDir() / "KXPelorin/Resources/Scripts/RemoveFiles.scpt";
    // The new content is written beside the bundle's copy and renamed over it, so a concurrent
    // install never reads a half-written bundle script.
    const fs::path next = script.string() + ".next";
    ScriptBundleFixture::write(next, ScriptBundleFixture::read(original) + "# version " + std::to_string(version) + "\n");
    ::chmod(next.c_str(), 0755);
    fs::rename(next, script);
}

}  // namespace

// A call that runs the script while another installs it finds a whole copy, never none.
TEST(PLAppleScript, InstallingReplacesTheScriptInOneStepAndOnlyWhenItDiffers) {
    ScriptBundleFixture fixture;
    const fs::path installed = scriptsFolder() / "RemoveFiles.scpt";
    fs::create_directories(scriptsFolder());
    ScriptBundleFixture::write(installed, "an older copy");
    // Opened before the install, so the descriptor keeps the old inode after the rename replaces
    // the name.
    const platform::UniqueFd older(::open(installed.c_str(), O_RDONLY | O_CLOEXEC));

    FolderWatch watch(scriptsFolder());
    ASSERT_TRUE(PLAppleScript::copyBundleScriptToSystemScriptPath("RemoveFiles.scpt"));
    // Any removal of the script's own name means there was a moment with no script to run.
    for (const auto& name : watch.gone()) EXPECT_NE(name, "RemoveFiles.scpt") << "the script was missing for a while";
    const std::string bundled = ScriptBundleFixture::read(fixture.bundle / "Contents/Resources/Scripts/RemoveFiles.scpt");
    EXPECT_EQ(ScriptBundleFixture::read(installed), bundled);
    struct stat st {};
    ASSERT_EQ(::stat(installed.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // Whoever had the older copy open reads it whole.
    char text[32] = {};
    // 13 is the length of "an older copy"; a full read shows the old inode survived untouched.
    EXPECT_EQ(::pread(older.get(), text, sizeof text, 0), 13);
    EXPECT_STREQ(text, "an older copy");

    // The same copy again: left as it is.
    ASSERT_TRUE(PLAppleScript::copyBundleScriptToSystemScriptPath("RemoveFiles.scpt"));
    struct stat again {};
    ASSERT_EQ(::stat(installed.c_str(), &again), 0);
    // The same inode shows that identical content leads to no rename at all.
    EXPECT_EQ(again.st_ino, st.st_ino);
    // No temporary file stays behind.
    for (const auto& entry : fs::directory_iterator(scriptsFolder()))
        EXPECT_THAT(entry.path().filename().string(), testing::Not(testing::StartsWith(".RemoveFiles.scpt"))) << entry;
}

TEST(PLAppleScript, TwoRemovalsAtOnceBothSucceed) {
    ScriptBundleFixture fixture;
    fs::create_directories(scriptsFolder());
    // Twenty rounds give the race between the two installs many chances to show.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Each round installs afresh.
        changeBundleScript(fixture, round);
        Completion first, second;
        // Both threads wait on the latch so their calls start together and install the same
        // changed script at the same time.
        std::latch ready(2);
        // Each slot is written by one thread and read only after both joins, which order the
        // writes before the reads.
        bool started[2] = {false, false};
        std::thread a([&] {
            ready.arrive_and_wait();
            started[0] = PLAppleScript::removeFiles({"/a"}, first.handler());
        });
        std::thread b([&] {
            ready.arrive_and_wait();
            started[1] = PLAppleScript::removeFilesViaFinder({"/b"}, second.handler());
        });
        a.join();
        b.join();
        ASSERT_TRUE(started[0]);
        ASSERT_TRUE(started[1]);
        for (Completion* done : {&first, &second}) {
            // wait() is false when the handler was never called.
            ASSERT_TRUE(done->wait());
            EXPECT_FALSE(done->error) << done->error->description();
        }
    }
}

// Installs of changing copies go on while another thread runs the script: every run finds it.
TEST(PLAppleScript, RunsMeanwhileInstallsAlwaysFindTheScript) {
    ScriptBundleFixture fixture;
    fs::create_directories(scriptsFolder());
    ASSERT_TRUE(PLAppleScript::copyBundleScriptToSystemScriptPath("RemoveFiles.scpt"));
    std::atomic<bool> installing = true;
    std::atomic<int> failedInstalls = 0;
    std::thread installer([&] {
        // Three hundred changed copies, each installed, while the main loop below keeps running
        // the script.
        for (int version = 0; version < 300; ++version) {
            changeBundleScript(fixture, version);
            if (!PLAppleScript::copyBundleScriptToSystemScriptPath("RemoveFiles.scpt")) ++failedInstalls;
        }
        installing = false;
    });
    int runs = 0, failedRuns = 0;
    // At least five runs happen even if the installer finishes before the first run.
    while (installing || runs < 5) {
        // Shared with the handler: a run that outlives its wait still has somewhere to answer.
        auto done = std::make_shared<Completion>();
        const bool started = PLAppleScript::executeAppleScript(
            "RemoveFiles.scpt", "empty_trash", AppleEventDescriptor::listDescriptor(),
            [done](auto result, auto error) { done->handler()(std::move(result), std::move(error)); });
        // A run that cannot start, is never answered or reports an error all count as a run that
        // missed the script.
        if (!started || !done->wait() || done->error) ++failedRuns;
        ++runs;
    }
    installer.join();
    EXPECT_EQ(failedRuns, 0) << "of " << runs;
    EXPECT_EQ(failedInstalls, 0);
}

TEST(PLAppleScript, ScriptNamesThatAreNoPlainFileNameGiveNoPath) {
    ScriptBundleFixture fixture;
    // Empty, dot, dot-dot and any name with a slash each yield an empty path instead of one
    // outside the scripts folder.
    for (const char* name : {"", ".", "..", "../escape.scpt", "a/b.scpt"})
        EXPECT_TRUE(PLAppleScript::systemScriptPathFor(name).empty()) << name;
}

TEST(PLAppleScript, SubroutineEventTargetsTheCurrentProcess) {
    AppleEventDescriptor arguments = AppleEventDescriptor::listDescriptor();
    const AppleEventDescriptor event = PLAppleScript::subroutineEvent("remove_files", arguments);
    // The AppleScript subroutine event class and ID, built from their four-character codes.
    EXPECT_EQ(event.eventClass(), platform::fourCharCode("ascr"));
    EXPECT_EQ(event.eventID(), platform::fourCharCode("psbr"));
    EXPECT_EQ(event.returnID(), -1);
    EXPECT_EQ(event.transactionID(), 0);
    ASSERT_NE(event.target(), nullptr);
    // A process serial number whose high half is 0 and low half is 2 addresses the current
    // process, as the test's name says.
    EXPECT_EQ(event.target()->kind(), AppleEventDescriptor::Kind::processSerialNumber);
    EXPECT_EQ(event.target()->highLongOfPSN(), 0u);
    EXPECT_EQ(event.target()->lowLongOfPSN(), 2u);
    // "snam" carries the subroutine's name and "----" the direct parameter, here the argument
    // list.
    EXPECT_EQ(event.paramDescriptorForKeyword(platform::fourCharCode("snam"))->stringValue(), "remove_files");
    EXPECT_EQ(event.paramDescriptorForKeyword(platform::fourCharCode("----"))->kind(), AppleEventDescriptor::Kind::list);
}

struct OperationCase {
    const char* name;
    std::function<bool(PLAppleScript::CompletionHandler)> call;
    // The helper's argument list, in order.
    std::vector<std::string> expected;  // what the script helper receives on its command line
    // Texts go on the command line; lists go on standard input as a count, the items, then "end".
    std::vector<std::string> input;     // and the fields of its standard input
};

TEST(PLAppleScript, OperationsCallTheirHandlerWithTextsAsArgumentsAndListsOnTheInput) {
    // The fixture's tables turn "%@ wants to make changes" with "Pelorin Main" into "Pelorin Main
    // wants to make changes", and "%@ is updating" with "Pelorin" into "Pelorin is updating".
    setenv("LANGUAGE", "en", 1);  // the fixture's tables hold the prompt titles
    // A leading dash, quotes, a command substitution and a newline must all reach the helper as
    // one unchanged field.
    const std::string awkward = "-rf \"it's\" $(touch pwned)\nline two";
    // executeBashScript passes the installed script's full path, not its bare name.
    const std::string installedBash = (scriptsFolder() / "job.sh").string();
    const std::vector<OperationCase> cases = {
        {"removeFiles", [&](auto h) { return PLAppleScript::removeFiles({"/a b", awkward}, h); },
         {"remove_files", "Pelorin Main wants to make changes"}, {"2", "/a b", awkward, "end"}},
        {"removeFilesViaFinder", [&](auto h) { return PLAppleScript::removeFilesViaFinder({awkward}, h); },
         {"remove_files_via_finder"}, {"1", awkward, "end"}},
        {"removeFilesViaSystemEvents", [](auto h) { return PLAppleScript::removeFilesViaSystemEvents({}, h); },
         {"remove_files_via_system_events"}, {"0", "end"}},
        {"emptyTrash", [](auto h) { return PLAppleScript::emptyTrash(h); }, {"empty_trash"}, {}},
        {"terminateApps", [](auto h) { return PLAppleScript::terminateApps({"/Applications/Baz.Beta.app", "/x/Qux.app"}, h); },
         {"terminate"}, {"2", "/Applications/Baz.Beta.app", "/x/Qux.app", "end"}},
        {"upgradeTo", [](auto h) {
             return PLAppleScript::upgradeTo("https://127.0.0.1/p.pkg", "OrbSolvaneUpdate+h_home.pkg",
                                             std::string("0123456789abcdef0123456789abcdef"),
                                             std::vector<std::string>{"com.orb.solvane.web", "com.orb.solvane.webtray"},
                                             h);
         },
         {"upgrade", "https://127.0.0.1/p.pkg", "OrbSolvaneUpdate+h_home.pkg", "0123456789abcdef0123456789abcdef",
          "Pelorin is updating"},
         {"2", "com.orb.solvane.web", "com.orb.solvane.webtray", "end"}},
        {"upgradeTo without digest or identifiers",
         [](auto h) { return PLAppleScript::upgradeTo("u", "n", std::nullopt, std::nullopt, h); },
         {"upgrade", "u", "n", kEmptyMd5, "Pelorin is updating"}, {"0", "end"}},
        {"upgradeTo with an empty digest",
         [](auto h) { return PLAppleScript::upgradeTo("u", "n", std::string(), std::vector<std::string>{}, h); },
         {"upgrade", "u", "n", kEmptyMd5, "Pelorin is updating"}, {"0", "end"}},
        {"executeBashScript", [](auto h) { return PLAppleScript::executeBashScript("job.sh", "why", h); },
         {"execute_bash_script", installedBash, "why"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptBundleFixture fixture;
        // A record left by an earlier run must not be able to satisfy the comparison below.
        fs::remove(fixture.record);
        Completion completion;
        // True means the call started; its outcome arrives only through the handler.
        ASSERT_TRUE(c.call(completion.handler()));
        ASSERT_TRUE(completion.wait());
        EXPECT_EQ(completion.calls, 1);
        // The handler is called off the main thread.
        EXPECT_FALSE(completion.onMainThread);
        EXPECT_FALSE(completion.error) << completion.error->description();
        EXPECT_EQ(fixture.recordedArguments(), c.expected);
        EXPECT_EQ(fixture.recordedInput(), c.input);
        // The next case's fixture copies into the same folder, and copy_file fails on files that
        // already exist.
        fs::remove_all(fixture.bundle.parent_path());
    }
}

TEST(PLAppleScript, RemovalsWithResultsAnswerEachPath) {
    for (bool viaFinder : {false, true}) {
        SCOPED_TRACE(viaFinder ? "via Finder" : "combined");
        // The helper answers one line per path, "ok" for the first and a failure for the second,
        // then exits with status 1.
        ScriptBundleFixture fixture("printf 'ok\\nfailed NSCocoaErrorDomain 513 denied\\n'; exit 1");
        kxptest::ItemsCompletion completion;
        const std::vector<std::string> paths{"/a", "/b"};
        ASSERT_TRUE(viaFinder ? PLAppleScript::removeFilesViaFinderWithResults(paths, completion.handler())
                              : PLAppleScript::removeFilesWithResults(paths, completion.handler()));
        ASSERT_TRUE(completion.wait());
        EXPECT_EQ(fixture.recordedArguments().front(), viaFinder ? "remove_files_via_finder" : "remove_files");
        EXPECT_THAT(fixture.recordedInput(), ElementsAre("2", "/a", "/b", "end"));
        // One result per path: empty on success, an error otherwise.
        ASSERT_EQ(completion.results.size(), 2u);
        EXPECT_FALSE(completion.results[0]);
        ASSERT_TRUE(completion.results[1]);
        // The failure line's code is mapped to platform::kNoPermissionErrorCode.
        EXPECT_EQ(completion.results[1]->code, platform::kNoPermissionErrorCode);
        // The call as a whole still reports an error.
        EXPECT_TRUE(completion.error);
        fs::remove_all(fixture.bundle.parent_path());
    }
}

// After the paths, one line per path of what the scan saw of it ("" where it saw nothing).
TEST(PLAppleScript, ScannedRemovalsSendEachPathsIdentityAfterThePaths) {
    setenv("LANGUAGE", "en", 1);
    // A regular file's identity; its text form is what the helper receives for the first path.
    platform::ItemIdentity seen;
    seen.type = S_IFREG;
    seen.device = 2049;
    seen.inode = 77;
    seen.size = 5;
    seen.modifiedSeconds = 1'700'000'000;
    const std::vector<std::string> paths{"/a", "/b"};
    const std::vector<std::optional<platform::ItemIdentity>> identities{seen, std::nullopt};
    for (bool viaFinder : {false, true}) {
        SCOPED_TRACE(viaFinder ? "via Finder" : "combined");
        ScriptBundleFixture fixture("printf 'ok\\nok\\n'");
        kxptest::ItemsCompletion completion;
        ASSERT_TRUE(viaFinder ? PLAppleScript::removeScannedFilesViaFinderWithResults(paths, identities, completion.handler())
                              : PLAppleScript::removeScannedFilesWithResults(paths, identities, completion.handler()));
        ASSERT_TRUE(completion.wait());
        const auto arguments = fixture.recordedArguments();
        ASSERT_FALSE(arguments.empty());
        EXPECT_EQ(arguments.front(), viaFinder ? "remove_files_via_finder" : "remove_files");
        // After the paths come a second count and one identity line per path, with an empty line
        // for the path that has no identity.
        EXPECT_THAT(fixture.recordedInput(), ElementsAre("2", "/a", "/b", "2", seen.text(), "", "end"));
        EXPECT_EQ(completion.results.size(), 2u);
        // A list that does not match its paths is never sent.
        EXPECT_FALSE(viaFinder ? PLAppleScript::removeScannedFilesViaFinderWithResults(paths, {seen}, nullptr)
                               : PLAppleScript::removeScannedFilesWithResults(paths, {seen}, nullptr));
        fs::remove_all(fixture.bundle.parent_path());
    }
}

TEST(PLAppleScript, HandlerErrorReachesTheCompletion) {
    // The helper's standard error line becomes the error message, and the failed run leaves no
    // result.
    ScriptBundleFixture fixture("echo 'could not remove' >&2; exit 1");
    Completion completion;
    ASSERT_TRUE(PLAppleScript::removeFiles({"/x"}, completion.handler()));
    ASSERT_TRUE(completion.wait());
    ASSERT_TRUE(completion.error);
    EXPECT_EQ(completion.error->message, "could not remove");
    EXPECT_FALSE(completion.result);
}

TEST(PLAppleScript, ScriptThatCannotStartReportsFailureThroughTheCompletion) {
    // The bundle has its scripts but no helper: the call starts, the helper cannot.
    ScriptBundleFixture fixture("exit 0", true, false);
    Completion completion;
    ASSERT_TRUE(PLAppleScript::removeFilesViaFinder({"/x"}, completion.handler()));
    ASSERT_TRUE(completion.wait());
    ASSERT_TRUE(completion.error);
    EXPECT_NE(completion.error->code, 0);
}

TEST(PLAppleScript, MissingScriptReturnsFalseLogsTwoLinesAndNeverCallsTheHandler) {
    // The bundle has no scripts, so installing RemoveFiles.scpt fails.
    ScriptBundleFixture fixture("exit 0", false);
    fs::create_directories(scriptsFolder());
    // A stale copy placed beforehand must be removed by the failed install.
    ScriptBundleFixture::write(scriptsFolder() / "RemoveFiles.scpt", "#!/bin/sh\nexit 0\n");
    bool called = false;
    EXPECT_FALSE(PLAppleScript::removeFiles({"/x"}, [&called](auto, auto) { called = true; }));
    EXPECT_FALSE(called);
    // The old copy is gone, so nothing stale can run in its place.
    EXPECT_FALSE(fs::exists(scriptsFolder() / "RemoveFiles.scpt"));
    const std::string log = mainLogText();
    const auto install = log.find("failed to install script RemoveFiles.scpt: ");
    const auto helper = log.find("failed to install helper script: RemoveFiles.scpt");
    ASSERT_NE(install, std::string::npos) << log;
    ASSERT_NE(helper, std::string::npos) << log;
    // The install failure is logged before the helper failure.
    EXPECT_LT(install, helper);
}

TEST(PLAppleScript, TaskThatCannotBeCreatedReturnsFalse) {
    ScriptBundleFixture fixture;
    bool called = false;
    AppleEventDescriptor arguments = AppleEventDescriptor::listDescriptor();
    // Never installed: the task cannot be created.
    EXPECT_FALSE(PLAppleScript::executeAppleScript("auquit.scpt", "runScript", arguments,
                                                   [&called](auto, auto) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_THAT(mainLogText(), HasSubstr("failed to create Apple Script task: auquit.scpt"));
}

// Each item ends with a newline; an empty list yields a single newline.
TEST(PLAppleScript, StringFromArrayEndsEveryLine) {
    EXPECT_EQ(PLAppleScript::stringFromArray({"a", "b"}), "a\nb\n");
    EXPECT_EQ(PLAppleScript::stringFromArray({}), "\n");
}

TEST(PLAppleScript, CreateExecutableScriptReplacesTheFileWithMode0755) {
    ScriptBundleFixture fixture;
    fs::create_directories(scriptsFolder());
    ScriptBundleFixture::write(scriptsFolder() / "job.sh", "old");
    // Starting at 0600 proves the install sets 0755 instead of keeping the old mode.
    chmod((scriptsFolder() / "job.sh").c_str(), 0600);
    // Non-ASCII content must be written byte for byte.
    ASSERT_TRUE(PLAppleScript::createExecutableScriptAtSystemScriptPath("job.sh", "echo 想要\n"));
    EXPECT_EQ(ScriptBundleFixture::read(scriptsFolder() / "job.sh"), "echo 想要\n");
    struct stat st {};
    ASSERT_EQ(stat((scriptsFolder() / "job.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // A name that leaves the scripts folder is refused.
    EXPECT_FALSE(PLAppleScript::createExecutableScriptAtSystemScriptPath("../job.sh", "echo"));
}

TEST(PLAppleScript, RealHelperMovesFilesToTheTrashThroughTheInstalledScript) {
    // The build's bundle with its real helper.
    const fs::path target = kxptest::TestEnvironment::current().home() / "it's $(x).txt";
    ScriptBundleFixture::write(target, "content");
    Completion completion;
    ASSERT_TRUE(PLAppleScript::removeFilesViaFinder({target.string()}, completion.handler()));
    ASSERT_TRUE(completion.wait());
    EXPECT_FALSE(completion.error) << completion.error->description();
    EXPECT_FALSE(fs::exists(target));
    // The file is found in the Trash under its own name with its content intact.
    EXPECT_EQ(ScriptBundleFixture::read(platform::Layout::trashFiles() / "it's $(x).txt"), "content");
}

namespace {

// One path and one unknown identity, so the scanned calls get lists of equal length.
const std::vector<std::string> kPaths{"/gone"};
const std::vector<std::optional<platform::ItemIdentity>> kUnseen{std::nullopt};

struct ExitCase {
    const char* name;
    // True for calls whose run the program's exit must wait for; false for those it stops.
    bool removes;
    // Starts the call with one of the two completions.
    std::function<bool(Completion&, kxptest::ItemsCompletion&)> call;
};

// Single-answer calls report to the Completion; the WithResults calls report per path to the
// ItemsCompletion. Each lambda uses only one of the two.
const ExitCase kExitCases[] = {
    {"removeFiles", true, [](auto& done, auto&) { return PLAppleScript::removeFiles(kPaths, done.handler()); }},
    {"removeFilesViaFinder", true,
     [](auto& done, auto&) { return PLAppleScript::removeFilesViaFinder(kPaths, done.handler()); }},
    {"removeFilesViaSystemEvents", true,
     [](auto& done, auto&) { return PLAppleScript::removeFilesViaSystemEvents(kPaths, done.handler()); }},
    {"emptyTrash", true, [](auto& done, auto&) { return PLAppleScript::emptyTrash(done.handler()); }},
    {"removeFilesWithResults", true,
     [](auto&, auto& each) { return PLAppleScript::removeFilesWithResults(kPaths, each.handler()); }},
    {"removeFilesViaFinderWithResults", true,
     [](auto&, auto& each) { return PLAppleScript::removeFilesViaFinderWithResults(kPaths, each.handler()); }},
    {"removeScannedFilesWithResults", true,
     [](auto&, auto& each) { return PLAppleScript::removeScannedFilesWithResults(kPaths, kUnseen, each.handler()); }},
    {"removeScannedFilesViaFinderWithResults", true,
     [](auto&, auto& each) {
         return PLAppleScript::removeScannedFilesViaFinderWithResults(kPaths, kUnseen, each.handler());
     }},
    {"terminateApps", false,
     [](auto& done, auto&) { return PLAppleScript::terminateApps({"/x/Qux.app"}, done.handler()); }},
};

// In a death test's child: starts the call with a script that reports its process id, waits for
// the release and answers "ok"; then the program's exit begins. A removal's exit waits until the
// handler has had the answer; anything else's ends the script without waiting.
[[noreturn]] void exitDuring(const ExitCase& c) {
    kxptest::exitWhenHung();
    kxptest::TestEnvironment::current().setUp();
    kxptest::ChildReport report;
    const fs::path release = kxptest::TestEnvironment::current().tmp() / "release";
    // The script's read from this pipe blocks until a writer opens it, which holds the run open
    // until the test releases it; each exit code from 4 to 9 names the step that failed.
    if (::mkfifo(release.c_str(), 0600) != 0) std::_Exit(4);
    // The script writes its process id, then waits for the release, then answers "ok".
    ScriptBundleFixture fixture("echo $$ > '" + report.path() + "'; read line < '" + release.string() + "'; echo ok");
    Completion completion;
    kxptest::ItemsCompletion items;
    if (!c.call(completion, items)) std::_Exit(5);
    // One entry means the script is running before the exit begins.
    if (report.read().size() != 1) std::_Exit(6);
    kxptest::ExitOnAThread exiting(std::chrono::milliseconds(0));
    // Removal is not the case here, so the exit finishes at once and the handler should report
    // ECANCELED.
    if (!c.removes) {
        exiting.result();
        const bool stopped = completion.wait() && completion.error && completion.error->code == ECANCELED;
        std::_Exit(stopped ? 0 : 7);
    }
    if (!exiting.waits()) std::_Exit(8);  // the exit did not wait for the removal
    // Releases the waiting script so it can answer while the exit is still waiting.
    std::ofstream(release) << "go\n";
    exiting.result();
    // Told before the exit ended, of the script's own answer.
    const bool answered = (completion.calls == 1 && !completion.error && completion.result &&
                           completion.result->stringValue() == "ok") ||
                          (items.calls == 1 && !items.error && items.results.size() == 1 && !items.results[0]);
    std::_Exit(answered ? 0 : 9);
}

class PLAppleScriptExitDeathTest : public testing::TestWithParam<ExitCase> {};

}  // namespace

// The program's exit during a script run: a removal is neither stopped nor cut off, and the exit
// waits until its handler has the answer; a script that removes nothing is still stopped. One
// process per case: the exit happens once.
TEST_P(PLAppleScriptExitDeathTest, TheExitWaitsForARemovalUnderWayAndForItsAnswer) {
    // The threadsafe style starts the child afresh instead of forking a process that already has
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only a complete success ends the child with code 0.
    EXPECT_EXIT(exitDuring(GetParam()), testing::ExitedWithCode(0), "");
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Calls, PLAppleScriptExitDeathTest, testing::ValuesIn(kExitCases),
                         [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });
