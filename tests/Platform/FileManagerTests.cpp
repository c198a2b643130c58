/*
 * Exercises FileManager against real files under the per-test temporary folder, mostly built with
 * FixtureTree, whose chained calls create files, folders, links, sparse files and modes. Failures
 * are checked as Error values: refused rights as NSCocoaErrorDomain 513, missing items as code 4,
 * other failures as errno codes, with the path involved named in the message. Tests that depend on
 * refused rights skip as root, and those that need a root-owned tree take it from
 * TestEnvironment::rootOwnedFixture. visitAll drives enumerate, recording visiting order and
 * collecting per-item errors. One case table checks that removal and trashing refuse a path that
 * climbs ".." after a link.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Platform/FileManager.h"
#include "Platform/Trash.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

using platform::EnumerationAction;
using platform::EnumerationOptions;
using platform::Error;
using platform::FileAttributes;
using platform::FileManager;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
namespace fs = std::filesystem;
using fs::perms;

namespace {

// Every test goes through the single default manager.
FileManager& fm() { return FileManager::defaultManager(); }

fs::path tmp() { return TestEnvironment::current().tmp(); }

// Reads in binary mode, so contents compare byte for byte.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// symlink_status reports the item's own mode, not the mode of a link's target.
perms modeOf(const fs::path& p) { return fs::symlink_status(p).permissions(); }

// A refused right must be 513 in the Cocoa domain, and the message must name the path.
void expectPermissionDenied(const Error& error, const fs::path& path) {
    EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
    EXPECT_EQ(error.code, 513);
    EXPECT_NE(error.message.find(path.string()), std::string::npos) << error.message;
}

// Everything below `root` as paths relative to it, in visiting order.
std::vector<std::string> visitAll(const fs::path& root, const EnumerationOptions& options = {},
                                  std::vector<std::pair<fs::path, Error>>* errors = nullptr) {
    std::vector<std::string> seen;
    auto result = fm().enumerate(
        root,
        [&](const fs::path& p, const FileAttributes&) {
            // Stores paths relative to root; for example root/b/1 is stored as "b/1".
            seen.push_back(p.lexically_relative(root).string());
            return EnumerationAction::proceed;
        },
        options, [&](const fs::path& p, const Error& e) {
            // Per-item errors are kept only when the caller passes a vector; otherwise they are
            // dropped.
            if (errors) errors->emplace_back(p, e);
        });
    // The walk as a whole must succeed even when single items failed.
    EXPECT_TRUE(result.ok()) << result.error().description();
    return seen;
}

std::optional<fs::path> rootFixtureOrSkipReason(std::string& reason) {
    auto fixture = TestEnvironment::rootOwnedFixture();
    if (!fixture) reason = "no root-owned fixture, or running as root (rights are not refused to root)";
    return fixture;
}

}  // namespace

TEST(FileManager, PermissionFailuresAreCocoaError513NamingThePath) {
    std::string why;
    auto fixture = rootFixtureOrSkipReason(why);
    if (!fixture) GTEST_SKIP() << why;
    // From the checks below: locked is a root-owned folder the user cannot write, holding a
    // readable "file" and an unreadable "secret" owned by root with mode 0600.
    fs::path locked = *fixture / "locked";

    EXPECT_TRUE(fm().isReadable(locked / "file"));
    EXPECT_FALSE(fm().isReadable(locked / "secret"));
    EXPECT_FALSE(fm().isWritable(locked));
    EXPECT_FALSE(fm().isDeletable(locked / "file"));

    auto copied = fm().copyItem(locked / "secret", tmp() / "secret");
    ASSERT_FALSE(copied.ok());
    expectPermissionDenied(copied.error(), locked / "secret");
    // symlink_status is used, so even a dangling link left by the copy would count as something
    // left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp() / "secret"))) << "a failed copy leaves nothing";

    auto created = fm().createDirectory(locked / "new", false);
    ASSERT_FALSE(created.ok());
    expectPermissionDenied(created.error(), locked / "new");
    // Creating intermediates fails with the same code at the first folder that cannot be made.
    auto createdDeep = fm().createDirectory(locked / "new/deeper");
    ASSERT_FALSE(createdDeep.ok());
    EXPECT_EQ(createdDeep.error().code, 513);

    auto removed = fm().removeItem(locked / "file");
    ASSERT_FALSE(removed.ok());
    expectPermissionDenied(removed.error(), locked / "file");
    auto removedTree = fm().removeItem(locked);
    ASSERT_FALSE(removedTree.ok());
    // The tree removal fails, and the next two checks show that nothing in it went away.
    EXPECT_EQ(removedTree.error().code, 513);
    EXPECT_TRUE(fs::exists(locked / "file"));
    EXPECT_TRUE(fs::exists(locked / "secret"));

    auto moved = fm().moveItem(locked / "file", tmp() / "moved");
    ASSERT_FALSE(moved.ok());
    expectPermissionDenied(moved.error(), locked / "file");
    EXPECT_TRUE(fs::exists(locked / "file"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp() / "moved")));

    auto attributes = fm().attributesOfItem(locked / "secret");
    ASSERT_TRUE(attributes.ok()) << "metadata needs no read right";
    EXPECT_EQ(attributes->owner, 0u);
    EXPECT_EQ(attributes->perms, perms::owner_read | perms::owner_write);
}

TEST(FileManager, AttributesDescribeTheItemItself) {
    FixtureTree tree(tmp() / "attrs");
    // A time with nanoseconds checks that sub-second precision survives the round trip.
    auto when = platform::Clock::WallTime(std::chrono::seconds(1'600'000'000) + std::chrono::nanoseconds(123'456'789));
    tree.file("data.txt", "twelve bytes", perms::owner_read | perms::owner_write | perms::group_read)
        .modified("data.txt", when)
        .file(".hidden", "x")
        .symlink("link", "data.txt")
        .dir("folder");

    auto file = fm().attributesOfItem(tree.path("data.txt"));
    ASSERT_TRUE(file.ok()) << file.error().description();
    // Raw stat values give the expected group, device, inode and block count.
    struct stat st {};
    ASSERT_EQ(::stat(tree.path("data.txt").c_str(), &st), 0);
    EXPECT_EQ(file->size, 12u);
    EXPECT_TRUE(file->isRegularFile());
    EXPECT_EQ(file->perms, perms::owner_read | perms::owner_write | perms::group_read);
    EXPECT_EQ(file->owner, ::geteuid());
    EXPECT_EQ(file->group, st.st_gid);
    EXPECT_EQ(file->modified, when);
    EXPECT_EQ(file->device, st.st_dev);
    EXPECT_EQ(file->inode, st.st_ino);
    // st_blocks counts 512-byte units; for example, 8 blocks means an allocatedSize of 4096.
    EXPECT_EQ(file->allocatedSize, static_cast<std::uintmax_t>(st.st_blocks) * 512);
    EXPECT_FALSE(file->isHidden);
    // Birth time depends on the filesystem: either absent or not after the last status change.
    if (file->created) {
        EXPECT_LE(*file->created, file->changed);
    }

    auto hidden = fm().attributesOfItem(tree.path(".hidden"));
    ASSERT_TRUE(hidden.ok());
    EXPECT_TRUE(hidden->isHidden);

    auto link = fm().attributesOfItem(tree.path("link"));
    ASSERT_TRUE(link.ok());
    EXPECT_TRUE(link->isSymlink());
    // An unfollowed link's size is the length of its target text; "data.txt" gives 8.
    EXPECT_EQ(link->size, std::string("data.txt").size());
    // true follows the link, so the attributes and inode are the target's.
    auto followed = fm().attributesOfItem(tree.path("link"), true);
    ASSERT_TRUE(followed.ok());
    EXPECT_TRUE(followed->isRegularFile());
    EXPECT_EQ(followed->inode, st.st_ino);
    EXPECT_FALSE(followed->isHidden);

    // A trailing slash on a folder path is accepted.
    auto folder = fm().attributesOfItem(tree.path("folder/"));
    ASSERT_TRUE(folder.ok());
    EXPECT_TRUE(folder->isDirectory());
}

TEST(FileManager, SparseFileTakesLessSpaceThanItsSize) {
    FixtureTree tree(tmp() / "sparse");
    // 64ull << 20 is 64 MiB, written as a hole, so little space is allocated.
    tree.sparseFile("hole.bin", 64ull << 20);
    auto attributes = fm().attributesOfItem(tree.path("hole.bin"));
    ASSERT_TRUE(attributes.ok());
    EXPECT_EQ(attributes->size, 64ull << 20);
    EXPECT_LT(attributes->allocatedSize, attributes->size);
}

TEST(FileManager, MissingItemsFailWithTheirPath) {
    fs::path missing = tmp() / "nowhere/at-all";
    FixtureTree tree(tmp() / "dangling");
    tree.symlink("link", "gone");
    auto proceed = [](const fs::path&, const FileAttributes&) { return EnumerationAction::proceed; };

    // Each failing call is paired with the path its message must name. Following the dangling link
    // fails as missing, because its target "gone" does not exist.
    const std::pair<Error, fs::path> cases[] = {
        {fm().attributesOfItem(missing).error(), missing},
        {fm().attributesOfItem(tree.path("link"), true).error(), tree.path("link")},
        {fm().contentsOfDirectory(missing).error(), missing},
        {fm().removeItem(missing).error(), missing},
        {fm().moveItem(missing, tmp() / "b").error(), missing},
        {fm().copyItem(missing, tmp() / "c").error(), missing},
        {fm().enumerate(missing, proceed).error(), missing},
        {fm().createDirectory(missing, false).error(), missing},
    };
    for (const auto& [error, path] : cases) {
        EXPECT_EQ(error.domain, "NSCocoaErrorDomain") << error.message;
        EXPECT_EQ(error.code, 4) << error.message;
        EXPECT_NE(error.message.find(path.string()), std::string::npos) << error.message;
    }
    // Without following, the dangling link's own attributes can be read.
    EXPECT_TRUE(fm().attributesOfItem(tree.path("link")).ok()) << "the link itself is there";
}

TEST(FileManager, FileExistsFollowsLinks) {
    FixtureTree tree(tmp() / "exists");
    tree.file("f").dir("d").symlink("toDir", "d").symlink("dangling", "missing");
    struct Case {
        const char* name;
        bool exists;
        bool directory;
    };
    const Case cases[] = {
        {"f", true, false}, {"d", true, true}, {"toDir", true, true}, {"dangling", false, false}, {"none", false, false},
    };
    for (const auto& c : cases) {
        // The flag is preset to the opposite of the expectation, so each check proves fileExists
        // wrote it. For "none" it starts true and must end false.
        bool isDirectory = !c.directory;
        EXPECT_EQ(fm().fileExists(tree.path(c.name), &isDirectory), c.exists) << c.name;
        EXPECT_EQ(isDirectory, c.directory) << c.name;
    }
    // An empty path never exists.
    EXPECT_FALSE(fm().fileExists(""));
}

TEST(FileManager, SymbolicLinkCheckLooksAtTheItemItself) {
    FixtureTree tree(tmp() / "links");
    tree.file("f").dir("d").symlink("toDir", "d").symlink("toFile", "f").symlink("dangling", "missing");
    struct Case {
        fs::path path;
        bool link;
    };
    // "f/x" fails because a file stands where a folder must be. "toDir/." resolves through the
    // link, and its last part names the folder itself, not a link.
    const Case cases[] = {
        {tree.path("f"), false},       {tree.path("d"), false},       {tree.path("toDir"), true},
        {tree.path("toFile"), true},   {tree.path("dangling"), true}, {tree.path("none"), false},
        {tree.path("f") / "x", false},  // cannot be read: a file on the way
        {tree.path("toDir") / ".", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(fm().isFileAtPathSymbolicLink(c.path), c.link) << c.path;
}

TEST(FileManager, AccessChecksFollowTheModeBits) {
    FixtureTree tree(tmp() / "access");
    tree.file("run.sh", "#!/bin/sh\n", perms::owner_all).file("plain", "", perms::owner_read | perms::owner_write);
    EXPECT_TRUE(fm().isExecutable(tree.path("run.sh")));
    EXPECT_FALSE(fm().isExecutable(tree.path("plain")));
    EXPECT_TRUE(fm().isReadable(tree.path("plain")));
    EXPECT_TRUE(fm().isWritable(tree.path("plain")));
    EXPECT_TRUE(fm().isDeletable(tree.path("plain")));
    EXPECT_FALSE(fm().isReadable(tree.path("missing")));
    EXPECT_FALSE(fm().isDeletable(tree.path("missing")));
    // "/" cannot be deleted.
    EXPECT_FALSE(fm().isDeletable("/"));
}

TEST(FileManager, ReadOnlyFolderProtectsItsEntriesFromDeletion) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root may delete anywhere";
    FixtureTree tree(tmp() / "ro");
    // The folder is r-x for its owner. Deleting an entry needs write right on the folder that
    // holds it, so the file is protected, while the folder itself sits in a writable parent.
    tree.file("inside/file").dir("inside", perms::owner_read | perms::owner_exec);
    EXPECT_FALSE(fm().isDeletable(tree.path("inside/file")));
    EXPECT_TRUE(fm().isDeletable(tree.path("inside")));
}

TEST(FileManager, ContentsOfDirectoryAreSortedNames) {
    FixtureTree tree(tmp() / "list");
    tree.file("b").file(".dot").dir("a/inner").symlink("c", "b");
    // The order is plain byte order, so ".dot" comes before "a". The link "c" is listed as an
    // entry of its own.
    auto names = fm().contentsOfDirectory(tree.root());
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(*names, (std::vector<fs::path>{".dot", "a", "b", "c"}));

    auto notFolder = fm().contentsOfDirectory(tree.path("b"));
    ASSERT_FALSE(notFolder.ok());
    // Listing a file fails with ENOTDIR, kept in the POSIX domain.
    EXPECT_EQ(notFolder.error().code, ENOTDIR);
    EXPECT_EQ(notFolder.error().domain, "NSPOSIXErrorDomain");
}

TEST(FileManager, EnumerateWalksDepthFirstInNameOrderWithoutFollowingLinks) {
    FixtureTree tree(tmp() / "walk");
    // l points at b and b/out points at ../outside. Neither is entered, so b and outside are each
    // visited once, as real folders.
    tree.file("b/2").file("b/1").file("a").file(".h/inside").dir("c").symlink("l", "b").file("outside/x");
    tree.symlink("b/out", "../outside");

    // Within a folder, names come in sorted order, and a folder's contents come right after the
    // folder.
    EXPECT_EQ(visitAll(tree.root()),
              (std::vector<std::string>{".h", ".h/inside", "a", "b", "b/1", "b/2", "b/out", "c", "l", "outside",
                                        "outside/x"}));
    EnumerationOptions noHidden;
    // skipHidden drops ".h" together with everything below it.
    noHidden.skipHidden = true;
    EXPECT_EQ(visitAll(tree.root(), noHidden),
              (std::vector<std::string>{"a", "b", "b/1", "b/2", "b/out", "c", "l", "outside", "outside/x"}));
}

TEST(FileManager, EnumerateFollowsLinksOnlyWhenAskedAndNeverLoops) {
    FixtureTree tree(tmp() / "follow");
    // real/again points back to the tree root, and toReal points at real, so following links could
    // loop.
    tree.file("real/f").symlink("real/again", "..").symlink("toReal", "real");

    EnumerationOptions follow;
    follow.followLinks = true;
    std::vector<std::pair<fs::path, Error>> errors;
    auto seen = visitAll(tree.root(), follow, &errors);
    // Each "again" link is reported but not entered, because entering it would revisit the root
    // already being walked. The two errors belong to real/again and toReal/again.
    EXPECT_EQ(seen, (std::vector<std::string>{"real", "real/again", "real/f", "toReal", "toReal/again", "toReal/f"}));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].first, tree.path("real/again"));
    EXPECT_EQ(errors[0].second.code, ELOOP);

    FileAttributes linked;
    // A second walk captures the attributes reported for the followed link.
    fm().enumerate(
        tree.root(),
        [&](const fs::path& p, const FileAttributes& a) {
            if (p.filename() == "toReal") linked = a;
            return EnumerationAction::proceed;
        },
        follow);
    EXPECT_TRUE(linked.isDirectory()) << "followed links report their target";
}

TEST(FileManager, EnumerateCanSkipAFolderOrStop) {
    FixtureTree tree(tmp() / "control");
    tree.file("a/1").file("a/2").file("b/1").file("c");

    std::vector<std::string> seen;
    // skipDescendants on "a" hides a/1 and a/2. stop at "b/1" ends the walk before "c", and the
    // result is still a success.
    auto result = fm().enumerate(tree.root(), [&](const fs::path& p, const FileAttributes&) {
        auto rel = p.lexically_relative(tree.root()).string();
        seen.push_back(rel);
        if (rel == "a") return EnumerationAction::skipDescendants;
        if (rel == "b/1") return EnumerationAction::stop;
        return EnumerationAction::proceed;
    });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "b/1"}));
}

TEST(FileManager, EnumerateReportsAnUnreadableFolderAndGoesOn) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root reads every folder";
    FixtureTree tree(tmp() / "unreadable");
    // a/shut is -wx for its owner: it can be entered but not listed.
    tree.file("a/shut/secret").file("a/z").file("b").dir("a/shut", perms::owner_write | perms::owner_exec);

    std::vector<std::pair<fs::path, Error>> errors;
    // a/shut itself is visited, its contents are not, and the walk goes on to a/z and b.
    EXPECT_EQ(visitAll(tree.root(), {}, &errors), (std::vector<std::string>{"a", "a/shut", "a/z", "b"}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, tree.path("a/shut"));
    expectPermissionDenied(errors[0].second, tree.path("a/shut"));

    // If the starting folder cannot be read, the whole enumerate call fails instead of reporting
    // an item error.
    auto rootError = fm().enumerate(tree.path("a/shut"), [](auto&, auto&) { return EnumerationAction::proceed; });
    ASSERT_FALSE(rootError.ok());
    EXPECT_EQ(rootError.error().code, 513);
}

TEST(FileManager, CreateDirectoryMakesIntermediatesWithExactRights) {
    // A fixed umask makes default rights predictable; the old mask is restored before the error
    // checks.
    mode_t old = ::umask(022);
    FixtureTree tree(tmp() / "mk");
    tree.file("file");

    ASSERT_TRUE(fm().createDirectory(tree.path("a/b/c")).ok());
    EXPECT_TRUE(fs::is_directory(tree.path("a/b/c")));
    // With intermediates, an existing folder counts as success, with or without a trailing slash.
    EXPECT_TRUE(fm().createDirectory(tree.path("a/b/c")).ok()) << "an existing folder is fine";
    EXPECT_TRUE(fm().createDirectory(tree.path("a/b/c/")).ok());

    auto shared = perms::owner_all | perms::group_all | perms::others_read | perms::others_exec;
    // shared is 0775. Under umask 022 it would drop to 0755, so exact 0775 on both p and p/q shows
    // the rights are set explicitly.
    ASSERT_TRUE(fm().createDirectory(tree.path("p/q"), true, shared).ok());
    EXPECT_EQ(modeOf(tree.path("p")), shared) << "the umask does not narrow given rights";
    EXPECT_EQ(modeOf(tree.path("p/q")), shared);

    ASSERT_TRUE(fm().createDirectory(tree.path("private/inner"), true, perms::owner_read).ok())
        << "the deeper folder gets its rights before the outer one locks it";
    // Gives back the rights so inner can be inspected and the tree cleaned up.
    fs::permissions(tree.path("private"), perms::owner_all);
    EXPECT_EQ(modeOf(tree.path("private/inner")), perms::owner_read);
    fs::permissions(tree.path("private/inner"), perms::owner_all);

    // No intermediates and default rights: 0777 under umask 022 gives the expected 0755.
    ASSERT_TRUE(fm().createDirectory(tree.path("plain"), false).ok());
    EXPECT_EQ(modeOf(tree.path("plain")), perms::owner_all | perms::group_read | perms::group_exec |
                                              perms::others_read | perms::others_exec);
    ::umask(old);

    // Without intermediates, an existing folder is an error, unlike the calls above.
    auto again = fm().createDirectory(tree.path("plain"), false);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, EEXIST);
    auto noParent = fm().createDirectory(tree.path("x/y"), false);
    ASSERT_FALSE(noParent.ok());
    // A missing parent fails with code 4, as a missing item.
    EXPECT_EQ(noParent.error().code, 4);
    // An existing file fails with EEXIST even when intermediates are allowed.
    auto overFile = fm().createDirectory(tree.path("file"));
    ASSERT_FALSE(overFile.ok());
    EXPECT_EQ(overFile.error().code, EEXIST);
    auto throughFile = fm().createDirectory(tree.path("file/sub"));
    ASSERT_FALSE(throughFile.ok());
    // A file in the middle of the path gives ENOTDIR.
    EXPECT_EQ(throughFile.error().code, ENOTDIR);
}

TEST(FileManager, RemoveItemDeletesReadOnlyTrees) {
    FixtureTree tree(tmp() / "rm");
    auto readOnly = perms::owner_read | perms::group_read;
    // The tree mixes read-only files, a file with no rights at all, an r-x folder and a sparse
    // file, so removal has to cope with missing rights.
    tree.file("victim/a.txt", "a", readOnly)
        .file("victim/deep/b.txt", "b", readOnly)
        .file("victim/.hidden", "h", perms::none)
        .dir("victim/empty", perms::owner_read | perms::owner_exec)
        .sparseFile("victim/deep/sparse", 1 << 20);

    auto removed = fm().removeItem(tree.path("victim"));
    ASSERT_TRUE(removed.ok()) << removed.error().description();
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.path("victim"))));

    tree.file("single", "x", readOnly);
    ASSERT_TRUE(fm().removeItem(tree.path("single")).ok());
    EXPECT_FALSE(fs::exists(tree.path("single")));
}

TEST(FileManager, RemoveItemRemovesLinksButNotTheirTargets) {
    FixtureTree tree(tmp() / "links");
    tree.file("keep/file", "precious").file("keep/sub/more", "also").file("victim/own");
    tree.symlink("victim/toFile", "../keep/file").symlink("victim/toDir", "../keep");
    tree.symlink("dirLink", "keep");

    ASSERT_TRUE(fm().removeItem(tree.path("victim")).ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.path("victim"))));

    // The trailing slash must not make the call follow the link into keep.
    ASSERT_TRUE(fm().removeItem(tree.path("dirLink/")).ok()) << "a trailing slash still names the link";
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.path("dirLink"))));

    EXPECT_EQ(readAll(tree.path("keep/file")), "precious");
    EXPECT_EQ(readAll(tree.path("keep/sub/more")), "also");
}

TEST(FileManager, RemoveItemGoesOnPastAFailureAndReturnsIt) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root may delete anywhere";
    FixtureTree tree(tmp() / "partial");
    // stuck is r-x, so x cannot be unlinked. a and z are still removed, and the returned error
    // names x.
    tree.file("victim/a").file("victim/stuck/x").file("victim/z").dir("victim/stuck", perms::owner_read | perms::owner_exec);

    auto removed = fm().removeItem(tree.path("victim"));
    ASSERT_FALSE(removed.ok());
    expectPermissionDenied(removed.error(), tree.path("victim/stuck/x"));
    EXPECT_FALSE(fs::exists(tree.path("victim/a")));
    EXPECT_FALSE(fs::exists(tree.path("victim/z")));
    EXPECT_TRUE(fs::exists(tree.path("victim/stuck/x")));
}

TEST(FileManager, RemoveItemRefusesFolderNamesWithoutAnEntry) {
    // Work inside a throw-away folder, so a regression could only hurt the test's own files.
    FixtureTree tree(tmp() / "sandbox");
    tree.file("inner/keep");
    fs::path previous = fs::current_path();
    fs::current_path(tree.path("inner"));
    // ".", "..", "./" and "inner/.." all end in a folder name without an entry of its own, and
    // each must fail with EINVAL.
    for (const fs::path& path : {fs::path("."), fs::path(".."), fs::path("./"), tree.path("inner/..")}) {
        auto removed = fm().removeItem(path);
        ASSERT_FALSE(removed.ok()) << path;
        EXPECT_EQ(removed.error().code, EINVAL) << path;
    }
    fs::current_path(previous);
    EXPECT_TRUE(fs::exists(tree.path("inner/keep")));
}

TEST(FileManager, PathsClimbingAfterALinkAreRefusedAndTouchNothing) {
    using platform::ItemIdentity;
    using platform::Result;
    using platform::removal::Record;
    // Turns trash's Result<fs::path> into Result<void>, so the trash cases fit the same table.
    auto trashed = [](Result<fs::path> entry) { return entry ? Result<void>() : Result<void>(entry.error()); };
    // Each gets the item the kernel names and the tree the scan started at.
    struct Case {
        const char* operation;
        std::function<Result<void>(const fs::path&, const ItemIdentity&, const fs::path&)> run;
    };
    const Case cases[] = {
        {"removeItem", [](const fs::path& p, const ItemIdentity&, const fs::path&) { return fm().removeItem(p); }},
        {"removeItem of what the scan saw",
         [](const fs::path& p, const ItemIdentity& seen, const fs::path& root) { return fm().removeItem(p, seen, root); }},
        {"removeItem of a scan's record",
         [](const fs::path& p, const ItemIdentity& seen, const fs::path& root) {
             // Builds a Record from the scan root and the identity that was seen.
             return fm().removeItem(p, Record{{root.string(), root.string()}, seen});
         }},
        {"a relative removeItem",
         [](const fs::path&, const ItemIdentity&, const fs::path&) { return fm().removeItem("a/link/../x"); }},
        {"trash",
         [&](const fs::path& p, const ItemIdentity&, const fs::path&) { return trashed(platform::Trash::trash(p)); }},
        {"trash of what the scan saw",
         [&](const fs::path& p, const ItemIdentity& seen, const fs::path& root) {
             return trashed(platform::Trash::trash(p, seen, root));
         }},
        {"trash of a scan's record",
         [&](const fs::path& p, const ItemIdentity& seen, const fs::path& root) {
             return trashed(platform::Trash::trash(p, Record{{root.string(), root.string()}, seen}));
         }},
    };
    // No case may put anything into the user's trash.
    const fs::path trashFiles = TestEnvironment::current().home() / ".local/share/Trash/files";
    const fs::path previous = fs::current_path();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        FixtureTree tree(tmp() / ("climb" + std::to_string(n++)));
        // a/link points at elsewhere/inner, so "a/link/../x" is a/x by its text but elsewhere/x
        // once the kernel resolves it.
        tree.file("a/x", "on paper").file("elsewhere/x", "to the kernel").dir("elsewhere/inner");
        tree.symlink("a/link", "../elsewhere/inner");
        // On paper "a/x"; the kernel reads "elsewhere/x".
        auto seen = fm().identityOfItem(tree.path("elsewhere/x"));
        ASSERT_TRUE(seen.ok());
        // The working directory moves into the tree so the relative case resolves there. It is
        // moved back before any check.
        fs::current_path(tree.root());
        auto result = c.run(tree.path("a/link/../x"), *seen, tree.root());
        fs::current_path(previous);

        EXPECT_FALSE(result.ok());
        if (!result.ok()) {
            EXPECT_EQ(result.error().code, EINVAL);
            // The message quotes the path as given, then the EINVAL text.
            EXPECT_NE(result.error().message.find(std::string("a/link/../x\": ") + std::strerror(EINVAL)),
                      std::string::npos)
                << result.error().message;
        }
        EXPECT_EQ(readAll(tree.path("a/x")), "on paper");
        EXPECT_EQ(readAll(tree.path("elsewhere/x")), "to the kernel");
        EXPECT_TRUE(fs::is_symlink(tree.path("a/link")));
        EXPECT_TRUE(fs::is_directory(tree.path("elsewhere/inner")));
        EXPECT_TRUE(!fs::exists(trashFiles) || fs::is_empty(trashFiles));
    }
}

TEST(FileManager, MoveItemRenamesAndRefusesAnExistingTarget) {
    FixtureTree tree(tmp() / "mv");
    tree.file("from/inner", "moved").file("taken", "old").file("other", "new");

    ASSERT_TRUE(fm().moveItem(tree.path("from"), tree.path("to")).ok());
    EXPECT_FALSE(fs::exists(tree.path("from")));
    EXPECT_EQ(readAll(tree.path("to/inner")), "moved");

    // An existing file target is refused with EEXIST, and both files keep their contents.
    auto refused = fm().moveItem(tree.path("other"), tree.path("taken"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_NE(refused.error().message.find(tree.path("taken").string()), std::string::npos);
    EXPECT_EQ(readAll(tree.path("taken")), "old");
    EXPECT_EQ(readAll(tree.path("other")), "new");

    // Moving onto an existing folder is refused as well.
    auto ontoFolder = fm().moveItem(tree.path("other"), tree.path("to"));
    ASSERT_FALSE(ontoFolder.ok()) << "an existing folder is an existing target too";
    EXPECT_EQ(readAll(tree.path("to/inner")), "moved");
}

TEST(FileManager, MoveItemAcrossFilesystemsCopiesThenRemoves) {
    // /dev/shm is a tmpfs on most systems; skip where it shares a device with the test folder.
    struct stat shm {}, here {};
    // The test needs /dev/shm to exist, to be on a different device from the test folder, and to
    // be writable and searchable.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(tmp().c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
        ::access("/dev/shm", W_OK | X_OK) != 0)
        GTEST_SKIP() << "no second writable filesystem";
    std::string shmDir = "/dev/shm/kxp-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer in place with the name it created.
    ASSERT_NE(::mkdtemp(shmDir.data()), nullptr);
    // Adds owner rights to each folder before remove_all, so any folder that became unwritable can
    // still be emptied.
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->is_directory(ec) && !it->is_symlink(ec))
                    fs::permissions(it->path(), perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(dir, ec);
        }
    } cleanup{shmDir};

    FixtureTree tree(tmp() / "xdev");
    // A read-only file and a relative link must survive the copy-then-remove path across devices.
    tree.file("src/a", "alpha").file("src/sub/b", "beta", perms::owner_read).symlink("src/link", "a");
    auto moved = fm().moveItem(tree.path("src"), fs::path(shmDir) / "dst");
    EXPECT_TRUE(moved.ok()) << moved.error().description();
    EXPECT_FALSE(fs::exists(tree.path("src")));
    EXPECT_EQ(readAll(fs::path(shmDir) / "dst/sub/b"), "beta");
    // The link is recreated as a link with the same target text, not replaced by a copy of "a".
    EXPECT_EQ(fs::read_symlink(fs::path(shmDir) / "dst/link"), "a");

    tree.file("taken", "mine");
    fs::path target = fs::path(shmDir) / "dst/a";
    // The target exists on the other filesystem, so the move is refused. Both the target and the
    // source are left untouched.
    auto refused = fm().moveItem(tree.path("taken"), target);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(readAll(target), "alpha");
    EXPECT_TRUE(fs::exists(tree.path("taken")));
}

TEST(FileManager, CopyItemKeepsLinksRightsAndTimes) {
    FixtureTree tree(tmp() / "cp");
    auto when = platform::Clock::WallTime(std::chrono::seconds(1'500'000'000));
    // The tree covers a set mode and mtime, an r-x folder holding a file, a relative link, a link
    // pointing outside the tree, and a 3 MiB sparse file.
    tree.file("src/data", "content", perms::owner_read | perms::owner_write | perms::group_read)
        .modified("src/data", when)
        .file("src/frozen/inside", "cold")
        .dir("src/frozen", perms::owner_read | perms::owner_exec)
        .symlink("src/link", "data")
        .symlink("src/away", "../elsewhere")
        .sparseFile("src/big", 3 << 20);

    auto copied = fm().copyItem(tree.path("src"), tree.path("dst"));
    ASSERT_TRUE(copied.ok()) << copied.error().description();
    EXPECT_EQ(readAll(tree.path("dst/data")), "content");
    EXPECT_EQ(modeOf(tree.path("dst/data")), perms::owner_read | perms::owner_write | perms::group_read);
    // The timestamp carries over exactly.
    EXPECT_EQ(fs::last_write_time(tree.path("dst/data")), fs::last_write_time(tree.path("src/data")));
    // The copy writes into dst/frozen before giving it r-x.
    EXPECT_EQ(readAll(tree.path("dst/frozen/inside")), "cold");
    EXPECT_EQ(modeOf(tree.path("dst/frozen")), perms::owner_read | perms::owner_exec);
    EXPECT_EQ(fs::read_symlink(tree.path("dst/link")), "data");
    EXPECT_EQ(fs::read_symlink(tree.path("dst/away")), "../elsewhere");
    EXPECT_EQ(fs::file_size(tree.path("dst/big")), 3u << 20);
    EXPECT_EQ(readAll(tree.path("src/data")), "content") << "the source stays";

    // The target exists as a link. The copy neither follows it nor replaces it.
    auto ontoExisting = fm().copyItem(tree.path("src/data"), tree.path("dst/link"));
    ASSERT_FALSE(ontoExisting.ok());
    EXPECT_EQ(ontoExisting.error().code, EEXIST);
    EXPECT_EQ(fs::read_symlink(tree.path("dst/link")), "data");
    // Gives back rights so the test folder can be cleaned up.
    fs::permissions(tree.path("dst/frozen"), perms::owner_all);
}

TEST(FileManager, FailedCopyLeavesNothingBehind) {
    FixtureTree tree(tmp() / "cpfail");
    // sub is r-x, and its mode is copied, so undoing the copy has to remove a folder the user
    // cannot write.
    tree.file("src/a/first", "1").file("src/a/sub/second", "2").dir("src/a/sub", perms::owner_read | perms::owner_exec);
    // A bound Unix socket, named so it sorts after "a", makes the copy fail only after a has been
    // copied.
    fs::path socketPath = tree.path("src/z-socket");
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit into sun_path together with its terminating NUL.
    ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    auto copied = fm().copyItem(tree.path("src"), tree.path("dst"));
    ::close(s);
    ASSERT_FALSE(copied.ok());
    EXPECT_NE(copied.error().message.find("z-socket"), std::string::npos) << copied.error().message;
    // Nothing of dst remains after the failure, not even the parts already copied.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.path("dst"))));
    fs::permissions(tree.path("src/a/sub"), perms::owner_all);
}

TEST(FileManager, TemporaryDirectoriesArePrivateAndDistinct) {
    // Each call makes a new folder with the given prefix, directly in tmp(), with mode 0700.
    auto first = fm().createTemporaryDirectory("kxp.");
    auto second = fm().createTemporaryDirectory("kxp.");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), tmp());
    EXPECT_EQ(first->filename().string().rfind("kxp.", 0), 0u);
    EXPECT_TRUE(fs::is_directory(*first));
    EXPECT_EQ(modeOf(*first), perms::owner_all);

    // A prefix that climbs out of the folder is refused with EINVAL.
    auto bad = fm().createTemporaryDirectory("../escape");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, EINVAL);
}
