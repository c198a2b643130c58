/*
 * Runs the package's maintainer scripts with /bin/sh, named as dpkg would, against a temporary
 * DPKG_ROOT. That root holds a KXPelorinInstaller shell script that records its arguments and
 * environment and can be made to fail. The tests check which actions call the tool and with what,
 * which environment reaches it, and that its failure or absence never fails a script. They also
 * check what postrm purge removes, including the tool's log folder under root's home, and never
 * anything reached through a symbolic link. Two last tests check the built channel file and the
 * desktop launcher.
 */
#include <gtest/gtest.h>

#include <pwd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "Platform/Bundle.h"
#include "Platform/DesktopEntry.h"
#include "Platform/LogFile.h"
#include "Platform/Subprocess.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
using Lines = std::vector<std::string>;

namespace {

// The build writes the package's maintainer scripts and channel file beside the bundles.
fs::path packagingDir() { return TestEnvironment::bundleDir().parent_path() / "packaging"; }

// rwxr-xr-x: the mode given to the recording tool and expected on the store and its parent.
constexpr fs::perms kOpen = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;

// A temporary root as dpkg's DPKG_ROOT names it (with a blank, which must stay one argument),
// holding a stand-in tool that records its arguments and environment.
class MaintainerScriptsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The blank in the root's name makes any unquoted use of DPKG_ROOT split it.
        root = TestEnvironment::current().tmp() / "target root";
        // The tool writes one argument per line to <tool>.args and its environment to <tool>.env.
        // When <tool>.status exists, it exits with the number in that file.
        FixtureTree(root)
            .file("opt/kxpelorin/KXPelorinInstaller",
                  "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                  "env > \"$0.env\"\n"
                  "[ -f \"$0.status\" ] && exit \"$(cat \"$0.status\")\"\n"
                  "exit 0\n",
                  kOpen)
            .file("opt/kxpelorin/channel", "KXPelorin+t1.deb\n");
        ::setenv("DPKG_ROOT", root.c_str(), 1);
        // What a `sudo -E` would carry in; none of it may reach the tool but our report settings.
        ::setenv("KXP_SETTING_STATS_URL", "https://127.0.0.1:9/", 1);
        ::setenv("KXP_SETTING_CLOUD_URL", "https://127.0.0.1:9/cloud", 1);
        ::setenv("LD_PRELOAD", "", 1);
    }
    // Only these two are unset; the settings variables are overwritten by each SetUp.
    void TearDown() override {
        ::unsetenv("DPKG_ROOT");
        ::unsetenv("LD_PRELOAD");
    }

    // Runs a maintainer script as dpkg would name it; its exit status.
    int script(const std::string& name, const std::string& action, const std::string& asName = {}) {
        fs::path path = packagingDir() / "debian" / name;
        // With asName the script is copied under that name, such as kxpelorin.postinst, so it runs
        // under the name dpkg would give it.
        if (!asName.empty()) {
            const fs::path copy = TestEnvironment::current().tmp() / asName;
            fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
            path = copy;
        }
        auto ran = platform::subprocess::run({"/bin/sh", path.string(), action},
                                             platform::subprocess::ErrorOutput::captured);
        EXPECT_TRUE(ran.ok());
        // Returns -1 when the shell could not be run at all, and any stderr output also fails the
        // test.
        if (!ran.ok()) return -1;
        EXPECT_EQ(ran->errorOutput, "") << name << " " << action;
        return ran->status;
    }

    fs::path tool() const { return root / "opt/kxpelorin/KXPelorinInstaller"; }
    fs::path store() const { return root / "var/lib/kxpelorin/Config"; }
    // The .args file exists only once the tool has run.
    bool toolRan() const { return fs::exists(tool().string() + ".args"); }
    Lines toolArguments() const {
        Lines lines;
        std::istringstream in(kxptest::readFile(tool().string() + ".args"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::set<std::string> toolEnvironment() const {
        std::set<std::string> names;
        std::istringstream in(kxptest::readFile(tool().string() + ".env"));
        for (std::string line; std::getline(in, line);) names.insert(line);
        return names;
    }

    fs::path root;
};

}  // namespace

TEST_F(MaintainerScriptsTest, PostinstConfigureCreatesTheStoreAndRecordsTheChannel) {
    EXPECT_EQ(script("postinst", "configure"), 0);
    ASSERT_TRUE(fs::is_directory(store()));
    EXPECT_EQ(fs::status(store()).permissions(), kOpen);
    EXPECT_EQ(fs::status(store().parent_path()).permissions(), kOpen);
    EXPECT_EQ(toolArguments(), (Lines{"-pkgpath", "KXPelorin+t1.deb", "-install"}));
    const std::set<std::string> expected{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8",
                                         "KXP_SYSTEM_ROOT=" + root.string(),
                                         "KXP_SETTING_STATS_URL=https://127.0.0.1:9/"};
    std::set<std::string> environment = toolEnvironment();
    // The shell adds PWD itself. Dropping it must leave exactly the four variables the script
    // passes, so CLOUD_URL and the empty LD_PRELOAD must not get through.
    environment.erase("PWD=" + fs::current_path().string());  // the shell's own
    EXPECT_EQ(environment, expected);
}

TEST_F(MaintainerScriptsTest, PrermRemoveSendsTheUninstallReport) {
    EXPECT_EQ(script("prerm", "remove"), 0);
    EXPECT_EQ(toolArguments(), (Lines{"-pkgpath", "KXPelorin+t1.deb", "-uninstall"}));
    // prerm remove sends the uninstall report but never creates the store.
    EXPECT_FALSE(fs::exists(store()));
}

TEST_F(MaintainerScriptsTest, DpkgsNameForTheScriptSelectsItsPart) {
    // The copied names select the same branch as the plain names, and each call overwrites the
    // .args file.
    EXPECT_EQ(script("postinst", "configure", "kxpelorin.postinst"), 0);
    EXPECT_EQ(toolArguments(), (Lines{"-pkgpath", "KXPelorin+t1.deb", "-install"}));
    EXPECT_EQ(script("prerm", "remove", "kxpelorin.prerm"), 0);
    EXPECT_EQ(toolArguments(), (Lines{"-pkgpath", "KXPelorin+t1.deb", "-uninstall"}));
}

TEST_F(MaintainerScriptsTest, OtherActionsLeaveEverythingAlone) {
    // None of these actions may run the tool or create anything under var, and postrm remove is
    // among them.
    const std::pair<const char*, const char*> calls[] = {
        {"postinst", "abort-upgrade"}, {"postinst", "abort-remove"}, {"prerm", "upgrade"},
        {"prerm", "deconfigure"},      {"prerm", "failed-upgrade"},  {"postrm", "upgrade"},
        {"postrm", "abort-install"},   {"postrm", "remove"},
    };
    for (const auto& [name, action] : calls) {
        SCOPED_TRACE(std::string(name) + " " + action);
        EXPECT_EQ(script(name, action), 0);
        EXPECT_FALSE(toolRan());
        EXPECT_FALSE(fs::exists(root / "var"));
    }
}

TEST_F(MaintainerScriptsTest, AMissingOrFailingToolNeverFailsThePackage) {
    // The status file makes the tool exit 3, yet configure and remove still return 0.
    FixtureTree(root).file("opt/kxpelorin/KXPelorinInstaller.status", "3\n");
    EXPECT_EQ(script("postinst", "configure"), 0);
    EXPECT_TRUE(toolRan());
    EXPECT_EQ(script("prerm", "remove"), 0);

    // With opt gone there is neither tool nor channel, and configure still creates the store.
    fs::remove_all(root / "opt");
    EXPECT_EQ(script("postinst", "configure"), 0);
    EXPECT_TRUE(fs::is_directory(store()));
    EXPECT_EQ(script("prerm", "remove"), 0);
}

TEST_F(MaintainerScriptsTest, WithoutAChannelFileThePathIsEmpty) {
    fs::remove(root / "opt/kxpelorin/channel");
    EXPECT_EQ(script("postinst", "configure"), 0);
    // The missing channel is passed as an empty argument, still in its own position.
    EXPECT_EQ(toolArguments(), (Lines{"-pkgpath", "", "-install"}));
}

TEST_F(MaintainerScriptsTest, PurgeRemovesTheStoreAndRemovalKeepsIt) {
    ASSERT_EQ(script("postinst", "configure"), 0);
    FixtureTree(store()).file("PID", "6831");
    // remove keeps the store with its PID; purge takes var/lib/kxpelorin but leaves var/lib.
    EXPECT_EQ(script("postrm", "remove"), 0);
    EXPECT_TRUE(fs::exists(store() / "PID"));
    EXPECT_EQ(script("postrm", "purge"), 0);
    EXPECT_FALSE(fs::exists(root / "var/lib/kxpelorin"));
    EXPECT_TRUE(fs::is_directory(root / "var/lib"));
}

// The installer tool run as root logs below root's home of record, in a folder of its own named
// as the tool names it; a purge takes that folder, nothing beside it, and nothing through a link.
TEST_F(MaintainerScriptsTest, PurgeRemovesTheToolsOwnLogFolder) {
    const passwd* entry = ::getpwuid(0);
    ASSERT_TRUE(entry && entry->pw_dir && entry->pw_dir[0] == '/');
    // relative_path drops the leading /, so root's home of record is rebased under the test root.
    const fs::path home = root / fs::path(entry->pw_dir).relative_path();
    // The folder and file name that LogFile derives for the tool's log from the tool's bundle.
    const auto names = platform::LogFile::namesOf(platform::Bundle::forExecutable(tool()).get());
    const std::string log = names.folder + "/" + names.name + ".log";
    // Beside the tool's log are the program's own log folder and an unrelated one, and purge must
    // leave both.
    FixtureTree(home / ".local/state")
        .file(log, "a line\n")
        .file("com.orb.solvane.web/KXPelorin.log", "the program's own\n")
        .file("other/x.log");
    EXPECT_EQ(script("postrm", "remove"), 0);
    EXPECT_TRUE(fs::exists(home / ".local/state" / log));
    EXPECT_EQ(script("postrm", "purge"), 0);
    EXPECT_FALSE(fs::exists(home / ".local/state" / names.folder));
    EXPECT_TRUE(fs::exists(home / ".local/state/com.orb.solvane.web/KXPelorin.log"));
    EXPECT_TRUE(fs::exists(home / ".local/state/other/x.log"));

    // A link on the way leads elsewhere: nothing there goes.
    const fs::path elsewhere = TestEnvironment::current().tmp() / "elsewhere";
    // Each pair replaces one level on the way to the log (.local, .local/state or the log folder)
    // with a directory link to elsewhere, which holds the file at the matching place.
    const std::pair<std::string, std::string> links[] = {
        {".local", "state/" + log}, {".local/state", log}, {".local/state/" + names.folder, names.name + ".log"}};
    for (const auto& [linked, below] : links) {
        SCOPED_TRACE(linked);
        // remove_all removes a link itself rather than what it points to, so each pass resets only
        // the home side.
        fs::remove_all(home / ".local");
        fs::remove_all(elsewhere);
        FixtureTree(elsewhere).file(below, "not ours\n");
        fs::create_directories((home / linked).parent_path());
        fs::create_directory_symlink(elsewhere, home / linked);
        EXPECT_EQ(script("postrm", "purge"), 0);
        EXPECT_TRUE(fs::exists(elsewhere / below));
    }
}

TEST(PackageFiles, TheChannelFileNamesAPackageOfTheChannel) {
    const std::string text = kxptest::readFile(packagingDir() / "channel");
    // One line: KXPelorin+, a channel of letters, digits, _ or -, then .deb and a newline.
    EXPECT_TRUE(std::regex_match(text, std::regex("KXPelorin\\+[A-Za-z0-9_-]+\\.deb\n"))) << text;
}

TEST(PackageFiles, TheLauncherStartsTheInstalledApplicationAndValidates) {
    const fs::path launcher = TestEnvironment::sourceDir() / "packaging/com.orb.solvane.web.desktop";
    auto entry = platform::DesktopEntry::read(launcher);
    ASSERT_TRUE(entry.ok()) << entry.error().description();
    const std::string program = "/opt/kxpelorin/KXPelorin.app/Contents/MacOS/KXPelorin";
    // Exec and TryExec must both name the installed program.
    EXPECT_EQ(entry->string("Exec"), program);
    EXPECT_EQ(entry->string("TryExec"), program);
    EXPECT_EQ(entry->string("Icon"), "com.orb.solvane.web");
    EXPECT_TRUE(fs::is_regular_file(TestEnvironment::sourceDir() / "packaging/icons/com.orb.solvane.web.svg"));

    const fs::path validator = "/usr/bin/desktop-file-validate";
    // Skipped when the validator is absent; when it is present, the launcher must pass and the
    // validator must print nothing.
    if (!fs::exists(validator)) GTEST_SKIP() << "desktop-file-validate is missing (scripts/bootstrap.sh installs it)";
    auto ran = platform::subprocess::run({validator.string(), launcher.string()},
                                         platform::subprocess::ErrorOutput::captured);
    ASSERT_TRUE(ran.ok());
    EXPECT_EQ(ran->status, 0) << ran->output << ran->errorOutput;
    EXPECT_EQ(ran->output + ran->errorOutput, "");
}
