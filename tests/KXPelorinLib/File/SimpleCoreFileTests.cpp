/*
 * Checks how SimpleCoreFile turns text or a path into a standardized absolute path, how it decides
 * whether a path lies inside a folder, and how it strips the sandbox container from home paths.
 * The static helpers are checked against tables of cases. Records built from a string or a path
 * are then checked to return the same standardized value through each of their accessors. Sandbox
 * tests first call enterSandbox, which sets a process environment variable and the platform
 * layout's container identifier, so tilde expansion and redirection removal see a container home;
 * nothing in this file restores either value.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KXPelorinLib/File/SimpleCoreFile.h"
#include "Platform/Layout.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::TestEnvironment;

namespace {

// Makes this process look like a sandboxed program, whose platform home is a container's Data.
// The container is named after the main bundle.
void enterSandbox() {
    // The final argument 1 overwrites any value already set, so calling this a second time leaves
    // the same identifier in place.
    setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.store", 1);
    platform::Layout::setContainerIdentifier("com.orb.solvane.store");
}

}  // namespace

// Rows that are easy to miss: "~" and "~/" both give the bare home; ".." above the root stays at
// "/"; a trailing slash is dropped from every path except "/"; and "~" is expanded only as the
// first component, so "/a/~/b" is kept as it is.
TEST(SimpleCoreFile, StandardizesTildeDotsAndEmptyComponents) {
    const fs::path home = TestEnvironment::current().home();
    struct Case {
        std::string text;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"~/Documents/../Desktop/a.txt", home / "Desktop/a.txt"},
        {"~", home},
        {"~/", home},
        {"/a//b/./c/", "/a/b/c"},
        {"/a/b/../../..", "/"},
        {"/../x", "/x"},
        {"/", "/"},
        {"/a/~/b", "/a/~/b"},
    };
    // Streaming c.text into the failure message names the input row that failed.
    for (const auto& c : cases) EXPECT_EQ(SimpleCoreFile::standardizedPathFromString(c.text), c.expected) << c.text;
}

// Relative input is resolved against fs::current_path() at the time of the call, so "x/./y/../z"
// becomes cwd/x/z. An empty string stays empty and does not become the current folder.
TEST(SimpleCoreFile, RelativePathsAreTakenFromTheCurrentFolder) {
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(SimpleCoreFile::standardizedPathFromString("x/./y/../z"), cwd / "x/z");
    EXPECT_EQ(SimpleCoreFile::standardizedPathFromUrl("x//y"), cwd / "x/y");
    EXPECT_TRUE(SimpleCoreFile::standardizedPathFromString("").empty());
}

// The sandboxed home is home/Library/Containers/<identifier>/Data, and a leading "~" now expands
// there instead of to the plain home.
TEST(SimpleCoreFile, TildeExpandsToTheSandboxedHomeInTheSandbox) {
    enterSandbox();
    const fs::path container = TestEnvironment::current().home() / "Library/Containers/com.orb.solvane.store/Data";
    EXPECT_EQ(SimpleCoreFile::standardizedPathFromString("~/Desktop/a.txt"), container / "Desktop/a.txt");
}

// isUrl is true when the folder equals the path or is an ancestor of it by whole components, so
// "/Users/us" does not contain "/Users/u/Documents" even though the strings share a prefix. The
// comparison is case-sensitive. An empty folder contains every path, and an empty path lies in no
// folder. Both sides are standardized first, so "/Users/us/../u/Documents" counts as inside
// "/Users/u", and a trailing slash on the folder is ignored.
TEST(SimpleCoreFile, ChildOfComparesWholeComponents) {
    struct Case {
        fs::path url;
        fs::path folder;
        bool child;
    };
    const std::vector<Case> cases = {
        {"/Users/u/Documents", "/Users/u", true},
        {"/Users/u/Documents", "/Users/u/Documents", true},
        {"/Users/u/Documents", "/Users/us", false},
        {"/Users/us/Documents", "/Users/u", false},
        {"/Users/u", "/Users/u/Documents", false},
        {"/Users/U/Documents", "/Users/u", false},
        {"/Users/u/Documents", "/", true},
        {"/Users/u/Documents", "", true},
        {"", "/Users", false},
        {"/Users/u/../us/Documents", "/Users/u", false},  // ".." leaves the folder
        {"/Users/us/../u/Documents", "/Users/u", true},
        {"/Users/./u/Documents", "/Users/u/", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SimpleCoreFile::isUrl(c.url, c.folder), c.child) << c.url << " in " << c.folder;
}

// isChildOfString expands "~" and resolves ".." in the folder argument before comparing, and
// isChildOfUrl resolves "./" the same way. "~/Docs" fails because the components are compared
// whole.
TEST(SimpleCoreFile, RecordChildOfStandardizesTheFolder) {
    const fs::path home = TestEnvironment::current().home();
    SimpleCoreFile file((home / "Documents/report.pdf").string());
    EXPECT_TRUE(file.isChildOfString("~/Documents/"));
    EXPECT_TRUE(file.isChildOfString("~/Desktop/../Documents"));
    EXPECT_FALSE(file.isChildOfString("~/Docs"));
    EXPECT_TRUE(file.isChildOfUrl(home / "./Documents"));
    EXPECT_FALSE(file.isChildOfUrl(home / "Desktop"));
}

// Outside the sandbox no rewrite happens. Inside it, the container home is matched by whole
// components, so a sibling named container + "base" is left alone. Every occurrence in a
// colon-separated string is rewritten, for example container/a:container/b becomes home/a:home/b.
TEST(SimpleCoreFile, HomeRedirectionIsRemovedOnlyInTheSandbox) {
    const fs::path home = TestEnvironment::current().home();
    const std::string container = (home / "Library/Containers/com.orb.solvane.store/Data").string();

    // Outside the sandbox nothing changes, even a path that names a container.
    EXPECT_EQ(SimpleCoreFile::removeHomeRedirectionFromString(container + "/Documents/a"), container + "/Documents/a");

    enterSandbox();
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {container + "/Documents/a", home.string() + "/Documents/a"},
        {container, home.string()},
        {"/tmp/elsewhere", "/tmp/elsewhere"},
        {(home / "Documents/a").string(), (home / "Documents/a").string()},
        // A sibling whose name only starts like the container home is another folder.
        {container + "base/x", container + "base/x"},
        {container + "/a:" + container + "/b", home.string() + "/a:" + home.string() + "/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SimpleCoreFile::removeHomeRedirectionFromString(c.text), c.expected) << c.text;
    // The path overload applies the same rewrite: container/Desktop becomes home/Desktop.
    EXPECT_EQ(SimpleCoreFile::removeHomeRedirectionFromUrl(fs::path(container) / "Desktop"), home / "Desktop");
}

TEST(SimpleCoreFile, RecordAnswersFromItsStandardizedPath) {
    kxptest::FixtureTree tree(TestEnvironment::current().home());
    tree.file("Desktop/a.txt", "a");

    SimpleCoreFile file("~/Documents/../Desktop/a.txt");
    const fs::path expected = TestEnvironment::current().home() / "Desktop/a.txt";
    EXPECT_EQ(file.path(), expected);
    EXPECT_EQ(file.filePathUrl(), expected);
    EXPECT_EQ(file.filePath(), expected.string());
    EXPECT_EQ(file.fileName(), "a.txt");
    EXPECT_TRUE(file.isValid());
    EXPECT_TRUE(SimpleCoreFile::isValidPathFromString("~/Desktop/./a.txt"));
    EXPECT_FALSE(SimpleCoreFile::isValidPathFromString("~/Desktop/b.txt"));

    SimpleCoreFile fromUrl(expected.parent_path() / "x/../a.txt");
    EXPECT_EQ(fromUrl.path(), expected);
    // For the root, fileName returns "/" rather than an empty string.
    EXPECT_EQ(SimpleCoreFile("/").fileName(), "/");
}

// The two WithoutHomeRedirection getters return the rewritten path but leave the record unchanged,
// as the check of path() after them shows. removeHomeRedirection changes the record in place and
// returns a reference to the same object.
TEST(SimpleCoreFile, RemovingRedirectionChangesTheRecordInPlace) {
    enterSandbox();
    const fs::path home = TestEnvironment::current().home();
    SimpleCoreFile file("~/Documents/a.txt");
    const fs::path inContainer = home / "Library/Containers/com.orb.solvane.store/Data/Documents/a.txt";
    ASSERT_EQ(file.path(), inContainer);
    EXPECT_EQ(file.filePathWithoutHomeRedirection(), (home / "Documents/a.txt").string());
    EXPECT_EQ(file.filePathUrlWithoutHomeRedirection(), home / "Documents/a.txt");
    EXPECT_EQ(file.path(), inContainer);

    EXPECT_EQ(&file.removeHomeRedirection(), &file);
    EXPECT_EQ(file.path(), home / "Documents/a.txt");
}

// A default-constructed record has an empty path, an empty name and is not valid. It is not inside
// any folder, not even "/". removeHomeRedirection leaves the empty path empty.
TEST(SimpleCoreFile, RecordWithoutArgumentsHasNoPath) {
    SimpleCoreFile file;
    EXPECT_TRUE(file.path().empty());
    EXPECT_EQ(file.fileName(), "");
    EXPECT_EQ(file.filePath(), "");
    EXPECT_FALSE(file.isValid());
    EXPECT_FALSE(file.isChildOfString("/"));
    EXPECT_TRUE(file.removeHomeRedirection().path().empty());
}

// Copying gives a separate path: setPathWithString standardizes "/c/./d" to "/c/d" on the copy
// only, and the original keeps "/a/b".
TEST(SimpleCoreFile, CopiesAreIndependent) {
    SimpleCoreFile original("/a/b");
    SimpleCoreFile copy = original;
    copy.setPathWithString("/c/./d");
    EXPECT_EQ(original.path(), "/a/b");
    EXPECT_EQ(copy.path(), "/c/d");
}
