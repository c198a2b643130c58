/*
 * Runs the built script helper's handlers end to end: the three removal handlers, terminate,
 * runScript, execute_bash_script and upgrade. Most tests pass the handler's name and text
 * arguments as arguments and its lists on standard input, then check the answer lines, the exit
 * status and what stays on disk, with Sentinels planted around the targets. The upgrade tests
 * serve a package from a local TLS server. They place a copy of the script helper beside a shell
 * script that takes the privileged helper's place, and they read the program's log, because a
 * caller that has quit cannot be told the outcome. Root-only tests use mounts, a second user or
 * that script; the other tests skip as root.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HelperProcess.h"
#include "PackageFixture.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "Platform/Trash.h"
#include "Platform/UserScriptTask.h"
#include "Platform/Workspace.h"
#include "support/ChildReport.h"
#include "support/FixtureTree.h"
#include "support/FolderChain.h"
#include "support/MainQueue.h"
#include "support/SyscallTrap.h"
#include "support/TestEnvironment.h"
#include "support/TlsTestServer.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using kxptest::HelperRun;
using kxptest::TestEnvironment;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Runs the built kxp-script-helper; input, when present, becomes its standard input.
HelperRun scriptHelper(const std::vector<std::string>& arguments, const std::optional<std::string>& input = std::nullopt) {
    return kxptest::runHelper(kxptest::builtHelper("kxp-script-helper"), arguments, input);
}

std::vector<std::string> lines(const std::string& output) { return kxptest::outputLines(output); }

// Every removal handler, with the text arguments it takes before its lists.
const std::vector<std::vector<std::string>> kRemovalHeads = {
    {"remove_files", "t"}, {"remove_files_via_finder"}, {"remove_files_via_system_events"}};

struct Sentinels {
    fs::path home = TestEnvironment::current().home();
    fs::path outside = TestEnvironment::current().root() / "outside";
    FixtureTree tree{home};

    Sentinels() {
        // Unlike the privileged helper's Sentinels, there is no work/sub/sentinel here.
        tree.file("work/sentinel", "keep").file("sentinel", "keep");
        kxptest::writeFile(outside / "sentinel", "keep");
        kxptest::writeFile(outside / "inner/sentinel", "keep");
    }
    // The awkward names, a folder that links out and a link, all below work/.
    std::vector<std::string> targets() {
        std::vector<std::string> paths;
        for (const auto& name : kxptest::awkwardNames()) {
            tree.file("work/" + name, "gone");
            paths.push_back((home / "work" / name).string());
        }
        // The link inside "dir $(x)" goes with the folder, while the outside folder it points to
        // must stay.
        tree.file("work/dir $(x)/file", "gone").symlink("work/dir $(x)/out", outside.string());
        paths.push_back((home / "work/dir $(x)").string());
        tree.symlink("work/link-to-outside", outside.string());
        paths.push_back((home / "work/link-to-outside").string());
        return paths;
    }
    void expectIntact() const {
        for (const fs::path& p : {home / "work/sentinel", home / "sentinel", outside / "sentinel",
                                  outside / "inner/sentinel"})
            EXPECT_EQ(kxptest::readFile(p), "keep") << p;
        EXPECT_FALSE(fs::exists(home / "pwned"));
        EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    }
};

// A copy of a small program, so its process runs from `path`.
void installProgram(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // The process runs from the copied file, so its executable path lies where the test put it.
    // terminate chooses processes by that path.
    fs::copy_file("/bin/sleep", path);
    // 0755 makes the copy executable for the spawn below.
    fs::permissions(path, static_cast<fs::perms>(0755));
}

// Starts `program` (a copy of sleep); with `desktopFile`, the running-application list knows
// it under that entry.
pid_t startProgram(const fs::path& program, const fs::path& desktopFile = {}) {
    // variable outlives the loop and the spawn, so the pointer taken from it stays valid until
    // posix_spawn has copied the environment.
    std::string variable = "GIO_LAUNCHED_DESKTOP_FILE=" + desktopFile.string();
    std::vector<char*> env;
    // The child inherits the test's whole environment, with the desktop-file variable added only
    // when one is given.
    for (char** e = environ; *e; ++e) env.push_back(*e);
    if (!desktopFile.empty()) env.push_back(variable.data());
    env.push_back(nullptr);
    std::string path = program.string();
    // argv needs mutable char*, hence the local arrays. A sleep of 1000 seconds keeps the child
    // running for the whole test.
    char seconds[] = "1000";
    char* argv[] = {path.data(), seconds, nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, env.data());
    return pid;
}

// Ends a child that should still run. A fatal signal sent to it earlier fixes how it ends at
// once, so SIGKILL showing as the cause proves nothing else was sent.
int signalThatEnds(pid_t pid) {
    kill(pid, SIGKILL);
    // endingSignal reaps the child and reports which signal ended it.
    return kxptest::endingSignal(pid);
}

}  // namespace

TEST(ScriptHelper, RemovalHandlersRemoveExactlyTheNamedItems) {
    // If the title reached a shell, $(touch pwned) would create a file that expectIntact fails on.
    // remove_files_via_finder is left out because it moves items to the trash, which the next test
    // covers.
    const std::vector<std::vector<std::string>> heads = {{"remove_files", "title $(touch pwned)"},
                                                         {"remove_files_via_system_events"}};
    for (const auto& head : heads) {
        SCOPED_TRACE(head.front());
        Sentinels s;
        const auto paths = s.targets();
        HelperRun run = scriptHelper(head, kxptest::listInput(paths));
        EXPECT_EQ(run.status, 0) << run.errorOutput;
        EXPECT_EQ(lines(run.output), std::vector<std::string>(paths.size(), "ok"));
        for (const auto& path : paths)
            EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::not_found) << path;
        s.expectIntact();
    }
}

TEST(ScriptHelper, RemoveFilesViaFinderMovesOnlyTheNamedItemsToTheTrash) {
    Sentinels s;
    const auto paths = s.targets();
    HelperRun run = scriptHelper({"remove_files_via_finder"}, kxptest::listInput(paths));
    EXPECT_EQ(run.status, 0) << run.errorOutput;
    EXPECT_EQ(lines(run.output), std::vector<std::string>(paths.size(), "ok"));
    // The trash's files folder, where trashed items end up under their names.
    const fs::path trash = platform::Layout::trashFiles();
    for (const auto& path : paths) {
        EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::not_found) << path;
        // Each item is gone from work/ and present in the trash under its own name; symlink_status
        // lets a trashed link be seen as itself.
        EXPECT_NE(fs::symlink_status(trash / fs::path(path).filename()).type(), fs::file_type::not_found) << path;
    }
    // The name with a line feed reached the trash whole, with its content.
    EXPECT_EQ(kxptest::readFile(trash / "new\nline"), "gone");
    s.expectIntact();
}

TEST(ScriptHelper, EveryRemovalHandlerAnswersEachPathAndCountsAGoneItemAsRemoved) {
    for (const auto& head : kRemovalHeads) {
        SCOPED_TRACE(head.front());
        Sentinels s;
        s.tree.file("work/a", "gone").file("work/b", "gone");
        // Five paths: a file, a path that never existed, a relative path, a path below a file, and
        // another file. Only the relative one fails. Nothing lies at the second or fourth path, so
        // they count as removed, which gives "1 of 5 items failed".
        const std::vector<std::string> paths = {(s.home / "work/a").string(), (s.home / "work/never-there").string(),
                                                "sentinel", (s.home / "work/a/below-a-file").string(),
                                                (s.home / "work/b").string()};
        HelperRun run = scriptHelper(head, kxptest::listInput(paths));
        EXPECT_EQ(run.status, 1);
        const auto answers = lines(run.output);
        ASSERT_EQ(answers.size(), paths.size()) << run.output;
        EXPECT_THAT(answers, ElementsAre("ok", "ok", StartsWith("failed NSPOSIXErrorDomain 22 not an absolute path"),
                                         "ok", "ok"));
        // The count of failures goes to standard error, apart from the answer lines.
        EXPECT_THAT(run.errorOutput, HasSubstr("1 of 5 items failed"));
        EXPECT_FALSE(fs::exists(s.home / "work/a"));
        EXPECT_FALSE(fs::exists(s.home / "work/b"));
        s.expectIntact();
    }
}

// Its caller's exit stopped waiting for it (a removal on a share whose server went away): the
// answer meets a pipe nobody reads, which neither ends it by a signal nor keeps a removal from
// completing.
TEST(ScriptHelper, ARemovalCompletesWhenItsCallerHasGone) {
    for (const auto& head : kRemovalHeads) {
        SCOPED_TRACE(head.front());
        Sentinels s;
        const auto paths = s.targets();
        // The result is a raw wait status; -1 means none was obtained.
        const int status =
            kxptest::runHelperWithoutAReader(kxptest::builtHelper("kxp-script-helper"), head, kxptest::listInput(paths));
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        for (const auto& path : paths)
            EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::not_found) << path;
        s.expectIntact();
    }
}

TEST(ScriptHelper, MalformedRequestsDoNothing) {
    Sentinels s;
    const std::string a = (s.home / "work/sentinel").string();
    // Malformed in different ways: no list, paths as arguments, remove_files without its title,
    // with an extra text, empty input, empty_trash with an argument, terminate without its list,
    // an unknown handler, and no handler at all.
    std::vector<kxptest::HelperRequest> requests = {
        {{"remove_files_via_system_events"}, std::nullopt},
        {{"remove_files_via_system_events", "1", a}, std::nullopt},
        {{"remove_files"}, kxptest::listInput({a})},
        {{"remove_files", "t", "u"}, kxptest::listInput({a})},
        {{"remove_files_via_finder"}, std::string()},
        {{"empty_trash", "extra"}, std::nullopt},
        {{"terminate"}, std::nullopt},
        {{"no_such_handler"}, kxptest::listInput({a})},
        {{}, std::nullopt},
    };
    // The same malformed list encodings the privileged helper refuses are tried on a removal
    // handler.
    for (const auto& input : kxptest::malformedListInputs(a)) requests.push_back({{"remove_files_via_system_events"}, input});
    for (const auto& request : requests) {
        HelperRun run = scriptHelper(request.arguments, request.input);
        EXPECT_EQ(run.status, 64) << testing::PrintToString(request.arguments) << testing::PrintToString(request.input);
        EXPECT_EQ(run.output, "");
    }
    s.expectIntact();
}

// A list past 64 KiB is written in steps: a caller that goes away between them leaves the input
// cut short, perhaps right after the paths. No handler takes such an input, nor removes anything;
// the same request as the program writes it goes through.
TEST(ScriptHelper, RemovalHandlersRefuseAnInputCutShortAndRemoveNothing) {
    for (const auto& head : kRemovalHeads) {
        SCOPED_TRACE(head.front());
        Sentinels s;
        std::vector<std::string> paths, seen;
        for (const auto& name : kxptest::awkwardNames()) {
            s.tree.file("work/" + name, "listed");
            paths.push_back((s.home / "work" / name).string());
            seen.push_back(kxptest::identityText(paths.back()));
        }
        // Every cut input is refused with status 64 and no answers. ASSERT stops at the first file
        // touched.
        for (const auto& input : kxptest::cutRemovalInputs(paths, seen)) {
            HelperRun run = scriptHelper(head, input);
            EXPECT_EQ(run.status, 64) << "cut to " << input.size() << " bytes";
            EXPECT_EQ(run.output, "");
            EXPECT_THAT(run.errorOutput, HasSubstr("cut short"));
            for (const auto& path : paths) ASSERT_EQ(kxptest::readFile(path), "listed") << path;
        }

        using platform::AppleEventDescriptor;
        // Inserting at numberOfItems() + 1 puts the item after the last one already there.
        const auto append = [](AppleEventDescriptor& list, const AppleEventDescriptor& item) {
            list.insertDescriptor(item, list.numberOfItems() + 1);
        };
        // The direct parameter is built as the program sends it: the handler's text arguments
        // first, then the list of paths, then the list of identities.
        auto direct = AppleEventDescriptor::listDescriptor();
        for (std::size_t i = 1; i < head.size(); ++i) append(direct, AppleEventDescriptor::descriptorWithString(head[i]));
        for (const auto* items : {&paths, &seen}) {
            auto list = AppleEventDescriptor::listDescriptor();
            for (const auto& item : *items) append(list, AppleEventDescriptor::descriptorWithString(item));
            append(direct, list);
        }
        // invocationForEvent turns the event into arguments and standard input, the same way the
        // program prepares a call. This checks the uncut request in exactly the form it is
        // written.
        const auto invocation =
            platform::UserScriptTask::invocationForEvent(platform::subroutineEvent(head.front(), direct));
        ASSERT_TRUE(invocation) << invocation.error().description();
        HelperRun run = scriptHelper(invocation->arguments, invocation->input);
        EXPECT_EQ(run.status, 0) << run.errorOutput;
        EXPECT_EQ(lines(run.output), std::vector<std::string>(paths.size(), "ok"));
        for (const auto& path : paths) EXPECT_FALSE(fs::exists(path)) << path;
        s.expectIntact();
    }
}

TEST(ScriptHelper, UnremovableItemFailsOnItsOwnWhenElevationIsUnavailable) {
    // The fixture is empty when no root-owned folder exists or the test runs as root; the test
    // then skips.
    auto fixture = TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "needs the root-owned fixture and a non-root user";
    // A copy of the helpers in a folder of ours, so the privileged helper is never trusted and
    // pkexec never starts.
    const fs::path contents = TestEnvironment::current().tmp() / "Copy.app/Contents";
    // The copies belong to the test user, so the privileged helper next to them is never trusted
    // and elevation cannot start.
    fs::create_directories(contents / "Helpers");
    for (const char* name : {"kxp-script-helper", "kxp-privileged-helper"})
        fs::copy_file(kxptest::builtHelper(name), contents / "Helpers" / name);
    // Frameworks is linked so the copied helpers sit in the same layout as in the built bundle.
    fs::create_directory_symlink(TestEnvironment::bundleDir() / "KXPelorin.app/Contents/Frameworks",
                                 contents / "Frameworks");
    const fs::path locked = *fixture / "locked/file";
    const fs::path mine = TestEnvironment::current().home() / "mine";
    kxptest::writeFile(mine, "x");
    // The locked file's content is recorded to prove that nothing changed it.
    const std::string before = kxptest::readFile(locked);
    HelperRun run = kxptest::runHelper(contents / "Helpers/kxp-script-helper", {"remove_files", "t"},
                                       kxptest::listInput({locked.string(), mine.string()}));
    EXPECT_EQ(run.status, 1);
    // The locked file fails on its own with the expected error code and the words "elevation
    // unavailable", and the next path, mine, is still removed.
    EXPECT_THAT(lines(run.output), ElementsAre(AllOf(StartsWith("failed NSCocoaErrorDomain 513 "),
                                                     HasSubstr("elevation unavailable")),
                                               "ok"));
    EXPECT_THAT(run.errorOutput, HasSubstr("elevation unavailable"));
    EXPECT_EQ(kxptest::readFile(locked), before);
    EXPECT_FALSE(fs::exists(mine));
}

TEST(ScriptHelper, TerminateEndsExactlyTheProcessesRunningFromTheBundle) {
    // The bundle is left in place, deleted, or moved to the trash before terminate runs. The
    // processes started from it keep running in every case.
    enum class Then { stays, deleted, trashed };
    for (const Then then : {Then::stays, Then::deleted, Then::trashed}) {
        SCOPED_TRACE(static_cast<int>(then));
        const fs::path applications = TestEnvironment::current().home() / "Applications";
        const fs::path bundle = applications / "Foo.app";
        installProgram(bundle / "Contents/MacOS/Foo");
        // The path of Foo.app2 starts with the bundle's path as text, so this process tells
        // whether only the bundle's own folder is matched.
        installProgram(applications / "Foo.app2/Contents/MacOS/Foo");
        // Named like the bundle, with a desktop entry of that name, but running from elsewhere.
        const fs::path elsewhere = TestEnvironment::current().root() / "elsewhere/Foo";
        installProgram(elsewhere);
        const fs::path entry = platform::Layout::xdgDataHome() / "applications/foo.desktop";
        // The desktop entry has the bundle's name, but its program runs from elsewhere. Only the
        // path it runs from counts, not the name.
        kxptest::writeFile(entry, "[Desktop Entry]\nType=Application\nName=Foo\nExec=" + elsewhere.string() + "\n");

        const pid_t inside = startProgram(bundle / "Contents/MacOS/Foo");
        const pid_t sibling = startProgram(applications / "Foo.app2/Contents/MacOS/Foo");
        const pid_t named = startProgram(elsewhere, entry);
        ASSERT_GT(inside, 0);
        ASSERT_GT(sibling, 0);
        ASSERT_GT(named, 0);
        if (then == Then::deleted) fs::remove_all(bundle);
        if (then == Then::trashed) {
            ASSERT_TRUE(platform::Trash::trash(bundle));
        }

        // The bundle path is given with a trailing slash and is still taken as the bundle.
        HelperRun run = scriptHelper({"terminate"}, kxptest::listInput({bundle.string() + "/"}));
        EXPECT_EQ(run.status, 0) << run.errorOutput;
        // Only the process inside the bundle got SIGTERM. The other two still run, so the SIGKILL
        // sent now is what ends them.
        EXPECT_EQ(kxptest::endingSignal(inside), SIGTERM);
        EXPECT_EQ(signalThatEnds(sibling), SIGKILL) << "Foo.app2 is another bundle";
        EXPECT_EQ(signalThatEnds(named), SIGKILL) << "matched by name";
        // Everything is removed each round, because copy_file fails on a file that already exists
        // when installProgram runs again.
        fs::remove_all(TestEnvironment::current().root() / "elsewhere");
        fs::remove_all(applications);
        platform::Trash::empty();
    }
}

TEST(ScriptHelper, TerminateLeavesPathsThatAreNoBundleAlone) {
    const fs::path program = TestEnvironment::current().home() / "tools/Foo";
    installProgram(program);
    const pid_t pid = startProgram(program);
    ASSERT_GT(pid, 0);
    // A plain folder and a relative path are both skipped with a note on standard error, yet the
    // run still ends with status 0.
    HelperRun run = scriptHelper({"terminate"}, kxptest::listInput({program.parent_path().string(), "tools/Foo.app"}));
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.errorOutput, HasSubstr("not an application bundle"));
    EXPECT_EQ(signalThatEnds(pid), SIGKILL);
}

TEST(ScriptHelper, RunScriptRunsTheNamedScriptOfThatProgramAsTheUser) {
    const fs::path folder = platform::Layout::scriptsFolder("com.orb.solvane.web");
    const fs::path marker = TestEnvironment::current().tmp() / "ran";
    // The script writes the effective user id it ran with, so the marker proves it did not run as
    // another user.
    kxptest::writeFile(folder / "job.sh", "#!/bin/sh\nid -u > '" + marker.string() + "'\n");
    fs::permissions(folder / "job.sh", static_cast<fs::perms>(0755));

    // The name may come without the ".sh" of the written file.
    HelperRun run = scriptHelper({"runScript", "com.orb.solvane.web", "job", "prompt"});
    EXPECT_EQ(run.status, 0) << run.errorOutput;
    EXPECT_EQ(kxptest::readFile(marker), std::to_string(geteuid()) + "\n");

    fs::remove(marker);
    // Each name tries to reach past the program's scripts folder: through "..", as the folder
    // "..", or as an absolute path. Each ends with status 1 and runs nothing, so the marker stays
    // absent.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"runScript", "com.orb.solvane.web", "../com.orb.solvane.web/job.sh"},
             {"runScript", "..", "job.sh"},
             {"runScript", "com.orb.solvane.web", "/bin/true"}}) {
        run = scriptHelper(bad);
        EXPECT_EQ(run.status, 1) << testing::PrintToString(bad);
    }
    EXPECT_FALSE(fs::exists(marker));
}

TEST(ScriptHelper, ExecuteBashScriptRunsTheFileWithoutElevation) {
    // The space in the file name shows the path is not split into words.
    const fs::path script = TestEnvironment::current().tmp() / "run me.sh";
    const fs::path marker = TestEnvironment::current().tmp() / "ran";
    kxptest::writeFile(script, "#!/bin/sh\nid -u > '" + marker.string() + "'\nexit 4\n");
    fs::permissions(script, static_cast<fs::perms>(0755));
    HelperRun run = scriptHelper({"execute_bash_script", script.string(), "message"});
    // The script's own exit status, 4, becomes the helper's status.
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(kxptest::readFile(marker), std::to_string(geteuid()) + "\n");
    // A relative script path is refused with status 1.
    EXPECT_EQ(scriptHelper({"execute_bash_script", "run me.sh", "message"}).status, 1);
}

namespace {

// A well-formed 32-digit hexadecimal digest for tests that never reach the point where it is
// checked against a download.
const std::string kSomeMd5 = "0123456789abcdef0123456789abcdef";

HelperRun upgrade(const std::string& url, const std::string& name = "p.pkg", const std::string& md5 = kSomeMd5) {
    // The arguments are address, file name, digest and title. The empty list on standard input
    // names no program to quit.
    return scriptHelper({"upgrade", url, name, md5, "title"}, kxptest::listInput({}));
}

}  // namespace

TEST(ScriptHelper, UpgradeRefusesAPackageWithoutADigestOrAnHttpsAddress) {
    // Both the empty digest and this fixed digest are refused as "no digest".
    for (const char* md5 : {"", "d41d8cd98f00b204e9800998ecf8427e"}) {
        HelperRun run = upgrade("https://127.0.0.1:9/p.pkg", "p.pkg", md5);
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.errorOutput, HasSubstr("no digest"));
    }
    // A file name with a folder part is refused before any download.
    HelperRun run = upgrade("https://127.0.0.1:9/p.pkg", "../p.pkg");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.errorOutput, HasSubstr("not a package file name"));

    // false makes a server without TLS, so its url() is not an HTTPS address.
    kxptest::TlsTestServer plain(false);
    plain.onGet("/p.pkg", kxptest::TlsTestServer::bytes(10));
    plain.start();
    // A plain HTTP address, an FTP address and a text that starts with a dash are all refused as
    // not HTTPS.
    for (const std::string& url : {plain.url("/p.pkg"), std::string("ftp://127.0.0.1/p.pkg"), std::string("-K/etc/passwd")}) {
        run = upgrade(url);
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.errorOutput, HasSubstr("not an HTTPS download address")) << url;
    }
    // The refusal comes before any connection: the plain server saw no request.
    EXPECT_TRUE(plain.requests().empty());
}

TEST(ScriptHelper, UpgradeFollowsNoRedirectToAnotherScheme) {
    kxptest::TlsTestServer plain(false);
    plain.onGet("/p.pkg", kxptest::TlsTestServer::bytes(10));
    plain.start();
    kxptest::TlsTestServer server;
    // The TLS server answers with a redirect to the plain HTTP server.
    server.onGet("/p.pkg", [&plain](const kxptest::TlsTestServer::Request&) {
        kxptest::TlsTestServer::Reply reply(302, "");
        reply.headers["Location"] = plain.url("/p.pkg");
        return reply;
    });
    server.start();
    // The helper is told to trust the test certificate, so a failure can only come from the
    // redirect.
    server.trustCertificate();
    HelperRun run = upgrade(server.url("/p.pkg"));
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.errorOutput, HasSubstr("cannot download"));
    // The HTTPS server got one request and the plain one none: the redirect was not followed.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(plain.requests().empty());
}

TEST(ScriptHelper, UpgradeGivesUpOnAServerThatNeverAnswers) {
    // Shortened limits from the caller's environment; the defaults are half a minute and more.
    setenv("KXP_DOWNLOAD_CONNECT_TIMEOUT", "1", 1);
    setenv("KXP_DOWNLOAD_STALL_TIME", "1", 1);

    // Accepts the connection (the kernel does) but never says a word, not even TLS.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back below.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    HelperRun run = upgrade("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/p.pkg");
    // The listener is closed only after the run, so the connection stays open with no answer
    // during the whole download attempt.
    close(listener);
    EXPECT_EQ(run.status, 1) << "status -2: the download hung";
    EXPECT_THAT(run.errorOutput, HasSubstr("cannot download"));

    // Completes TLS, reads the request, and never replies.
    kxptest::TlsTestServer server;
    server.setMode(kxptest::TlsTestServer::Mode::neverAnswer);
    server.start();
    server.trustCertificate();
    run = upgrade(server.url("/p.pkg"));
    EXPECT_EQ(run.status, 1) << "status -2: the download hung";
    EXPECT_THAT(run.errorOutput, HasSubstr("cannot download"));
    // The request reached the server, so this time the stall limit, not the connect limit, ended
    // the download.
    EXPECT_EQ(server.requests().size(), 1u) << "the request reached the server";
    server.stop();
}

using kxptest::identityText;

TEST(ScriptHelper, ARemovalRefusedForALinkOnTheWayIsNeverReportedAsRemoved) {
    for (const auto& head : kRemovalHeads) {
        SCOPED_TRACE(head.front());
        Sentinels s;
        // Nothing lies at either path when links are followed; without following them, a link is on the way.
        const std::string folder = "work/" + head.front();
        s.tree.symlink(folder + "/dangling", (s.outside / "nowhere").string()).symlink(folder + "/out", s.outside.string());
        // Followed through their links, neither path exists. Only refusing the link on the way
        // keeps such a path from being answered "ok", as never-there was above.
        const std::vector<std::string> paths = {(s.home / folder / "dangling/photo.jpg").string(),
                                                (s.home / folder / "out/missing.jpg").string()};
        HelperRun run = scriptHelper(head, kxptest::listInput(paths));
        EXPECT_EQ(run.status, 1) << run.errorOutput;
        EXPECT_THAT(lines(run.output), ElementsAre(HasSubstr("a folder in the path is a symbolic link"),
                                                   HasSubstr("a folder in the path is a symbolic link")));
        EXPECT_THAT(run.errorOutput, HasSubstr("2 of 2 items failed"));
        // The dangling link itself is left in place.
        EXPECT_TRUE(fs::is_symlink(s.home / folder / "dangling"));
        s.expectIntact();
    }
}

TEST(ScriptHelper, RemoveFilesTakesOnlyWhatTheScanSaw) {
    Sentinels s;
    s.tree.file("Downloads/debian.iso", "listed").file("Downloads/kept.iso", "listed").file("Downloads/plain", "x");
    s.tree.file("Downloads/was-a-file", "listed");
    // The identities are taken before the swaps, as the scan saw the files.
    const std::string swappedSeen = identityText(s.home / "Downloads/debian.iso");
    const std::string keptSeen = identityText(s.home / "Downloads/kept.iso");
    const std::string folderSeen = identityText(s.home / "Downloads/was-a-file");
    // After the scan: the same name downloaded again, and a folder where a file was listed.
    kxptest::swapForFile(s.home / "Downloads/debian.iso", "the newer download");
    kxptest::swapForFolder(s.home / "Downloads/was-a-file");

    const std::vector<std::string> paths = {(s.home / "Downloads/debian.iso").string(),
                                            (s.home / "Downloads/kept.iso").string(),
                                            (s.home / "Downloads/was-a-file").string(),
                                            (s.home / "Downloads/plain").string()};
    // plain has an empty identity, so it is removed without an identity check. The four answers
    // are: changed, ok, changed, ok.
    HelperRun run = scriptHelper({"remove_files", "t"},
                                 kxptest::listInput(paths, {swappedSeen, keptSeen, folderSeen, ""}));
    EXPECT_EQ(run.status, 1) << run.errorOutput;
    EXPECT_THAT(lines(run.output), ElementsAre(HasSubstr("changed since the scan"), "ok",
                                               HasSubstr("changed since the scan"), "ok"));
    EXPECT_EQ(kxptest::readFile(s.home / "Downloads/debian.iso"), "the newer download");
    EXPECT_EQ(kxptest::readFile(s.home / "Downloads/was-a-file/inside"), "keep");
    EXPECT_FALSE(fs::exists(s.home / "Downloads/kept.iso"));
    EXPECT_FALSE(fs::exists(s.home / "Downloads/plain"));
    s.expectIntact();

    // Identities that do not fit the paths are a malformed request: nothing is done.
    s.tree.file("Downloads/again", "x");
    // "1 2" as the identity of one path, and two identities for one path: both are malformed,
    // status 64.
    for (const std::vector<std::string>& identities : {std::vector<std::string>{"1 2"}, {"", ""}}) {
        HelperRun bad = scriptHelper({"remove_files", "t"},
                                     kxptest::listInput({(s.home / "Downloads/again").string()}, identities));
        EXPECT_EQ(bad.status, 64) << bad.errorOutput;
        EXPECT_TRUE(fs::exists(s.home / "Downloads/again"));
    }
}

TEST(ScriptHelper, RemoveFilesNeverFollowsAFolderSwappedForALink) {
    Sentinels s;
    // A folder of another user in a shared tree the user scanned; swapped for a link into the home.
    FixtureTree shared(TestEnvironment::current().systemRoot() / "srv/share");
    shared.file("theirs/sentinel", "theirs").file("theirs/work/sentinel", "theirs");
    // theirs/work's identity is taken before the swap, so it is a real identity of the folder that
    // was listed.
    const std::string seen = identityText(shared.path("theirs/work"));
    fs::remove_all(shared.path("theirs"));
    // theirs now leads into the home, so theirs/work reaches home/work and theirs/sentinel reaches
    // the home's sentinel.
    shared.symlink("theirs", s.home.string());
    const std::vector<std::string> paths = {shared.path("theirs/work").string(),
                                            shared.path("theirs/sentinel").string()};
    // The link in the path is refused both with the scan's identities and without any.
    for (const auto& input : {kxptest::listInput(paths, {seen, ""}), kxptest::listInput(paths)}) {
        HelperRun run = scriptHelper({"remove_files", "t"}, input);
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(lines(run.output), ElementsAre(HasSubstr("a folder in the path is a symbolic link"),
                                                   HasSubstr("a folder in the path is a symbolic link")));
    }
    // The trash handler refuses the same link on the way.
    HelperRun trash = scriptHelper({"remove_files_via_finder"}, kxptest::listInput({shared.path("theirs/work").string()}));
    EXPECT_THAT(lines(trash.output), ElementsAre(HasSubstr("a folder in the path is a symbolic link")));
    s.expectIntact();
}

TEST(ScriptHelper, RemoveFilesTakesATrashEntryWithItsInformation) {
    const fs::path file = TestEnvironment::current().home() / "old.txt";
    kxptest::writeFile(file, "x");
    auto entry = platform::Trash::trash(file);
    ASSERT_TRUE(entry) << entry.error().description();
    // The information file sits in the info folder beside the trash's files folder, named after
    // the entry with ".trashinfo" added.
    const fs::path info = entry->parent_path().parent_path() / "info" / (entry->filename().string() + ".trashinfo");
    ASSERT_TRUE(fs::exists(info));
    HelperRun run = scriptHelper({"remove_files", "t"}, kxptest::listInput({entry->string()}));
    EXPECT_EQ(run.status, 0) << run.errorOutput;
    EXPECT_FALSE(fs::exists(*entry));
    // Removing an entry also removes its information file.
    EXPECT_FALSE(fs::exists(info));
}

// Held at the very call that would take the entry's information file away, the test puts another
// program's information file for a new entry of that name in its place: that one stays.
TEST(ScriptHelper, RemoveFilesLeavesAnInformationFileWrittenAnewForTheSameName) {
    const fs::path file = TestEnvironment::current().home() / "old.txt";
    kxptest::writeFile(file, "x");
    auto entry = platform::Trash::trash(file);
    ASSERT_TRUE(entry) << entry.error().description();
    const fs::path info = platform::Trash::informationFile(entry->filename().string());
    ASSERT_TRUE(fs::exists(info));
    const std::string theirs = "[Trash Info]\nPath=/theirs/old.txt\n";
    // The trap holds the helper at a call on a path with the information file's name and runs this
    // callback at each stop. Only the first stop (0) swaps the file.
    kxptest::SyscallTrap trap(info.filename().string(), [&](int stop) {
        if (stop > 0) return;
        kxptest::writeFile(info.parent_path() / "theirs", theirs);
        // rename puts the new information file in place under the same name in one step.
        fs::rename(info.parent_path() / "theirs", info);
    });
    std::string output;
    const int status = trap.runProgram(kxptest::builtHelper("kxp-script-helper"), {"remove_files_via_system_events"},
                                       kxptest::listInput({entry->string()}), output);
    EXPECT_EQ(status, 0);
    EXPECT_THAT(lines(output), ElementsAre("ok"));
    // At least one stop shows the helper really reached that call.
    EXPECT_GE(trap.stops(), 1);
    EXPECT_FALSE(fs::exists(*entry));
    // The information file written in the meantime stays with its own content.
    EXPECT_EQ(kxptest::readFile(info), theirs);
}

// A folder nested past the removal's depth limit: all but its deep branch goes, and the answer says
// so in a line that stays short however deep the branch lies.
TEST(ScriptHelper, AFolderNestedTooDeeplyIsAnsweredPartlyRemovedInAShortLine) {
    using platform::removal::kFolderDepthLimit;
    using platform::removal::kReasonPathLimit;
    // The walk needs about as many open descriptors as the folder depth, so room for
    // kFolderDepthLimit plus 256 is asked for first.
    kxptest::DescriptorRoom room(kFolderDepthLimit + 256);
    if (!room.ok()) GTEST_SKIP() << "the open-file limit is below the depth limit: the walk runs out of descriptors first";
    const fs::path item = TestEnvironment::current().home() / "deep/item";
    // The chain is one level deeper than the limit, so exactly its deepest branch stays.
    ASSERT_TRUE(kxptest::FolderChain::make(item, kFolderDepthLimit + 1));
    FixtureTree(item).file("a.txt", "x").file("sub/b.txt", "x");

    HelperRun run = scriptHelper({"remove_files_via_system_events"}, kxptest::listInput({item.string()}));
    EXPECT_EQ(run.status, 1);
    const auto answers = lines(run.output);
    ASSERT_EQ(answers.size(), 1u) << run.output.substr(0, 300);
    EXPECT_THAT(answers.front(), HasSubstr("it was partly removed: folders nested deeper than 2048 levels stay"));
    // The answer stays within twice kReasonPathLimit and standard error within three times it,
    // however long the deep path is.
    EXPECT_LE(answers.front().size(), 2 * kReasonPathLimit);
    EXPECT_LE(run.errorOutput.size(), 3 * kReasonPathLimit);
    EXPECT_FALSE(fs::exists(item / "a.txt"));
    EXPECT_FALSE(fs::exists(item / "sub"));
    // d, the top of the chain, stays because a branch below it is too deep to reach.
    EXPECT_TRUE(fs::exists(item / "d"));
    kxptest::FolderChain::remove(item);
}

namespace {

// Runs `work` in a child process as uid and gid 65534: another local user.
bool asOtherUser(const std::function<void()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        // The order matters: the supplementary groups and the group id must change while the
        // process still has root's user id, because it cannot change them afterwards. Any failure
        // exits with 2.
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(2);
        work();
        _exit(0);
    }
    int status = 0;
    // Success means the child ran work and exited with 0.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(ScriptHelperAsRoot, AnotherUsersFolderSwappedForALinkLeadsNowhere) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root to act as another user: runs in the root pass";
    Sentinels s;
    const fs::path share = TestEnvironment::current().systemRoot() / "srv/share";
    FixtureTree shared(share);
    shared.file("theirs/work/sentinel", "theirs").file("theirs/sentinel", "theirs");
    // The other user must be able to pass through these folders. 01777 on the share lets anyone
    // create entries there, while the sticky bit lets each user remove only their own.
    for (const fs::path& folder : {TestEnvironment::current().root(), TestEnvironment::current().systemRoot()})
        fs::permissions(folder, static_cast<fs::perms>(0755));
    fs::permissions(share.parent_path(), static_cast<fs::perms>(0755));
    fs::permissions(share, static_cast<fs::perms>(01777));
    // lchown changes the owners of the entries themselves, not of link targets, so the other user
    // owns theirs and may delete it.
    for (const auto& entry : fs::recursive_directory_iterator(share / "theirs"))
        ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(lchown((share / "theirs").c_str(), 65534, 65534), 0);
    const std::string seen = identityText(share / "theirs/work");

    // The user scanned the share; now the other user swaps the folder for a link into the home.
    const std::string home = s.home.string();
    ASSERT_TRUE(asOtherUser([&] {
        fs::remove_all(share / "theirs");
        fs::create_directory_symlink(home, share / "theirs");
    }));
    ASSERT_TRUE(fs::is_symlink(share / "theirs"));

    // The first path carries the identity the scan saw, the second none. Both are refused for the
    // link on the way.
    HelperRun run = scriptHelper({"remove_files", "t"},
                                 kxptest::listInput({(share / "theirs/work").string(), (share / "theirs/sentinel").string()},
                                                    {seen, ""}));
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(lines(run.output), ElementsAre(HasSubstr("a folder in the path is a symbolic link"),
                                               HasSubstr("a folder in the path is a symbolic link")));
    s.expectIntact();
}

namespace {

// A copy of the bundle's script helper and Info.plist in a folder of the test, with a stand-in
// script for the privileged helper: as root it runs; as anyone else the copy is never trusted
// and the install is refused ("elevation unavailable").
fs::path scriptHelperBeside(const std::string& privilegedHelper) {
    // The built bundle's Contents folder is where Info.plist and Frameworks are taken from.
    const fs::path built = TestEnvironment::bundleDir() / "KXPelorin.app/Contents";
    const fs::path contents = TestEnvironment::current().tmp() / "copy/KXPelorin.app/Contents";
    fs::create_directories(contents / "Helpers");
    fs::copy_file(built / "Info.plist", contents / "Info.plist");
    fs::copy_file(kxptest::builtHelper("kxp-script-helper"), contents / "Helpers/kxp-script-helper");
    // The privileged helper beside the copy is the given script text, made executable just below.
    kxptest::writeFile(contents / "Helpers/kxp-privileged-helper", privilegedHelper);
    fs::permissions(contents / "Helpers/kxp-privileged-helper", static_cast<fs::perms>(0755));
    fs::create_directory_symlink(built / "Frameworks", contents / "Frameworks");
    return contents / "Helpers/kxp-script-helper";
}

// The program's main log, where its logger writes it: below the test's XDG state folder.
std::string programLogText() {
    return kxptest::readFile(platform::Layout::xdgStateHome() / "com.orb.solvane.web/KXPelorin.log");
}

// The upgrade handler of `helper` for `package`, served over TLS, with no program to quit. Its
// error output is a pipe that the test, its caller, closes when the download is asked for: the
// caller has gone before the install, as when the upgrade quits the program that started it.
// The exit status, or -1 when it did not end (a stuck test only).
int upgradeWhoseCallerGoes(const fs::path& helper, const std::string& package) {
    // The helper's standard error goes into this pipe. The test keeps the read end open until the
    // download is asked for.
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return -1;
    // The server's handler runs on another thread. exchange(-1) makes sure the read end is closed
    // only once, whether by the handler or at the end.
    std::atomic<int> callersEnd{err[0]};
    kxptest::TlsTestServer server;
    server.onGet("/p.pkg", [&](const kxptest::TlsTestServer::Request&) {
        // Closing the read end at the download request leaves the helper writing its later
        // messages into a pipe nobody reads.
        if (const int fd = callersEnd.exchange(-1); fd >= 0) close(fd);
        return kxptest::TlsTestServer::Reply{200, package};
    });
    server.start();
    server.trustCertificate();
    // Standard input is a file with an empty program list, so the upgrade asks no program to quit.
    const fs::path input = TestEnvironment::current().root() / "upgrade-input";
    kxptest::writeFile(input, kxptest::listInput({}));

    std::vector<std::string> arguments{helper.string(), "upgrade", server.url("/p.pkg"), "p.pkg",
                                       kxptest::md5Of(package), "title"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Standard error goes to the pipe's write end, and standard output is discarded.
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // After the spawn only the child holds the write end.
    close(err[1]);
    int status = -1;
    if (spawned == 0) {
        // The wait is up to 120 seconds; a helper still running then is killed, and the status
        // stays -1.
        if (const auto ended = kxptest::awaitEnd(child, std::chrono::seconds(120)); !ended) {
            ADD_FAILURE() << ended.message();
            kill(child, SIGKILL);
        }
        int wait = 0;
        // Only a normal exit gives a status; a signal leaves -1.
        if (waitpid(child, &wait, 0) == child && WIFEXITED(wait)) status = WEXITSTATUS(wait);
    }
    server.stop();
    // If the read end is still open, the server never got the download request.
    if (const int fd = callersEnd.exchange(-1); fd >= 0) {
        ADD_FAILURE() << "the download was never asked for";
        close(fd);
    }
    return status;
}

// A line of the program's log as its logger writes it, from the script helper's upgrade.
std::string logLineRegex(const char* level, const std::string& message) {
    // The pattern covers the date, a time with hundredths of a second, one field with no spaces,
    // the level, the handler tag with a line number, and the message. message is itself a pattern,
    // so callers escape their dots and brackets.
    return "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{2} [^ ]*" + std::string(level) +
           " kxp-script-helper\\.upgrade:[0-9]+ - " + message + "$";
}

std::vector<fs::path> upgradeFoldersIn(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    // The error_code form makes a missing or unreadable folder give an empty list instead of
    // throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("kxp-upgrade-", 0) == 0) found.push_back(it->path());
    return found;
}

}  // namespace

// The upgrade quits the program that started it and installs afterwards: a refused install then
// has no one to tell but the program's own log, where the program finds it at its next start.
TEST(ScriptHelper, AnInstallRefusedAfterTheCallerHasGoneIsInTheProgramsLog) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "as root the stand-in privileged helper would be trusted";
    // The script would answer ok, but as a non-root user the copy is not trusted, so the install
    // is refused before it runs.
    const fs::path helper = scriptHelperBeside("#!/bin/sh\necho ok\n");
    EXPECT_EQ(upgradeWhoseCallerGoes(helper, "the package"), 1);
    const auto logged = lines(programLogText());
    EXPECT_THAT(logged, testing::Contains(testing::ContainsRegex(
                            logLineRegex("ERROR", "upgrade result:nil error:elevation unavailable"))));
    // Why, as the install said it.
    EXPECT_THAT(logged, testing::Contains(testing::ContainsRegex(
                            logLineRegex("INFO", "upgrade install: .*elevation unavailable: .*not owned by root.*"))));
    // Once the outcome is in the log, no upgrade folder is left behind.
    EXPECT_THAT(upgradeFoldersIn(TestEnvironment::current().tmp()), testing::IsEmpty());
}

// As root the stand-in privileged helper runs: what it says and how it ends reach the log.
TEST(ScriptHelperAsRoot, AFailedInstallAfterTheCallerHasGoneLeavesItsMessagesAndFailureInTheProgramsLog) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "only root runs a stand-in privileged helper";
    const struct {
        const char* name;
        std::string privilegedHelper;
        std::vector<std::string> expected;
    } cases[] = {
        {"the package tool refuses the package",
         "#!/bin/sh\n[ \"$1\" = install-package ] || exit 64\n"
         "echo \"dpkg: error processing archive $2 (--install):\" >&2\n"
         "echo ' package architecture (arm64) does not match system (amd64)' >&2\n"
         "echo 'dpkg failed with status 1'\n",
         {logLineRegex("INFO", "upgrade install: dpkg: error processing archive .*/p\\.pkg \\(--install\\):"),
          logLineRegex("INFO", "upgrade install:  package architecture \\(arm64\\) does not match system \\(amd64\\)"),
          logLineRegex("ERROR", "upgrade result:nil error:p\\.pkg: dpkg failed with status 1")}},
        {"the password prompt is dismissed",
         "#!/bin/sh\necho 'Error executing command as another user: Request dismissed' >&2\nexit 126\n",
         {logLineRegex("INFO", "upgrade install: Error executing command as another user: Request dismissed"),
          logLineRegex("ERROR", "upgrade result:nil error:the privileged helper gave no answer \\(status 126\\)")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh copy, because copy_file fails where the earlier copy still
        // exists.
        fs::remove_all(TestEnvironment::current().tmp() / "copy");
        const fs::path helper = scriptHelperBeside(c.privilegedHelper);
        EXPECT_EQ(upgradeWhoseCallerGoes(helper, "the package"), 1);
        const auto logged = lines(programLogText());
        for (const auto& line : c.expected) EXPECT_THAT(logged, testing::Contains(testing::ContainsRegex(line)));
        EXPECT_THAT(upgradeFoldersIn(TestEnvironment::current().tmp()), testing::IsEmpty());
    }
}

// Where the install's messages cannot be kept they go to /dev/null, never to the pipe of a caller
// that has gone: the package tool would die of SIGPIPE half-way.
TEST(ScriptHelperAsRoot, AnInstallWhoseMessagesCannotBeKeptNeverWritesToTheGoneCaller) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "only root runs a stand-in privileged helper and mounts";
    // Room for its root folder, the upgrade's folder and the download: none for the messages' file.
    const fs::path small = TestEnvironment::current().root() / "small-tmp";
    fs::create_directories(small);
    // nr_inodes=3 leaves room for the tmpfs root, the upgrade's folder and the download, but not
    // for the messages file.
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "mode=0755,nr_inodes=3"), 0) << std::strerror(errno);
    // The deleter detaches the mount however the test ends, also after a failed ASSERT.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> mounted(
        &small, [](const fs::path* path) { ::umount2(path->c_str(), MNT_DETACH); });
    // TMPDIR sends the helper's upgrade folder to the small tmpfs.
    setenv("TMPDIR", small.c_str(), 1);
    const fs::path finished = TestEnvironment::current().root() / "finished";
    const fs::path helper = scriptHelperBeside(
        "#!/bin/sh\n[ \"$1\" = install-package ] || exit 64\n"
        "i=0\nwhile [ $i -lt 200 ]; do echo \"Unpacking part $i of the package\" >&2; i=$((i+1)); done\n"
        "touch '" + finished.string() + "'\necho ok\n");
    const int status = upgradeWhoseCallerGoes(helper, "the package");
    // TMPDIR is restored at once, before any expectation, for the tests that follow.
    setenv("TMPDIR", TestEnvironment::current().tmp().c_str(), 1);
    EXPECT_TRUE(fs::exists(finished)) << "the install died writing its messages";
    // Status 0: the script answered ok, so the install counts as done.
    EXPECT_EQ(status, 0);
    const auto logged = lines(programLogText());
    EXPECT_THAT(logged, testing::Contains(testing::ContainsRegex(logLineRegex(
                            "INFO", "upgrade install: the install's messages go to /dev/null: cannot create "
                                    ".*/install-messages: No space left on device"))));
    EXPECT_THAT(logged, testing::Contains(testing::ContainsRegex(logLineRegex("INFO", "upgrade result:nil error:nil"))));
    EXPECT_THAT(upgradeFoldersIn(small), testing::IsEmpty());
}

namespace {

// The upgrade of `helper` as the update starts it, of a package served on 127.0.0.1, naming
// `programs` to quit.
HelperRun upgradeOfAServedPackage(const fs::path& helper, const std::vector<std::string>& programs) {
    const std::string package = "the package";
    kxptest::TlsTestServer server;
    server.onGet("/p.pkg", [&](const kxptest::TlsTestServer::Request&) {
        return kxptest::TlsTestServer::Reply{200, package};
    });
    server.start();
    server.trustCertificate();
    // runHelper waits for the upgrade to end and collects all of its standard error.
    return kxptest::runHelper(helper, {"upgrade", server.url("/p.pkg"), "p.pkg", kxptest::md5Of(package), "title"},
                              kxptest::listInput(programs));
}

// The test is the program: it owns the program's name on the bus, starts the upgrade of `helper`
// as the update does, naming itself among the programs to quit, and reads its error output to the
// end; the install's failure comes back at once. The program would then drop what it read as it quits.
HelperRun upgradeThatQuitsTheReadingCaller(const fs::path& helper) {
    // The quit handler captures the shared count by value, so the count stays valid even if the
    // handler is called after this function returns.
    const auto quits = std::make_shared<int>(0);  // the handler may outlive this call
    // Registering under the program's bus name lets the upgrade find this test among the programs
    // to quit.
    EXPECT_TRUE(platform::Workspace::registerApplication("com.orb.solvane.web", {}, [quits] { ++*quits; }));
    HelperRun run = upgradeOfAServedPackage(helper, {"com.orb.solvane.web"});
    // The quit request is handled on the main queue, so the queue is run until the handler has
    // counted it.
    EXPECT_TRUE(kxptest::MainQueue::runUntil([&quits] { return *quits > 0; })) << "the program was never asked to quit";
    return run;
}

// The helper's messages and failure are in the program's log all the same, and the caller was told too.
void expectAFastFailureAfterTheQuitInTheProgramsLog(const fs::path& helper, const std::string& failure,
                                                    const std::vector<std::string>& expected) {
    HelperRun run = upgradeThatQuitsTheReadingCaller(helper);
    EXPECT_EQ(run.status, 1);
    // The failure is the last line the caller reads on standard error.
    EXPECT_THAT(run.errorOutput, testing::EndsWith(failure + "\n"));
    const auto logged = lines(programLogText());
    for (const auto& line : expected) EXPECT_THAT(logged, testing::Contains(testing::ContainsRegex(line)));
    EXPECT_THAT(upgradeFoldersIn(TestEnvironment::current().tmp()), testing::IsEmpty());
}

}  // namespace

TEST(ScriptHelper, AnInstallRefusedBeforeTheProgramAskedToQuitHasEndedIsInItsLog) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "as root the stand-in privileged helper would be trusted";
    expectAFastFailureAfterTheQuitInTheProgramsLog(
        scriptHelperBeside("#!/bin/sh\necho ok\n"), "elevation unavailable",
        {logLineRegex("INFO", "upgrade install: .*elevation unavailable: .*not owned by root.*"),
         logLineRegex("ERROR", "upgrade result:nil error:elevation unavailable")});
}

TEST(ScriptHelperAsRoot, AnInstallRefusedBeforeTheProgramAskedToQuitHasEndedIsInItsLog) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "only root runs a stand-in privileged helper";
    const struct {
        const char* name;
        std::string privilegedHelper;
        std::string failure;
        std::vector<std::string> expected;
    } cases[] = {
        {"polkit refuses without a prompt",
         "#!/bin/sh\necho 'Error executing command as another user: Not authorized' >&2\nexit 127\n",
         "the privileged helper gave no answer (status 127)",
         {logLineRegex("INFO", "upgrade install: Error executing command as another user: Not authorized"),
          logLineRegex("ERROR", "upgrade result:nil error:the privileged helper gave no answer \\(status 127\\)")}},
        {"an older package is refused",
         "#!/bin/sh\n[ \"$1\" = install-package ] || exit 64\n"
         "echo 'dpkg-deb: reading the package' >&2\necho 'refused: the package cannot be installed'\n",
         "p.pkg: refused: the package cannot be installed",
         {logLineRegex("INFO", "upgrade install: dpkg-deb: reading the package"),
          logLineRegex("ERROR", "upgrade result:nil error:p\\.pkg: refused: the package cannot be installed")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(TestEnvironment::current().tmp() / "copy");
        expectAFastFailureAfterTheQuitInTheProgramsLog(scriptHelperBeside(c.privilegedHelper), c.failure, c.expected);
    }
}

// Told to a caller that quits, the outcome counts as kept only once it is in the log: while the log
// cannot be written, the upgrade's folder keeps the messages and the failure.
TEST(ScriptHelper, AFastFailureThatCannotReachTheLogKeepsItsMessages) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "as root the stand-in privileged helper would be trusted";
    const fs::path log = platform::Layout::xdgStateHome() / "com.orb.solvane.web/KXPelorin.log";
    fs::create_directories(log.parent_path());
    // The log path is a link, which the logger refuses, so nothing can be written to the log.
    fs::create_symlink(TestEnvironment::current().root() / "elsewhere.log", log);  // the log refuses a link
    HelperRun run = upgradeThatQuitsTheReadingCaller(scriptHelperBeside("#!/bin/sh\necho ok\n"));
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.errorOutput, testing::EndsWith("elevation unavailable\n"));
    const auto folders = upgradeFoldersIn(TestEnvironment::current().tmp());
    // Exactly one upgrade folder remains, holding what the log could not take.
    ASSERT_EQ(folders.size(), 1u) << "the messages were dropped";
    const std::string kept = kxptest::readFile(folders.front() / "install-messages");
    EXPECT_THAT(kept, HasSubstr("not owned by root"));
    // The kept messages end with the failure line itself.
    EXPECT_THAT(kept, testing::EndsWith("\nelevation unavailable\n"));
    // The downloaded package is removed even though its folder stays.
    EXPECT_FALSE(fs::exists(folders.front() / "p.pkg"));
    // The link's target was never created: the logger did not write through the link.
    EXPECT_FALSE(fs::exists(TestEnvironment::current().root() / "elsewhere.log"));
}

// A caller that stays (it was not among the programs quit) reads the install's messages and the
// failure itself; the program's log is left alone.
TEST(ScriptHelperAsRoot, ACallerThatStaysIsToldTheInstallsMessagesAndFailure) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "only root runs a stand-in privileged helper";
    const fs::path helper = scriptHelperBeside("#!/bin/sh\necho 'dpkg: error processing archive' >&2\n"
                                               "echo 'dpkg failed with status 1'\n");
    HelperRun run = upgradeOfAServedPackage(helper, {});
    EXPECT_EQ(run.status, 1);
    // The caller gets exactly the script's standard-error line, then the failure prefixed with the
    // package's file name.
    EXPECT_EQ(run.errorOutput, "dpkg: error processing archive\np.pkg: dpkg failed with status 1\n");
    // When the caller stays, nothing about the upgrade goes to the log.
    EXPECT_EQ(programLogText().find("upgrade"), std::string::npos);
    EXPECT_THAT(upgradeFoldersIn(TestEnvironment::current().tmp()), testing::IsEmpty());
}
