#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Dispatch.h"
#include "Platform/Error.h"
#include "Platform/MetadataQuery.h"
#include "support/FixtureTree.h"
#include "support/RealTimeWait.h"
#include "support/SyscallTrap.h"
#include "support/TestEnvironment.h"
#include "support/TestProcessEnd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using kxptest::TestEnvironment;

TEST(TestHarness, EachTestLivesInItsOwnFolders) {
    const auto& env = TestEnvironment::current();
    ASSERT_FALSE(env.root().empty());
    EXPECT_EQ(std::getenv("HOME"), env.home().string());
    EXPECT_EQ(std::getenv("KXP_SYSTEM_ROOT"), env.systemRoot().string());
    EXPECT_EQ(std::getenv("TMPDIR"), env.tmp().string());
    EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), (env.home() / ".config").string());
    EXPECT_EQ(std::getenv("APP_SANDBOX_CONTAINER_ID"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), "CET-1CEST,M3.5.0,M10.5.0/3");
}

TEST(TestHarness, RootOwnedFixtureRefusesTheTestUser) {
    auto fixture = TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "no root-owned fixture, or running as root (rights are not refused to root)";

    std::ifstream readable(*fixture / "locked/file");
    std::string line;
    std::getline(readable, line);
    EXPECT_EQ(line, "readable");

    int fd = ::open((*fixture / "locked/secret").c_str(), O_RDONLY);
    int err = errno;
    EXPECT_EQ(fd, -1);
    if (fd >= 0) ::close(fd);
    EXPECT_TRUE(platform::Error::fromErrno(err).isPermissionDenied());

    fd = ::open((*fixture / "locked/new").c_str(), O_WRONLY | O_CREAT, 0644);
    err = errno;
    EXPECT_EQ(fd, -1);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(err, EACCES);
}

TEST(TestHarness, FixtureTreeBuildsFilesLinksAndSparseFiles) {
    kxptest::FixtureTree tree(TestEnvironment::current().tmp() / "tree");
    tree.file("a/b.txt", "hello").sparseFile("big.bin", 5'000'000).symlink("a/link", "b.txt").dir("empty");
    EXPECT_EQ(std::filesystem::file_size(tree.path("a/b.txt")), 5u);
    EXPECT_EQ(std::filesystem::file_size(tree.path("big.bin")), 5'000'000u);
    EXPECT_TRUE(std::filesystem::is_symlink(tree.path("a/link")));
    EXPECT_TRUE(std::filesystem::is_directory(tree.path("empty")));
}

// "Never looked up" means through any component: a lookup of a path below the name counts, a
// name that only begins alike does not. A name of two components is one folder's name only.
TEST(TestHarness, TheLookupTrapCountsEveryLookupThroughTheName) {
    const std::filesystem::path root = kxptest::TestEnvironment::current().root();
    struct Row {
        const char* name;
        const char* path;
        bool counted;
    };
    for (const Row& row : {Row{"share", "share", true}, Row{"share", "share/inner/file", true},
                           Row{"share", "a/share/", true}, Row{"share", "shared/inner", false},
                           Row{"share", "a-share", false}, Row{"a/share", "a/share/inner", true},
                           Row{"a/share", "b/a/share", true}, Row{"a/share", "b/share", false},
                           Row{"a/share", "ba/share", false}, Row{"a/share", "a/shared", false},
                           Row{"a/share", "a", false}}) {
        SCOPED_TRACE(std::string(row.name) + " in " + row.path);
        kxptest::SyscallTrap trap(row.name, [](int) {});
        trap.countLookups();
        const std::filesystem::path path = root / row.path;
        EXPECT_EQ(trap.runFunction([&] {
            struct stat st {};
            ::lstat(path.c_str(), &st);
            return 0;
        }), 0);
        EXPECT_EQ(trap.lookups() > 0, row.counted);
    }
}

// Every call that looks a path up asks the file system that holds it, a share's server among
// them: each is counted.
TEST(TestHarness, TheLookupTrapCountsEveryCallThatLooksAPathUp) {
    const std::filesystem::path root = kxptest::TestEnvironment::current().root();
    kxptest::FixtureTree(root).dir("share/inner");
    const std::string path = (root / "share/inner").string();
    struct Row {
        const char* call;
        int (*run)(const char* path);
    };
    const Row rows[] = {
        {"lstat", [](const char* p) { struct stat st {}; return ::lstat(p, &st); }},
        {"statfs", [](const char* p) { struct statfs info {}; return ::statfs(p, &info); }},
        {"open", [](const char* p) { const int fd = ::open(p, O_RDONLY | O_CLOEXEC); return fd < 0 ? fd : ::close(fd); }},
        {"access", [](const char* p) { return ::access(p, R_OK); }},
        {"getxattr", [](const char* p) { return static_cast<int>(::getxattr(p, "user.x", nullptr, 0)); }},
        {"listxattr", [](const char* p) { return static_cast<int>(::listxattr(p, nullptr, 0)); }},
        {"llistxattr", [](const char* p) { return static_cast<int>(::llistxattr(p, nullptr, 0)); }},
        {"inotify_add_watch", [](const char* p) {
             const int watches = ::inotify_init1(IN_CLOEXEC);
             const int watch = ::inotify_add_watch(watches, p, IN_CREATE);
             ::close(watches);
             return watch;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        kxptest::SyscallTrap trap("share", [](int) {});
        trap.countLookups();
        EXPECT_EQ(trap.runFunction([&] {
            row.run(path.c_str());
            return 0;
        }), 0);
        EXPECT_EQ(trap.lookups(), 1);
    }
}

// A test may end while a pool block still waits for a search to stop (an application scan waits so
// for each of its folders). The binary's end stops the searches before the pool, as the program's
// exit does; the pool first would drop the search's work and fail loudly on the waiting block.
TEST(TestHarnessDeathTest, TheEndStopsASearchThatAPoolBlockWaitsOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path folder = TestEnvironment::current().home();
    EXPECT_EXIT(
        {
            kxptest::exitWhenHung();
            platform::dispatch::isMainThread();
            platform::MetadataQuery query;
            query.setSearchScopes({platform::MetadataSearchScope::inFolder(folder)});
            if (!query.startQuery()) std::_Exit(2);
            // Nothing here stops the search when it has gathered: it stays live until the end.
            platform::dispatch::Semaphore waiting;
            platform::dispatch::globalQueue()->async([&query, &waiting] {
                waiting.signal();
                query.waitUntilStopped();
            });
            waiting.wait();
            kxptest::endDispatch();
            std::_Exit(query.isStopped() ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}
