#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "KXPelorin/Main/Cleaner/CleanerPageUIFixture.h"
#include "KXPelorin/Main/Cleaner/PLCleanerCleaningView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerConfirmView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerRemoveFailView.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Workspace.h"
#include "support/BundledProgram.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/ProgramLog.h"
#include "support/TestEnvironment.h"

using namespace cleanerpage;
using kxptest::MainQueue;
using kxptest::TestEnvironment;

namespace {

namespace fs = std::filesystem;

constexpr auto kRealLimit = kxptest::BundledProgram::realLimit;

fs::path companionExecutable() {
    return TestEnvironment::bundleDir() /
           "KXPelorin.app/Contents/Library/LoginItems/KXPelorinMenu.app/Contents/MacOS/KXPelorinMenu";
}

std::string companionLog() { return kxptest::programLog("KXPelorinMenu.log"); }

// Whether `path` is the folder `folder` or lies below it, by device and inode: the item itself
// (not followed when a link), then each folder above it up to the root.
bool atOrBelow(const fs::path& path, const struct stat& folder) {
    fs::path at = path;
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0 && st.st_dev == folder.st_dev && st.st_ino == folder.st_ino) return true;
    while (at.has_relative_path()) {
        at = at.parent_path();
        if (::stat(at.c_str(), &st) == 0 && st.st_dev == folder.st_dev && st.st_ino == folder.st_ino) return true;
    }
    return false;
}

}  // namespace

// As a new user has it: the companion runs and writes its log every few seconds, the junk page
// scans the home, time passes beyond the companion's next log line, and the default clean
// (everything the scan preselected) ends cleaned, never in the failure dialog.
TEST(PLCleanerWithTheCompanion, TheDefaultCleanEndsCleanedWhileTheCompanionWritesItsLog) {
    if (!fs::exists(companionExecutable())) GTEST_SKIP() << "the bundle of this build holds no companion";
    PLMacroDefines::setIsAppStoreVersion(false);
    useLanguage("en");
    kxptest::FixtureTree home(TestEnvironment::current().home());
    home.file(".cache/org.example.app/blob-1", std::string(4000, 'c'))
        .file(".local/state/example-app/run.log", "a line\n")
        .file(".local/state/example-app/logs/run.log.1", "an older line\n");

    kxptest::BundledProgram companion(companionExecutable());
    ASSERT_TRUE(MainQueue::runUntil([] { return !companionLog().empty(); }, kRealLimit)) << "the companion never logged";

    ShownPage shown(std::make_shared<PLJunkRemover>(), true);
    click(shown.hub()->bottomView()->scanJunkBtn());
    ASSERT_TRUE(settle(shown.clock, [&] { return shown.page.model->status() == PLCleanerStatus::scanned; }, kRealLimit));

    // The companion's log is never offered: it would always have changed by the time of the clean.
    const fs::path companionFolder =
        fs::path(std::getenv("XDG_STATE_HOME")) / PLMacroDefines::trayBundleIdentifer();
    ASSERT_TRUE(fs::is_directory(companionFolder));
    struct stat folder {};
    ASSERT_EQ(::stat(companionFolder.c_str(), &folder), 0);
    ASSERT_FALSE(shown.page.model->selectedFiles().empty());
    for (const auto& item : shown.page.model->selectedFiles())
        EXPECT_FALSE(atOrBelow(item->path(), folder)) << item->path();

    // The companion's next line: its log has changed since the scan.
    const std::size_t atTheScan = companionLog().size();
    ASSERT_TRUE(MainQueue::runUntil([&] { return companionLog().size() > atTheScan; }, kRealLimit))
        << "the companion wrote nothing more";

    click(shown.hub()->bottomView()->scanJunkBtn());
    MainQueue::drain();
    auto* confirm = shown.dialog<PLCleanerConfirmView>();
    ASSERT_TRUE(confirm);
    click(confirm->removeButton());
    ASSERT_TRUE(settle(
        shown.clock,
        [&] { return shown.dialog<PLCleanerCleanedView>() != nullptr || shown.dialog<PLCleanerRemoveFailView>() != nullptr; },
        kRealLimit));
    EXPECT_TRUE(shown.dialog<PLCleanerCleanedView>()) << "the clean ended in the failure dialog";
    EXPECT_FALSE(shown.dialog<PLCleanerRemoveFailView>());
    EXPECT_FALSE(fs::exists(home.path(".cache/org.example.app")));
    EXPECT_FALSE(fs::exists(home.path(".local/state/example-app/run.log")));
    EXPECT_FALSE(fs::exists(home.path(".local/state/example-app/logs/run.log.1")));

    ASSERT_EQ(kill(companion.pid(), SIGTERM), 0);
    EXPECT_EQ(companion.finish(), 0);
    EXPECT_FALSE(companionLog().empty()) << "the companion's own log is never cleaned";
}
