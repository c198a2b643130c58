/*
 * Exercises PLScriptUtil from the outside: the shell scripts it writes into the scripts folder,
 * the AppleScript it copies there from a script bundle, and the completion each run reports.
 * ScriptBundleFixture supplies the bundle and records the arguments a run received. MainQueue is
 * pumped until a ScriptOutcome sees its completion, and mainLogText is searched for the line a
 * failure leaves. The AppleScript loop removes the bundle and the installed copy after each pass,
 * so the second name starts from nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../../CoreServices/AppleScript/ScriptBundleFixture.h"
#include "KXPelorin/Utils/Tools/PLScriptUtil.h"
#include "Platform/Dispatch.h"
#include "Platform/Layout.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::MainQueue;
using kxptest::ScriptBundleFixture;
using platform::AppleEventDescriptor;
using platform::Error;
using testing::ElementsAre;
using testing::HasSubstr;
using kxptest::mainLogText;

namespace {

// Every path checked below is relative to this folder, since the tests read back what the helpers
// wrote there.
fs::path scriptsFolder() { return platform::Layout::scriptsFolder("com.orb.solvane.web"); }

// Holds one completion call; handler() captures this by pointer, so a ScriptOutcome must outlive
// every run it is handed to.
struct ScriptOutcome {
    std::atomic<int> calls{0};
    bool onMainThread = false;
    std::optional<AppleEventDescriptor> result;
    std::optional<Error> error;

    PLScriptUtil::ScriptCompletion handler() {
        // Each call overwrites result and error before bumping calls, so a test that waits for
        // calls > 0 reads fields that are already set.
        return [this](std::optional<AppleEventDescriptor> r, std::optional<Error> e) {
            onMainThread = platform::dispatch::isMainThread();
            result = std::move(r);
            error = std::move(e);
            ++calls;
        };
    }
};

}  // namespace

TEST(PLScriptUtil, ShellScriptGetsItsEndingAndShebangOnlyWhenMissing) {
    struct Case {
        const char* name;
        const char* content;
        const char* file;
        const char* written;
    };
    // The name gains .sh only when it lacks it ("clean" and "clean.sh" both give clean.sh). "#!
    // /bin/sh\n" goes in front only when the body has no shebang, so the bash body is written
    // unchanged and an empty body becomes the shebang alone.
    const Case cases[] = {
        {"clean", "rm -f x\n", "clean.sh", "#! /bin/sh\nrm -f x\n"},
        {"clean.sh", "#!/bin/bash\necho hi\n", "clean.sh", "#!/bin/bash\necho hi\n"},
        {"job", "/bin/sh -c true\n", "job.sh", "#! /bin/sh\n/bin/sh -c true\n"},
        {"job.sh", "", "job.sh", "#! /bin/sh\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The outer optional tells whether the callback ran before createShellScriptFile returned,
        // and the inner one holds what it reported.
        std::optional<std::optional<Error>> reported;
        PLScriptUtil::createShellScriptFile(c.name, c.content, [&reported](std::optional<Error> e) { reported = e; });
        ASSERT_TRUE(reported);
        EXPECT_FALSE(*reported);
        EXPECT_EQ(ScriptBundleFixture::read(scriptsFolder() / c.file), c.written);
        struct stat st {};
        ASSERT_EQ(stat((scriptsFolder() / c.file).c_str(), &st), 0);
        // Masking with 07777 drops the file-type bits, so the mode must be exactly 0755, with no
        // setuid, setgid or sticky bit.
        EXPECT_EQ(st.st_mode & 07777, 0755u);
    }
}

TEST(PLScriptUtil, ShellScriptNameOutsideTheFolderIsAnError) {
    std::optional<std::optional<Error>> reported;
    // A name climbing out of the folder must be reported as an error, leave no escape.sh beside
    // the folder and log its own line.
    PLScriptUtil::createShellScriptFile("../escape", "true", [&reported](std::optional<Error> e) { reported = e; });
    ASSERT_TRUE(reported);
    EXPECT_TRUE(*reported);
    EXPECT_FALSE(fs::exists(scriptsFolder().parent_path() / "escape.sh"));
    EXPECT_THAT(mainLogText(), HasSubstr("scriptContent write: "));
}

TEST(PLScriptUtil, RunAppleScriptInstallsAucleanAndCompletesOnTheMainQueue) {
    // Both spellings must install the same auclean.scpt.
    for (const char* name : {"auclean", "auclean.scpt"}) {
        SCOPED_TRACE(name);
        ScriptBundleFixture fixture;
        ScriptOutcome outcome;
        // The last argument holds a blank, $( ) and quotes, and must arrive as one element,
        // unchanged.
        PLScriptUtil::runAppleScript(name, {"com.orb.solvane.web", "job.sh", "a $(b) \"c\""}, outcome.handler());
        // The installed copy must match the bundle's resource byte for byte.
        EXPECT_EQ(ScriptBundleFixture::read(scriptsFolder() / "auclean.scpt"),
                  ScriptBundleFixture::read(fixture.bundle / "Contents/Resources/Scripts/auclean.scpt"));
        // runUntil pumps the main queue until the completion has run and returns false if it gives
        // up.
        ASSERT_TRUE(MainQueue::runUntil([&] { return outcome.calls > 0; }));
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_FALSE(outcome.error);
        // runScript comes first, then the three arguments in their order.
        EXPECT_THAT(fixture.recordedArguments(), ElementsAre("runScript", "com.orb.solvane.web", "job.sh", "a $(b) \"c\""));
        // Without this cleanup the second name would find the first pass's copy already in place
        // and prove nothing.
        fs::remove_all(fixture.bundle.parent_path());
        fs::remove(scriptsFolder() / "auclean.scpt");
    }
}

TEST(PLScriptUtil, WithoutTheResourceTheOldCopyGoesAndNothingIsCalled) {
    // Built with false, the fixture lacks the resource this test is named for. An older
    // auclean.scpt is planted so the test can see runAppleScript delete it.
    ScriptBundleFixture fixture("exit 0", false);
    fs::create_directories(scriptsFolder());
    ScriptBundleFixture::write(scriptsFolder() / "auclean.scpt", "#!/bin/sh\nexit 0\n");
    ScriptOutcome outcome;
    PLScriptUtil::runAppleScript("auclean", {}, outcome.handler());
    EXPECT_FALSE(fs::exists(scriptsFolder() / "auclean.scpt"));
    // Draining runs everything queued, so a count still at zero shows the completion is never
    // called when the resource is missing.
    MainQueue::drain();
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_THAT(mainLogText(), HasSubstr("NSUserAppleScriptTask create: "));
}

TEST(PLScriptUtil, CreateAndRunPassesTheWrittenFileToAuclean) {
    ScriptBundleFixture fixture;
    ScriptOutcome outcome;
    // The written job.sh is passed to the script, followed by a fixed prompt text as the last
    // argument.
    PLScriptUtil::createAndRunShellFile("job", "true\n", outcome.handler());
    ASSERT_TRUE(MainQueue::runUntil([&] { return outcome.calls > 0; }));
    EXPECT_FALSE(outcome.error);
    EXPECT_THAT(fixture.recordedArguments(),
                ElementsAre("runScript", "com.orb.solvane.web", "job.sh", "KXPelorin 想要进行更改"));
}

TEST(PLScriptUtil, CreateAndRunRunsTheScriptAsTheUserThroughTheRealHelper) {
    // No fixture here, so the run goes through the real helper. The script writes its effective
    // uid to a marker, and a match with geteuid shows it ran as this user.
    const fs::path marker = kxptest::TestEnvironment::current().tmp() / "ran";
    ScriptOutcome outcome;
    PLScriptUtil::createAndRunShellFile("job", "echo \"$(id -u)\" > '" + marker.string() + "'\n", outcome.handler());
    ASSERT_TRUE(MainQueue::runUntil([&] { return outcome.calls > 0; }));
    // The text after << is only evaluated when the expectation fails, that is when error holds a
    // value, so error is only dereferenced when set.
    EXPECT_FALSE(outcome.error) << outcome.error->description();
    EXPECT_EQ(ScriptBundleFixture::read(marker), std::to_string(geteuid()) + "\n");
}
