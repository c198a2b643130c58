/*
 * Checks the full disk access probe, which lists the layout's Trash folder on every call and maps
 * the outcome to a status, and checks the opening of the guide page. In the linux layout reading
 * the Trash creates it, so a fresh account is authorized. In the macos layout a Trash that is
 * missing, not a folder or unreadable is denied, and the listing error is logged. Guide opening is
 * observed through a fake xdg-open that writes the address it received into a marker file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "KXPelorin/Utils/Tools/PLFDAManager.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "support/AppBundleFixture.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::TestEnvironment;
using testing::HasSubstr;
using testing::Not;
using Status = PLFDAManager::PLFDAuthorationStatus;
using kxptest::mainLogText;
using kxptest::readFile;

namespace {

// Prefix of the logged failure. Tests append the listing error to it so they can match the whole
// line.
constexpr const char* kProbeFailed = "Full disk access probe failed: ";

fs::path home() { return TestEnvironment::current().home(); }
fs::path macosTrash() { return home() / ".Trash"; }
fs::path linuxTrash() { return platform::Layout::xdgDataHome() / "Trash"; }

void useLayout(const char* name) { setenv("KXP_SETTING_LAYOUT", name, 1); }

// Gives the error text that listing the folder through the file manager reports, or an empty
// string if listing succeeds. The expected log line is built from the same source the probe
// reports from.
std::string listingError(const fs::path& folder) {
    auto listing = platform::FileManager::defaultManager().contentsOfDirectory(folder);
    return listing ? std::string() : listing.error().description();
}

// Restores the rights so the test folder can be removed afterwards.
class Unreadable {
public:
    explicit Unreadable(fs::path folder) : folder_(std::move(folder)) {
        // Replacing the rights with none also drops the owner's read and search bits, which is
        // what makes the listing fail.
        fs::permissions(folder_, fs::perms::none, fs::perm_options::replace);
    }
    ~Unreadable() { fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace); }
    Unreadable(const Unreadable&) = delete;
    Unreadable& operator=(const Unreadable&) = delete;

private:
    fs::path folder_;
};

}  // namespace

TEST(PLFDAManager, RawValuesMatchTheCasesAndOthersGiveNone) {
    const struct {
        int raw;
        std::optional<Status> status;
    } cases[] = {
        {0, Status::denied}, {1, Status::undetermined}, {2, Status::authorized},
        {3, std::nullopt},   {4, std::nullopt},         {-1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PLFDAManager::statusFromRawValue(c.raw), c.status) << c.raw;
        // Each known status must also round-trip back to its raw value.
        if (c.status) {
            EXPECT_EQ(PLFDAManager::rawValue(*c.status), c.raw);
        }
    }
}

TEST(PLFDAManager, FreshLinuxAccountIsAuthorizedBecauseReadingTheTrashCreatesIt) {
    // The default layout must be linux and the Trash must not exist yet, or the test would not
    // show that the probe creates it.
    ASSERT_EQ(platform::Layout::kind(), platform::LayoutKind::linux);
    ASSERT_FALSE(fs::exists(linuxTrash()));

    EXPECT_EQ(PLFDAManager::fdaAuthorationStatus(), Status::authorized);
    EXPECT_TRUE(fs::is_directory(linuxTrash() / "files"));
    EXPECT_TRUE(fs::is_directory(linuxTrash() / "info"));
    EXPECT_THAT(mainLogText(), Not(HasSubstr(kProbeFailed)));
}

TEST(PLFDAManager, EveryCallProbesAfreshInTheLinuxLayout) {
    ASSERT_EQ(PLFDAManager::fdaAuthorationStatus(), Status::authorized);
    // A Trash emptied away by another program is back on the next probe.
    fs::remove_all(linuxTrash());
    EXPECT_EQ(PLFDAManager::fdaAuthorationStatus(), Status::authorized);
    EXPECT_TRUE(fs::is_directory(linuxTrash() / "files"));
}

TEST(PLFDAManager, MissingMacosTrashIsDeniedLoggedAndNotCreated) {
    useLayout("macos");
    ASSERT_FALSE(fs::exists(macosTrash()));
    const std::string expected = kProbeFailed + listingError(macosTrash());

    EXPECT_EQ(PLFDAManager::fdaAuthorationStatus(), Status::denied);
    EXPECT_FALSE(fs::exists(macosTrash()));
    const std::string log = mainLogText();
    EXPECT_THAT(log, HasSubstr(expected));
    EXPECT_THAT(log, HasSubstr(".Trash"));
}

TEST(PLFDAManager, EmptyReadableMacosTrashIsAuthorized) {
    useLayout("macos");
    fs::create_directories(macosTrash());
    EXPECT_EQ(PLFDAManager::fdaAuthorationStatus(), Status::authorized);
    EXPECT_THAT(mainLogText(), Not(HasSubstr(kProbeFailed)));
}

TEST(PLFDAManager, ProbeLeavesTheTrashContentsAlone) {
    useLayout("macos");
    kxptest::FixtureTree(macosTrash()).file("old.txt", "kept").file("folder/inner.txt", "kept too");

    EXPECT_EQ(PLFDAManager::fdaAuthorationStatus(), Status::authorized);
    EXPECT_EQ(readFile(macosTrash() / "old.txt"), "kept");
    EXPECT_EQ(readFile(macosTrash() / "folder/inner.txt"), "kept too");
    // Exactly two entries, old.txt and folder, show that the probe added nothing of its own.
    EXPECT_EQ(std::distance(fs::directory_iterator(macosTrash()), fs::directory_iterator()), 2);
}

TEST(PLFDAManager, TrashThatIsNotAFolderIsDenied) {
    useLayout("macos");
    kxptest::FixtureTree(home()).file(".Trash", "not a folder");
    EXPECT_EQ(PLFDAManager::fdaAuthorationStatus(), Status::denied);
    EXPECT_THAT(mainLogText(), HasSubstr(kProbeFailed));
}

TEST(PLFDAManager, StatusFollowsTheFolderFromCallToCall) {
    useLayout("macos");
    EXPECT_EQ(PLFDAManager::fdaAuthorationStatus(), Status::denied);
    fs::create_directories(macosTrash());
    EXPECT_EQ(PLFDAManager::fdaAuthorationStatus(), Status::authorized);
    fs::remove(macosTrash());
    EXPECT_EQ(PLFDAManager::fdaAuthorationStatus(), Status::denied);
}

// One layout per test: the log file stays where the first line of the process put it.
class PLFDAManagerUnreadable : public testing::TestWithParam<const char*> {};

TEST_P(PLFDAManagerUnreadable, UnreadableTrashIsDeniedUntilItIsReadableAgain) {
    // Root bypasses permission bits, so the denial cannot be produced there.
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root reads any folder, so access cannot be refused";
    const std::string layout = GetParam();
    useLayout(layout.c_str());
    // In the linux layout the files folder inside the Trash is the one locked; in macos it is the
    // Trash itself.
    const fs::path folder = layout == "linux" ? linuxTrash() / "files" : macosTrash();
    fs::create_directories(folder);
    ASSERT_EQ(PLFDAManager::fdaAuthorationStatus(), Status::authorized);
    {
        Unreadable locked(folder);
        // The error text is taken while the lock is in force, so it matches what the probe meets.
        const std::string expected = kProbeFailed + listingError(folder);
        EXPECT_EQ(PLFDAManager::fdaAuthorationStatus(), Status::denied);
        EXPECT_THAT(mainLogText(), HasSubstr(expected));
    }
    // Nothing is remembered: access granted again is seen at once.
    EXPECT_EQ(PLFDAManager::fdaAuthorationStatus(), Status::authorized);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PLFDAManagerUnreadable, testing::Values("linux", "macos"));

TEST(PLFDAManager, OpenFDAPreferenceOpensTheLayoutsGuidePage) {
    const struct {
        const char* layout;
        const char* helpUrl;
        const char* opened;
    } cases[] = {
        {"macos", "", "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"},
        {"macos", "https://help.example/fda", "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"},
        {"linux", "https://help.example/fda", "https://help.example/fda"},
    };
    // The returned path is the marker file the fake writes each address it receives into.
    const fs::path marker = kxptest::installFakeXdgOpen();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.helpUrl);
        useLayout(c.layout);
        setenv("KXP_SETTING_HELP_URL", c.helpUrl, 1);
        // In the macos layout the settings address wins even when a help URL is set; in the linux
        // layout the help URL is used.
        EXPECT_EQ(PLFDAManager::fdaPreferenceAddress(), c.opened);
        // Removing the marker before each request lets waitForFile see only the new write.
        fs::remove(marker);
        PLFDAManager::openFDAPreference();
        ASSERT_TRUE(kxptest::waitForFile(marker));
        EXPECT_EQ(readFile(marker), std::string(c.opened) + "\n");
    }
}

// The linux layout has no settings pane; a macOS address handed to xdg-open would open nothing useful.
TEST(PLFDAManager, LinuxLayoutWithoutAHelpPageOpensNothing) {
    useLayout("linux");
    // With no programs on PATH, any xdg-open call would fail and log "cannot open". A count of
    // zero therefore shows that none was tried.
    setenv("PATH", (TestEnvironment::current().tmp() / "nothing-here").c_str(), 1);
    EXPECT_EQ(PLFDAManager::fdaPreferenceAddress(), "");
    PLFDAManager::openFDAPreference();
    const std::string log = mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "Full disk access guide not opened: HELP_URL is not set"), 1u) << log;
    EXPECT_EQ(kxptest::occurrences(log, "cannot open"), 0u) << "xdg-open was not even tried\n" << log;
}

TEST(PLFDAManager, OpenFDAPreferenceIgnoresAFailedRequest) {
    useLayout("macos");
    // PATH is saved so it can be restored for the second request; the fallback only matters when
    // PATH was unset.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (TestEnvironment::current().tmp() / "nothing-here").c_str(), 1);
    PLFDAManager::openFDAPreference();
    // With no program on PATH the open fails, and the failure is logged exactly once.
    EXPECT_EQ(kxptest::occurrences(mainLogText(), "cannot open x-apple.systempreferences:"), 1u) << mainLogText();

    // Nothing is remembered of the failure: the next request goes out.
    setenv("PATH", path.c_str(), 1);
    const fs::path marker = kxptest::installFakeXdgOpen();
    PLFDAManager::openFDAPreference();
    EXPECT_TRUE(kxptest::waitForFile(marker));
}
