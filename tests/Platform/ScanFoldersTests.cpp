/*
 * Tests for ScanFolders, which finds the people's home folders in the password database below the
 * test system root and decides which paths a walk from a chosen start folder skips. The first test
 * writes an etc/passwd fixture and sets HOME. The second checks leavesOut and homesBelowExcluded
 * against one shared list of excluded folders and homes. The last checks the containment tests
 * they rest on, which compare whole path components after normalizing "." and "..", so a folder
 * never matches a mere name prefix.
 */
#include "Platform/ScanFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::ScanFolders;
using kxptest::TestEnvironment;

TEST(ScanFolders, HomesAreThePeopleOfThePasswordDatabaseRunningUserFirst) {
    const fs::path root = TestEnvironment::current().systemRoot();
    // The fixture lands below the test root, and every expected home carries that root as its
    // prefix. Only bob, alice and me are expected: the entries for root, daemon and nobody, the
    // relative home and the bare "/" are all absent from the result.
    kxptest::FixtureTree(root).file("etc/passwd",
                                    "root:x:0:0:root:/root:/bin/bash\n"
                                    "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                                    "bob:x:1001:1001:Bob:/srv/home/bob:/bin/bash\n"
                                    "alice:x:1000:1000:Alice:/var/home/alice/:/bin/bash\n"
                                    "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
                                    "odd:x:1002:1002::relative/home:/bin/sh\n"
                                    "slash:x:1003:1003::/:/bin/sh\n"
                                    "me:x:1004:1004::/var/home/me:/bin/sh\n");
    // HOME names me's folder, which puts it first; bob and alice then follow in file order, and
    // alice's trailing "/" is gone.
    setenv("HOME", (root / "var/home/me").c_str(), 1);
    EXPECT_EQ(ScanFolders::userHomes(),
              (std::vector<fs::path>{root / "var/home/me", root / "srv/home/bob", root / "var/home/alice"}));
}

TEST(ScanFolders, ExcludedFoldersBelowTheStartHideEverythingButTheHomesInThem) {
    // Each case below is judged against these same excluded folders and homes.
    const std::vector<fs::path> excluded = {"/usr", "/var", "/opt", "/home/me/Library"};
    const std::vector<fs::path> homes = {"/home/me", "/var/home/alice", "/opt/people/bob"};
    struct Case {
        fs::path path;
        fs::path start;
        bool leftOut;
    };
    // "/usrdata/a" stays in because "/usr" only matches it as a name prefix, while
    // "/var/home/alicex/y" is left out because "alicex" is a different component from the home
    // "alice".
    const Case cases[] = {
        {"/var/cache/x", "/", true},
        {"/var/home/alice/x", "/", false},
        {"/var/home/alice", "/", false},
        {"/var/home/alicex/y", "/", true},
        {"/opt/people/bob/z", "/", false},
        {"/usr/lib/a", "/", true},
        {"/usrdata/a", "/", false},
        {"/home/me/Library/c", "/", true},  // the home does not undo what is excluded inside it
        {"/home/me/Videos/v", "/", false},
        {"/var/cache/x", "/var", false},  // a chosen folder is walked whole
        {"/var/lib/libvirt/images/w.qcow2", "/var/lib/libvirt/images", false},
        {"/opt/sdk/s", "/opt", false},
        {"/home/me/Library/c", "/home/me/Library", false},
    };
    // The failure message names both the path and the start folder, so a failing case can be found
    // in the table.
    for (const auto& c : cases)
        EXPECT_EQ(ScanFolders::leavesOut(c.path, c.start, excluded, homes), c.leftOut) << c.path << " from " << c.start;

    // Only homes inside an excluded folder are returned: "/home/me" lies under none of them, so it
    // is absent, while alice is under "/var" and bob under "/opt".
    EXPECT_EQ(ScanFolders::homesBelowExcluded("/", excluded, homes),
              (std::vector<fs::path>{"/var/home/alice", "/opt/people/bob"}));
    // A start at or inside an excluded folder makes that folder walked, so no home needs listing
    // separately.
    EXPECT_TRUE(ScanFolders::homesBelowExcluded("/var", excluded, homes).empty()) << "walked with /var itself";
    EXPECT_TRUE(ScanFolders::homesBelowExcluded("/srv", excluded, homes).empty());
    // A home inside another listed home is dropped, since walking the outer one already reaches
    // it.
    EXPECT_EQ(ScanFolders::homesBelowExcluded("/", excluded, {"/var/home/alice", "/var/home/alice/nested"}),
              (std::vector<fs::path>{"/var/home/alice"}));
}

TEST(ScanFolders, APathIsInAFolderByItsWholeNormalComponents) {
    struct Case {
        fs::path path;
        fs::path folder;
        bool atOrInside;
        bool strictlyInside;
    };
    // "/home/me/x/.." normalizes to "/home/me" itself, so it is at the folder but not strictly
    // inside it; "/usr/../home/x" normalizes out of "/usr".
    const Case cases[] = {
        {"/home/me/x", "/home", true, true},
        {"/home", "/home", true, false},
        {"/homework/x", "/home", false, false},  // a name that only starts like the folder
        {"/homework", "/home", false, false},
        {"/home", "/home/me", false, false},
        {"/home/me/x", "/home/", true, true},  // a trailing "/" on either side changes nothing
        {"/home/", "/home", true, false},
        {"/home/", "/home/", true, false},
        {"/x", "/", true, true},  // the root holds every absolute path
        {"/", "/", true, false},
        {"relative/x", "/", false, false},
        {"/home/./me", "/home/me", true, false},
        {"/home//me/x", "/home/me", true, true},
        {"/home/me/../you", "/home/me", false, false},  // ".." leaves the folder
        {"/usr/../home/x", "/usr", false, false},
        {"/home/x", "/usr/../home", true, true},
        {"/home/me/x/..", "/home/me", true, false},
        {"", "/home", false, false},  // an empty path is in nothing
        {"/home", "", false, false},  // and an empty folder holds nothing
        {"", "", false, false},
        {"a/b", "a", true, true},
    };
    // Each case checks both functions, and in every row strictlyInside implies atOrInside.
    for (const auto& c : cases) {
        EXPECT_EQ(ScanFolders::isAtOrInside(c.path, c.folder), c.atOrInside) << c.path << " in " << c.folder;
        EXPECT_EQ(ScanFolders::isStrictlyInside(c.path, c.folder), c.strictlyInside) << c.path << " in " << c.folder;
    }
}
