/*
 * Checks AppleSpecificationsViewModel, which maps a major and minor version to a system family
 * name and a release name, and reads details of the running system from os-release, kernel release
 * and DMI files below a root folder it is given. Each reading test builds a FixtureTree and passes
 * its root, so the functions read fixture files instead of the host's own. The cases cover the
 * version tables, os-release parsing with quotes, comments and fallbacks, a three-part version
 * built from os-release or the kernel, and the model, language and shared-instance queries.
 */
#include "KXPelorinLib/Hardware/AppleSpecificationsViewModel.h"

#include <gtest/gtest.h>

#include <string>

#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace {

// One table row: the version numbers and the family and release names expected for them.
struct VersionCase {
    long major;
    long minor;
    const char* type;
    const char* name;
};

// The family follows ranges: 10.0–10.7 gives "Mac OS X", 10.8–10.11 gives "OS X", and 10.12 upward
// gives "macOS", as does any other major, such as 9 or 15. Release names come from a table, so
// versions not in it, such as 10.16, 10.99, 15.0 and 9.2, get "". For majors 11–14 the name
// ignores the minor. A negative minor under 10 still gets "Mac OS X" but no name.
TEST(AppleSpecificationsViewModel, NameTablesFollowTheVersion) {
    const VersionCase cases[] = {{10, 0, "Mac OS X", "Cheetah"},
                                 {10, 1, "Mac OS X", "Puma"},
                                 {10, 2, "Mac OS X", "Jaguar"},
                                 {10, 3, "Mac OS X", "Panther"},
                                 {10, 4, "Mac OS X", "Tiger"},
                                 {10, 5, "Mac OS X", "Leopard"},
                                 {10, 6, "Mac OS X", "Snow Leopard"},
                                 {10, 7, "Mac OS X", "Lion"},
                                 {10, 8, "OS X", "Mountain Lion"},
                                 {10, 9, "OS X", "Mavericks"},
                                 {10, 10, "OS X", "Yosemite"},
                                 {10, 11, "OS X", "El Capitan"},
                                 {10, 12, "macOS", "Sierra"},
                                 {10, 13, "macOS", "High Sierra"},
                                 {10, 14, "macOS", "Mojave"},
                                 {10, 15, "macOS", "Catalina"},
                                 {10, 16, "macOS", ""},
                                 {10, 99, "macOS", ""},
                                 {11, 7, "macOS", "Big Sur"},
                                 {12, 0, "macOS", "Monterey"},
                                 {13, 6, "macOS", "Ventura"},
                                 {14, 2, "macOS", "Sonoma"},
                                 {15, 0, "macOS", ""},
                                 {9, 2, "macOS", ""},
                                 {10, -1, "Mac OS X", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(AppleSpecificationsViewModel::osType(c.major, c.minor), c.type) << c.major << "." << c.minor;
        EXPECT_EQ(AppleSpecificationsViewModel::osName(c.major, c.minor), c.name) << c.major << "." << c.minor;
    }
    // The three numbers are joined with dots.
    EXPECT_EQ(AppleSpecificationsViewModel::osVersion(14, 2, 1), "14.2.1");
}

// Lines starting with "#" are skipped, so the commented NAME=wrong line is ignored. NAME gives the
// type, VERSION_ID loses its single quotes, and a key that is not present gives nullopt. osName
// has nothing to read on this root and returns "".
TEST(AppleSpecificationsViewModel, RunningSystemComesFromOsRelease) {
    kxptest::FixtureTree tree(kxptest::TestEnvironment::current().root() / "fs");
    tree.file("etc/os-release",
              "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n# NAME=wrong\nNAME=\"Debian GNU/Linux\"\n"
              "VERSION_ID='12'\nID=debian\n");
    EXPECT_EQ(AppleSpecificationsViewModel::osType(tree.root()), "Debian GNU/Linux");
    EXPECT_EQ(AppleSpecificationsViewModel::osVersion(tree.root()), "12");
    EXPECT_EQ(AppleSpecificationsViewModel::osName(tree.root()), "");
    EXPECT_EQ(AppleSpecificationsViewModel::osReleaseValue("ID", tree.root()), "debian");
    EXPECT_FALSE(AppleSpecificationsViewModel::osReleaseValue("VERSION_CODENAME", tree.root()).has_value());
}

TEST(AppleSpecificationsViewModel, OsReleaseFallbacks) {
    kxptest::FixtureTree tree(kxptest::TestEnvironment::current().root() / "fs");
    // Without /etc/os-release the vendor copy counts; without NAME the pretty name does.
    tree.file("usr/lib/os-release", "PRETTY_NAME=\"Rolling \\\"Edge\\\"\"\nBUILD_ID=rolling\n");
    EXPECT_EQ(AppleSpecificationsViewModel::osType(tree.root()), "Rolling \"Edge\"");
    EXPECT_EQ(AppleSpecificationsViewModel::osVersion(tree.root()), "");

    kxptest::FixtureTree empty(kxptest::TestEnvironment::current().root() / "empty");
    // With no os-release file at all, the type is "Linux" and the version is empty.
    EXPECT_EQ(AppleSpecificationsViewModel::osType(empty.root()), "Linux");
    EXPECT_EQ(AppleSpecificationsViewModel::osVersion(empty.root()), "");
}

// The description is the type, a space, and the trimmed version, so VERSION_ID " 40 " gives "40".
// An empty version leaves the type alone. With no NAME, the type falls back to "Linux". Each row
// gets its own root (fs1, fs2, …) through ++n, so no files carry over from one row to the next.
TEST(AppleSpecificationsViewModel, DescriptionLeavesOutEmptyParts) {
    struct Case {
        const char* osRelease;
        const char* description;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "Debian GNU/Linux 12"},
        {"NAME=Arch\n", "Arch"},
        {"NAME=\"Fedora Linux\"\nVERSION_ID=\" 40 \"\n", "Fedora Linux 40"},
        {"VERSION_ID=\"\"\n", "Linux"},
    };
    int n = 0;
    for (const auto& c : cases) {
        kxptest::FixtureTree tree(kxptest::TestEnvironment::current().root() / ("fs" + std::to_string(++n)));
        tree.file("etc/os-release", c.osRelease);
        EXPECT_EQ(AppleSpecificationsViewModel::osDescription(tree.root()), c.description) << c.osRelease;
    }
}

TEST(AppleSpecificationsViewModel, SystemVersionHasThreeNumbers) {
    struct Case {
        const char* osRelease;  // nullptr: no os-release file
        const char* kernel;     // nullptr: no kernel release file
        const char* version;
    };
    const Case cases[] = {
        {"VERSION_ID=\"12\"\n", "6.1.0-18-amd64\n", "12.0.0"},
        {"VERSION_ID=22.04\n", nullptr, "22.4.0"},
        {"VERSION_ID=\"9.3\"\n", nullptr, "9.3.0"},
        {"VERSION_ID=\"15.5.1.7\"\n", nullptr, "15.5.1"},
        {"VERSION_ID=\"2024.1-beta\"\n", nullptr, "2024.1.0"},
        {"NAME=Arch\n", "6.8.9-arch1-1\n", "6.8.9"},
        {"VERSION_ID=rolling\n", "5.15.0-91-generic\n", "5.15.0"},
        {nullptr, "6.8\n", "6.8.0"},
        {nullptr, "6.10.3-rc1+\n", "6.10.3"},
        {"NAME=Arch\n", nullptr, ""},
        {nullptr, "unknown\n", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        kxptest::FixtureTree tree(kxptest::TestEnvironment::current().root() / ("fs" + std::to_string(++n)));
        if (c.osRelease) tree.file("etc/os-release", c.osRelease);
        if (c.kernel) tree.file("proc/sys/kernel/osrelease", c.kernel);
        EXPECT_EQ(AppleSpecificationsViewModel::systemVersion(tree.root()), c.version)
            << (c.osRelease ? c.osRelease : "-") << " / " << (c.kernel ? c.kernel : "-");
    }
}

// modelSpecifier returns the DMI product_name without its newline, or "" when the file is missing.
// modelName and the specifier description are "". The preferred language stays "en" even with LANG
// set to zh_CN. sharedInstance returns the same object on every call.
TEST(AppleSpecificationsViewModel, ModelAndLanguage) {
    kxptest::FixtureTree tree(kxptest::TestEnvironment::current().root() / "fs");
    EXPECT_EQ(AppleSpecificationsViewModel::modelSpecifier(tree.root()), "");
    tree.file("sys/devices/virtual/dmi/id/product_name", "ThinkPad X1 Carbon\n");
    EXPECT_EQ(AppleSpecificationsViewModel::modelSpecifier(tree.root()), "ThinkPad X1 Carbon");
    EXPECT_EQ(AppleSpecificationsViewModel::modelName(), "");
    EXPECT_EQ(AppleSpecificationsViewModel::modelSpecifierDescription(), "");
    ::setenv("LANG", "zh_CN.UTF-8", 1);
    EXPECT_EQ(AppleSpecificationsViewModel::currentPreferredLanguage(), "en");
    EXPECT_EQ(&AppleSpecificationsViewModel::sharedInstance(), &AppleSpecificationsViewModel::sharedInstance());
}

}  // namespace
