// The whole junk scan as kxp-bench-junkscan runs it, in the test's home.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "Platform/Bundle.h"
#include "Platform/Subprocess.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;

namespace {

fs::path home() { return TestEnvironment::current().home(); }

// The outcome of one probe run: its exit status, left at -1 when the process could not be run at
// all, its standard output as a set of lines, and its error output kept whole.
struct Probe {
    int status = -1;
    std::set<std::string> lines;  // "group<TAB>selected<TAB>path"
    std::string errors;
};

// Runs the probe in this test's environment. Lines of our own log folder (the probe logs as the
// application does, into the state folder) are left out.
Probe runProbe() {
    Probe probe;
    // Error output is captured apart from standard output, so only the item lines are parsed
    // below.
    auto result = platform::subprocess::run({KXP_JUNKSCAN_PATH}, platform::subprocess::ErrorOutput::captured);
    EXPECT_TRUE(result.ok()) << result.error().description();
    // When the process could not be started, the test has already failed above, and the probe
    // comes back with status -1 and no lines.
    if (!result) return probe;
    probe.status = result->status;
    probe.errors = result->errorOutput;
    const auto bundle = platform::Bundle::main();
    // A line is dropped when it holds the bundle identifier as a whole path component, as in
    // "/<identifier>/". With no main bundle the marker is a newline, which getline never leaves in
    // a line, so nothing is dropped.
    const std::string own = bundle ? "/" + bundle->identifier() + "/" : std::string("\n");
    std::istringstream in(result->output);
    // Lines go into a set, so the checks ignore their order and any duplicates.
    for (std::string line; std::getline(in, line);) {
        if (line.find(own) == std::string::npos) probe.lines.insert(line);
    }
    return probe;
}

// Builds the line the probe prints for one item; for example, line("cache", true, "/h/.cache/x")
// gives "cache\t1\t/h/.cache/x".
std::string line(const char* group, bool selected, const fs::path& path) {
    return std::string(group) + (selected ? "\t1\t" : "\t0\t") + path.string();
}

}  // namespace

// Seven files yield five items. The cache entry comes back as its application folder, Firefox's
// cache2 entry as its profile folder, and the trash as its file without the info record. Documents
// yields nothing.
TEST(JunkScanProbe, PrintsEveryOfferedItemWithItsGroupAndSelection) {
    FixtureTree tree(home());
    tree.file(".local/share/Trash/files/old.txt", "x")
        .file(".local/share/Trash/info/old.txt.trashinfo", "[Trash Info]\nPath=/x/old.txt\n")
        .file(".cache/some.app/blob", "x")
        .file(".cache/mozilla/firefox/abc.default/cache2/entry", "x")
        .file(".local/state/some app/app.log", "x")
        .file("Downloads/disc.iso", "x")
        .file("Documents/letter.txt", "x");
    const Probe probe = runProbe();
    EXPECT_EQ(probe.status, 0) << probe.errors;
    // Only the cache, logs and trash items come back selected; the disc image and the browser
    // folder are offered unselected.
    EXPECT_EQ(probe.lines, (std::set<std::string>{
                               line("cache", true, home() / ".cache/some.app"),
                               line("logs", true, home() / ".local/state/some app/app.log"),
                               line("dmg", false, home() / "Downloads/disc.iso"),
                               line("browser", false, home() / ".cache/mozilla/firefox/abc.default"),
                               line("trash", true, home() / ".local/share/Trash/files/old.txt"),
                           }));
    EXPECT_THAT(probe.errors, testing::Not(testing::HasSubstr("unreadable")));
}

TEST(JunkScanProbe, AHomeAtTheSystemRootOffersNoSystemFiles) {
    const fs::path root = TestEnvironment::current().systemRoot();
    FixtureTree tree(root);
    // With the home at the system root, the system folders' images and packages must not appear;
    // only the one under usrdata does.
    tree.file("usr/lib/grub/i386-pc/boot.img", "x")
        .file("var/cache/apt/archives/tool_1.0_amd64.deb", "x")
        .file("boot/efi/rescue.iso", "x")
        .file("opt/vendor/setup.pkg", "x")
        .file("usrdata/mine.iso", "x");
    // An account whose home is "/" (a service account, or a rescue shell) with no XDG setting.
    setenv("HOME", root.c_str(), 1);
    // With no XDG variables set, the probe falls back to its default folders under the home, which
    // here is the root.
    for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) unsetenv(name);
    const Probe probe = runProbe();
    EXPECT_EQ(probe.status, 0) << probe.errors;
    std::set<std::string> images;
    for (const auto& l : probe.lines) {
        // rfind with start 0 is a prefix test, so only the disc-image lines are kept.
        if (l.rfind("dmg\t", 0) == 0) images.insert(l);
    }
    EXPECT_EQ(images, std::set<std::string>{line("dmg", false, root / "usrdata/mine.iso")});
}

TEST(JunkScanProbe, ABaseFolderSetToTheHomeOffersNoHomeFolder) {
    FixtureTree tree(home());
    tree.file("Documents/letter.txt", "x")
        .file("Pictures/holiday.jpg", "x")
        .file("Projects/build.log", "x")
        .file(".cache/some.app/blob", "x")
        .file(".local/state/some app/app.log", "x");
    // Beside the home on paper, the home itself to the kernel: ".." after a link.
    const fs::path beside = TestEnvironment::current().root() / "elsewhere";
    fs::create_directories(beside);
    // On paper beside/l/.. is beside; to the kernel, l leads into the home's Projects folder, so
    // its ".." is the home itself.
    fs::create_directory_symlink(home() / "Projects", beside / "l");
    struct Case {
        const char* variable;
        std::string value;
    };
    // Each value points at the home or at a folder holding it: the home, "/", the home with a
    // trailing slash, the home's parent, and the link path.
    const Case cases[] = {{"XDG_CACHE_HOME", home().string()},
                          {"XDG_CACHE_HOME", "/"},
                          {"XDG_STATE_HOME", home().string() + "/"},
                          {"XDG_DATA_HOME", home().parent_path().string()},
                          {"XDG_CACHE_HOME", (beside / "l/..").string()},
                          {"XDG_STATE_HOME", (beside / "l/..").string()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        const std::string before = std::getenv(c.variable);
        setenv(c.variable, c.value.c_str(), 1);
        const Probe probe = runProbe();
        // The old value is put back right after the run, so each case starts from the test
        // environment's setting.
        setenv(c.variable, before.c_str(), 1);
        EXPECT_EQ(probe.status, 0) << probe.errors;
        // Only what lies in the default folders is offered.
        EXPECT_EQ(probe.lines, (std::set<std::string>{line("cache", true, home() / ".cache/some.app"),
                                                      line("logs", true, home() / ".local/state/some app/app.log")}));
    }
}

TEST(JunkScanProbe, UnreadablePlacesAreNamedAndTheScanStillSucceeds) {
    // Permissions are not enforced for root, so the folder could not be made unreadable.
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root reads any folder";
    FixtureTree tree(home());
    tree.file(".local/share/Trash/files/old.txt", "x").file(".cache/some.app/blob", "x");
    fs::permissions(home() / ".local/share/Trash", fs::perms::none);
    const Probe probe = runProbe();
    // Access is given back right after the run, before any check.
    fs::permissions(home() / ".local/share/Trash", fs::perms::owner_all);
    EXPECT_EQ(probe.status, 0) << probe.errors;
    EXPECT_EQ(probe.lines, std::set<std::string>{line("cache", true, home() / ".cache/some.app")});
    // The place is named in the error output as "unreadable", the group and the path, separated by
    // tabs, while the readable cache is still offered.
    EXPECT_THAT(probe.errors,
                testing::HasSubstr("unreadable\ttrash\t" + (home() / ".local/share/Trash/files").string() + "\t"));
}
