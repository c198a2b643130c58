/*
 * Runs the built privileged helper end to end. It covers the "remove" command, which reads its
 * paths from standard input, and the "install-package" command, which takes a path and an MD5
 * digest. Each test builds files below the fixture home, runs the helper through runHelper, and
 * checks the exit status, the answer lines and what is left on disk. Sentinels plants "keep" files
 * beside the targets, outside the home and behind links; expectIntact checks after each run that
 * none of them changed and that no "pwned" file appeared. In these tests status 0 comes with
 * all-ok answers, 1 with at least one refusal or failure, and 64 with a malformed request that
 * printed nothing and removed nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>

#include "HelperProcess.h"
#include "PackageFixture.h"
#include "KXPelorin/CoreServices/DuplicatedFile/DuplicateFixtures.h"
#include "Platform/Elevator.h"
#include "Platform/FileManager.h"
#include "Platform/Digest.h"
#include "support/FixtureTree.h"
#include "support/LongPathList.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using kxptest::HelperRun;
using kxptest::buildPackage;
using kxptest::kCannotInstall;
using kxptest::md5Of;
using kxptest::TestEnvironment;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Runs the built helper with the given arguments; input, when present, is what the helper reads as
// its request.
HelperRun privileged(const std::vector<std::string>& arguments, const std::optional<std::string>& input = std::nullopt) {
    return kxptest::runHelper(kxptest::builtHelper("kxp-privileged-helper"), arguments, input);
}

// The paths go on standard input, never as arguments: a path after "remove" makes the request
// malformed, as MalformedRequestsDoNothing shows.
HelperRun removeAll(const std::vector<std::string>& paths) {
    return privileged({"remove"}, kxptest::listInput(paths));
}

std::vector<std::string> lines(const std::string& output) { return kxptest::outputLines(output); }

// Sentinels beside the targets, in a folder outside the home, and behind links.
struct Sentinels {
    // Members are set in declaration order, so home and outside exist before tree, which is rooted
    // at home.
    fs::path home = TestEnvironment::current().home();
    fs::path outside = TestEnvironment::current().root() / "outside";
    FixtureTree tree{home};

    Sentinels() {
        // file() returns the tree itself, so the calls chain. Each sentinel sits where a wrong
        // removal would reach it: beside the targets, one folder down, and at the home's top.
        tree.file("work/sentinel", "keep").file("work/sub/sentinel", "keep").file("sentinel", "keep");
        kxptest::writeFile(outside / "sentinel", "keep");
        kxptest::writeFile(outside / "inner/sentinel", "keep");
    }
    void expectIntact() const {
        for (const fs::path& p : {home / "work/sentinel", home / "work/sub/sentinel", home / "sentinel",
                                  outside / "sentinel", outside / "inner/sentinel"})
            EXPECT_EQ(kxptest::readFile(p), "keep") << p;
        // A "pwned" file in the working folder, the home or work/ would mean a name was run
        // through a shell.
        EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
        EXPECT_FALSE(fs::exists(home / "pwned"));
        EXPECT_FALSE(fs::exists(home / "work/pwned"));
    }
};

}  // namespace

TEST(PrivilegedHelper, RemovesExactlyTheNamedItems) {
    Sentinels s;
    std::vector<std::string> request;
    // Each awkward name becomes a file under work/ and one request path, so the answer count
    // equals request.size().
    for (const auto& name : kxptest::awkwardNames()) {
        s.tree.file("work/" + name, "gone");
        request.push_back((s.home / "work" / name).string());
    }
    // A folder whose content links out of it: the link goes, what it points to stays.
    s.tree.file("work/dir $(x)/file", "gone").symlink("work/dir $(x)/out", s.outside.string());
    // Both links inside the folder go with the folder. Their targets, outside/ and
    // outside/sentinel, must survive, and expectIntact checks them.
    s.tree.symlink("work/dir $(x)/outfile", (s.outside / "sentinel").string());
    request.push_back((s.home / "work/dir $(x)").string());
    // A named link is removed itself.
    s.tree.symlink("work/link-to-outside", s.outside.string());
    request.push_back((s.home / "work/link-to-outside").string());

    HelperRun run = removeAll(request);
    EXPECT_EQ(run.status, 0) << run.output << run.errorOutput;
    // There is one "ok" per request path, in request order.
    EXPECT_EQ(lines(run.output), std::vector<std::string>(request.size(), "ok"));
    // symlink_status does not follow links, so a removed link counts as gone even though its
    // target still exists.
    for (const auto& path : request) EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::not_found) << path;
    s.expectIntact();
}

TEST(PrivilegedHelper, RefusesPathsItMustNotTouch) {
    Sentinels s;
    s.tree.file("work/target", "keep").symlink("linked", s.outside.string()).symlink("work/sub/up", "..");
    struct Case {
        std::string path;
        std::string reason;
    };
    // Each answer line comes back at the index of its path. For example, home with a trailing "/"
    // is refused as not a plain path, while home itself is refused as outside the allowed folders.
    // work/sub/up links to "..", so work/sub/up/target would reach work/target, yet it is refused
    // for the link on the way. work/target/x is refused because work/target is a file.
    const std::vector<Case> cases = {
        {"home/work/target", "refused: not an absolute path"},
        {"", "refused: not an absolute path"},
        {(s.outside / "sentinel").string(), "refused: outside the folders this program may remove as administrator"},
        {s.home.string(), "refused: outside the folders this program may remove as administrator"},
        {s.home.string() + "/", "refused: not a plain path"},
        {s.home.string() + "/work/../work/target", "refused: not a plain path"},
        {s.home.string() + "/work/./target", "refused: not a plain path"},
        {s.home.string() + "//work/target", "refused: not a plain path"},
        {(s.home / "linked/sentinel").string(), "refused: a folder in the path is a symbolic link"},
        {(s.home / "linked/inner/sentinel").string(), "refused: a folder in the path is a symbolic link"},
        {(s.home / "work/sub/up/target").string(), "refused: a folder in the path is a symbolic link"},
        {(s.home / "work/target/x").string(), "refused: a folder in the path is not a folder"},
    };
    std::vector<std::string> request;
    for (const auto& c : cases) request.push_back(c.path);
    HelperRun run = removeAll(request);
    EXPECT_EQ(run.status, 1);
    const auto got = lines(run.output);
    // ASSERT ends the test here if the counts differ, so the indexed loop below never reads past
    // got.
    ASSERT_EQ(got.size(), cases.size()) << run.output;
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].reason) << cases[i].path;
    EXPECT_EQ(kxptest::readFile(s.home / "work/target"), "keep");
    s.expectIntact();
}

TEST(PrivilegedHelper, OneRefusedPathDoesNotStopTheOthers) {
    Sentinels s;
    s.tree.file("work/a", "x");
    HelperRun run = removeAll({"relative", (s.home / "work/a").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(lines(run.output), testing::ElementsAre("refused: not an absolute path", "ok"));
    EXPECT_FALSE(fs::exists(s.home / "work/a"));
    s.expectIntact();
}

// A file name may hold a line feed: the failure that names it is still one answer line, and the
// reader gets the name back as it is.
TEST(PrivilegedHelper, ANameWithALineFeedInAReasonKeepsEveryAnswerOnItsLine) {
    // Root ignores folder permissions, so as root the held file would be removed and no failure
    // would occur.
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs a user that a folder's permissions hold back";
    Sentinels s;
    s.tree.file("work/cache/x\ny\\n/held", "x").file("work/b", "x");
    // Without write permission on that folder, its entry "held" cannot be deleted. The failure
    // reason then names a path that holds a real line feed and a literal backslash-n.
    fs::permissions(s.home / "work/cache/x\ny\\n", fs::perms::owner_read | fs::perms::owner_exec);
    HelperRun run = removeAll({(s.home / "work/cache").string(), (s.home / "work/b").string()});
    // The folder's permissions are restored before the ASSERT below can end the test, so the
    // fixture folder can still be emptied afterwards.
    fs::permissions(s.home / "work/cache/x\ny\\n", fs::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    // Two answers give exactly two line feeds: the line feed inside the name must not appear raw
    // in the output.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2) << run.output;
    // answerLines turns each raw line back into text, so the expected first answer holds the
    // name's real line feed again.
    const auto answers = platform::Elevator::answerLines(run.output);
    ASSERT_EQ(answers.size(), 2u) << run.output;
    EXPECT_EQ(answers[0], "failed: permission denied (at \"x\ny\\n/held\")");
    EXPECT_EQ(answers[1], "ok");
    EXPECT_TRUE(fs::exists(s.home / "work/cache/x\ny\\n/held"));
    EXPECT_FALSE(fs::exists(s.home / "work/b"));
    s.expectIntact();
}

// Its caller has gone (the program's exit stopped waiting for a removal on a share whose server
// went away): the answer meets a pipe nobody reads, which neither ends it by a signal nor keeps
// the removal from completing.
TEST(PrivilegedHelper, ARemovalCompletesWhenItsCallerHasGone) {
    Sentinels s;
    std::vector<std::string> paths;
    for (const char* name : {"a", "b", "c"}) {
        s.tree.file(std::string("work/") + name, "gone");
        paths.push_back((s.home / "work" / name).string());
    }
    // The result is a raw wait status, which is why WIFEXITED and WTERMSIG read it below.
    const int status = kxptest::runHelperWithoutAReader(kxptest::builtHelper("kxp-privileged-helper"), {"remove"},
                                                        kxptest::listInput(paths));
    // -1 means no status was obtained at all.
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    for (const auto& path : paths) EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::not_found) << path;
    s.expectIntact();
}

TEST(PrivilegedHelper, MalformedRequestsDoNothing) {
    Sentinels s;
    s.tree.file("work/a", "x");
    const std::string a = (s.home / "work/a").string();
    // These requests are malformed in different ways: no input, paths as arguments, paths both as
    // arguments and on input, two lists where one is due, no command, an unknown command, and
    // install-package with too few or too many arguments.
    std::vector<kxptest::HelperRequest> requests = {
        {{"remove"}, std::nullopt},
        {{"remove", "1", a}, std::nullopt},
        {{"remove", a}, kxptest::listInput({a})},
        {{"remove"}, kxptest::listInput({a}, {a})},
        {{}, std::nullopt},
        {{"erase"}, kxptest::listInput({a})},
        {{"install-package", a}, std::nullopt},
        {{"install-package", a, "x", "y"}, std::nullopt},
    };
    // malformedListInputs adds input encodings around the same path that must not parse.
    for (const auto& input : kxptest::malformedListInputs(a)) requests.push_back({{"remove"}, input});
    for (const auto& request : requests) {
        HelperRun run = privileged(request.arguments, request.input);
        EXPECT_EQ(run.status, 64) << testing::PrintToString(request.arguments) << testing::PrintToString(request.input);
        // A malformed request prints no answer line at all, not even a refusal.
        EXPECT_EQ(run.output, "");
    }
    EXPECT_TRUE(fs::exists(a));
    s.expectIntact();
}

// A list past 64 KiB is written in steps: a caller that goes away between them leaves the input
// cut short, perhaps right after the paths. Nothing of such a request is done, not even without
// the identity checks that would have come after; the same request whole goes through.
TEST(PrivilegedHelper, RefusesAnInputCutShortAndRemovesNothing) {
    Sentinels s;
    // std::size_t{256} << 10 is 262144 bytes of paths, four times the 64 KiB step, so the cuts can
    // fall at several step boundaries.
    const kxptest::LongPathList many(s.home / "many", std::size_t{256} << 10);
    std::vector<std::string> paths, seen;
    for (const auto& file : many.files) {
        paths.push_back(file.string());
        // identityText records what a scan saw for each file. The request carries these after the
        // paths, and a cut can fall between the two lists.
        seen.push_back(kxptest::identityText(file));
    }
    for (const auto& input : kxptest::cutRemovalInputs(paths, seen)) {
        HelperRun run = privileged({"remove"}, input);
        EXPECT_EQ(run.status, 64) << "cut to " << input.size() << " bytes";
        EXPECT_EQ(run.output, "");
        EXPECT_THAT(run.errorOutput, HasSubstr("cut short"));
        // ASSERT stops at the first missing file, because one removal is already enough to fail
        // the test.
        for (const auto& file : many.files) ASSERT_TRUE(fs::exists(file)) << "cut to " << input.size() << " bytes";
    }
    // removalInput builds the request as the program does. Sent whole, this same request succeeds,
    // which shows that only the cut caused each refusal above.
    HelperRun run = privileged({"remove"}, platform::Elevator::removalInput(paths, seen));
    EXPECT_EQ(run.status, 0) << run.errorOutput;
    EXPECT_EQ(lines(run.output), std::vector<std::string>(paths.size(), "ok"));
    // Only files were named, so the folders stay in place, empty.
    for (const auto& folder : many.folders) EXPECT_TRUE(fs::is_empty(folder)) << folder;
    s.expectIntact();
}

TEST(PrivilegedHelper, InstallPackageRefusesAWrongDigest) {
    // The package lies in the caller's home, an allowed folder, so only the digest can cause the
    // refusal.
    const fs::path package = TestEnvironment::current().home() / "update.deb";
    kxptest::writeFile(package, "package bytes");
    HelperRun run = privileged({"install-package", package.string(), md5Of("other bytes")});
    EXPECT_EQ(run.status, 1);
    // kCannotInstall is the one answer every install refusal gives.
    EXPECT_EQ(run.output, kCannotInstall);
    // Its private copy is gone again.
    EXPECT_TRUE(fs::is_empty(TestEnvironment::current().tmp()));
}

TEST(PrivilegedHelper, InstallPackageRefusesWhatIsNotOurPackage) {
    const fs::path home = TestEnvironment::current().home();
    const std::string content = "not a Debian package at all";
    kxptest::writeFile(home / "update.deb", content);
    // Here the digest matches the content, so the refusal comes from looking at the content
    // itself.
    HelperRun run = privileged({"install-package", (home / "update.deb").string(), md5Of(content)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, kCannotInstall);

    // A well-formed package of another name.
    if (!fs::exists("/usr/bin/dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
    // This is a valid package built with dpkg-deb, but under a name that is not ours.
    const fs::path other = buildPackage(home, "kxpelorin-impostor", "1.0");
    run = privileged({"install-package", other.string(), md5Of(kxptest::readFile(other))});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, kCannotInstall);
}

// Every refusal reads the same: an answer per reason would tell what the caller may not know.
TEST(PrivilegedHelper, InstallPackageGivesEveryRefusalTheSameAnswer) {
    const fs::path home = TestEnvironment::current().home();
    const fs::path outside = TestEnvironment::current().root() / "outside";
    kxptest::writeFile(home / "update.deb", "bytes");
    kxptest::writeFile(outside / "update.deb", "bytes");
    fs::create_symlink(home / "update.deb", home / "link.deb");
    fs::create_symlink(outside, home / "linked");
    const std::string digest = md5Of("bytes");
    // Each request hits a different check: a link to the package, a relative path, a digest in
    // another letter case, shell text as the digest, a folder, a missing file, a file outside the
    // allowed folders, one reached through a link, and a wrong digest. The last request passes
    // every path and digest check, but its content "bytes" is not a package.
    const std::vector<std::vector<std::string>> requests = {
        {"install-package", (home / "link.deb").string(), digest},
        {"install-package", "update.deb", digest},
        {"install-package", (home / "update.deb").string(), "D41D8CD98F00B204E9800998ECF8427E"},
        {"install-package", (home / "update.deb").string(), "$(reboot)"},
        {"install-package", home.string(), digest},
        {"install-package", (home / "missing.deb").string(), digest},
        // Outside the caller's home and temporary folder, also when reached through a link.
        {"install-package", (outside / "update.deb").string(), digest},
        {"install-package", (home / "linked/update.deb").string(), digest},
        {"install-package", (home / "update.deb").string(), md5Of("other")},
        {"install-package", (home / "update.deb").string(), digest},
    };
    for (const auto& request : requests) {
        HelperRun run = privileged(request);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, kCannotInstall) << request[1] << " " << request[2];
    }
}

TEST(PrivilegedHelper, InstallPackageHandsOurPackageFromTheCallersFoldersToThePackageManager) {
    // As root, dpkg would really install the package on the test machine.
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "as root the package manager would install it";
    if (!fs::exists("/usr/bin/dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
    // Not installed here, so any version is newer; without rights the package manager then fails.
    for (const fs::path& folder : {TestEnvironment::current().home(), TestEnvironment::current().tmp() / "download"}) {
        const fs::path deb = buildPackage(folder, "kxpelorin", "99.0");
        HelperRun run = privileged({"install-package", deb.string(), md5Of(kxptest::readFile(deb))});
        // Getting as far as the package manager's own error proves the package passed every check
        // of the helper.
        EXPECT_EQ(run.output, "failed: the package manager reported an error\n") << folder;
    }
}

using kxptest::identityText;

// The large-file page's retry: each path with what the scan saw; only a regular file that still
// matches goes, never a folder, and each path gets its own answer.
TEST(PrivilegedHelper, RemovesOnlyARegularFileThatStillMatches) {
    Sentinels s;
    s.tree.file("big/a.iso", "a").file("big/b.iso", "b").file("big/c.iso", "c");
    // The identities are taken before the swaps, the way a scan would have seen the files.
    const std::string a = identityText(s.home / "big/a.iso");
    const std::string b = identityText(s.home / "big/b.iso");
    const std::string c = identityText(s.home / "big/c.iso");
    // b became a folder of the same name, c another file of the same name.
    kxptest::swapForFolder(s.home / "big/b.iso");
    // b becomes a folder and c a new file, both under their old names. The name stays the same
    // while the identity changes.
    kxptest::swapForFile(s.home / "big/c.iso", "another");
    // The request as the script helper writes it.
    HelperRun run = privileged({"remove"}, platform::Elevator::removalInput({(s.home / "big/a.iso").string(),
                                                                            (s.home / "big/b.iso").string(),
                                                                            (s.home / "big/c.iso").string()},
                                                                           {a, b, c}));
    // The status is 1 because two of the three paths failed, even though a.iso was removed.
    EXPECT_EQ(run.status, 1) << run.errorOutput;
    EXPECT_THAT(lines(run.output), testing::ElementsAre("ok", "failed: changed since the scan",
                                                        "failed: changed since the scan"));
    EXPECT_FALSE(fs::exists(s.home / "big/a.iso"));
    // swapForFolder leaves an "inside" file holding "keep" in the new folder, and that file is
    // untouched.
    EXPECT_EQ(kxptest::readFile(s.home / "big/b.iso/inside"), "keep");
    EXPECT_EQ(kxptest::readFile(s.home / "big/c.iso"), "another");
    s.expectIntact();

    // Identities that do not fit the paths: nothing is done.
    s.tree.file("big/d.iso", "d");
    // Two bad identity lists: a single identity "x" that is not in the recorded form, and two
    // identities for one path. Both make the request malformed (status 64), and d.iso stays.
    for (const std::vector<std::string>& identities : {std::vector<std::string>{"x"}, {"", ""}}) {
        HelperRun bad = privileged({"remove"}, kxptest::listInput({(s.home / "big/d.iso").string()}, identities));
        EXPECT_EQ(bad.status, 64);
        EXPECT_TRUE(fs::exists(s.home / "big/d.iso"));
    }
}

TEST(PrivilegedHelperAsRoot, NeverEntersABindMountAndTellsWhyAFileStays) {
    // Making mounts needs root; the unprivileged pass skips this test.
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root (mounts): runs in the root pass";
    Sentinels s;
    s.tree.file("cache/portal/own", "junk").dir("cache/portal/mnt").file("ro-source/file", "x").dir("ro");
    // outside/ becomes visible inside the portal folder, so a walk that entered the mount would
    // delete outside/sentinel.
    kxptest::ScopedMount bind(s.outside, s.home / "cache/portal/mnt");
    if (!bind.mounted()) GTEST_SKIP() << bind.why();
    kxptest::ScopedMount readOnly(s.home / "ro-source", s.home / "ro");
    if (!readOnly.mounted()) GTEST_SKIP() << readOnly.why();
    // Remounting the bind read-only makes ro/file impossible to delete, even for root.
    ASSERT_EQ(::mount(nullptr, (s.home / "ro").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    // As root the helper takes the caller's home from the user database, never from HOME: in a
    // mount namespace of this test's own, root's home shows the fixture home, mounts and all.
    const passwd* root = getpwuid(0);
    ASSERT_NE(root, nullptr);
    const fs::path rootHome = root->pw_dir;
    // A private mount namespace keeps the bind over root's home within this process and the helper
    // it starts.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    // Making all mounts private first stops the bind below from spreading back into the host's
    // namespace.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    // From here on, root's home shows the fixture home, so paths below rootHome reach the fixture
    // files.
    ASSERT_EQ(::mount(s.home.c_str(), rootHome.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0);

    // There are three paths with three outcomes: a folder that holds a mount point, a file on a
    // read-only mount, and a path outside the allowed folders.
    HelperRun run = removeAll({(rootHome / "cache/portal").string(), (rootHome / "ro/file").string(),
                               (s.outside / "sentinel").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(lines(run.output),
                testing::ElementsAre("failed: another file system is mounted here; it was left in place (at \"mnt\")",
                                     "failed: read-only file system",
                                     "refused: outside the folders this program may remove as administrator"));
    // The portal's own file is gone: everything except the mounted folder was removed.
    EXPECT_FALSE(fs::exists(s.home / "cache/portal/own"));
    EXPECT_TRUE(fs::exists(s.home / "ro/file"));
    s.expectIntact();
}
