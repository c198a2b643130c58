#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HelperProcess.h"
#include "Platform/Layout.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using kxptest::HelperRun;
using kxptest::TestEnvironment;
using testing::HasSubstr;

namespace {

HelperRun scriptHelper(const std::vector<std::string>& arguments) {
    return kxptest::runHelper(kxptest::builtHelper("kxp-script-helper"), arguments);
}

struct Sentinels {
    fs::path home = TestEnvironment::current().home();
    fs::path outside = TestEnvironment::current().root() / "outside";
    FixtureTree tree{home};

    Sentinels() {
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

std::vector<std::string> withList(std::vector<std::string> head, const std::vector<std::string>& items) {
    head.push_back(std::to_string(items.size()));
    head.insert(head.end(), items.begin(), items.end());
    return head;
}

// A process that the running-application list knows under the entry `desktopFile`.
pid_t startApplication(const fs::path& desktopFile) {
    std::string variable = "GIO_LAUNCHED_DESKTOP_FILE=" + desktopFile.string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);
    char program[] = "/bin/sleep";
    char seconds[] = "1000";
    char* argv[] = {program, seconds, nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, program, nullptr, nullptr, argv, env.data());
    return pid;
}

// Waits (real limit only for a stuck test) for the child to end.
bool ends(pid_t pid) {
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    bool ended = poll(&p, 1, 20000) == 1;
    close(fd);
    if (ended) waitpid(pid, nullptr, 0);
    return ended;
}

}  // namespace

TEST(ScriptHelper, RemovalHandlersRemoveExactlyTheNamedItems) {
    const std::vector<std::vector<std::string>> heads = {{"remove_files", "title $(touch pwned)"},
                                                         {"remove_files_via_system_events"}};
    for (const auto& head : heads) {
        SCOPED_TRACE(head.front());
        Sentinels s;
        const auto paths = s.targets();
        HelperRun run = scriptHelper(withList(head, paths));
        EXPECT_EQ(run.status, 0) << run.errorOutput;
        for (const auto& path : paths)
            EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::not_found) << path;
        s.expectIntact();
    }
}

TEST(ScriptHelper, RemoveFilesViaFinderMovesOnlyTheNamedItemsToTheTrash) {
    Sentinels s;
    const auto paths = s.targets();
    HelperRun run = scriptHelper(withList({"remove_files_via_finder"}, paths));
    EXPECT_EQ(run.status, 0) << run.errorOutput;
    const fs::path trash = platform::Layout::trashFiles();
    for (const auto& path : paths) {
        EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::not_found) << path;
        EXPECT_NE(fs::symlink_status(trash / fs::path(path).filename()).type(), fs::file_type::not_found) << path;
    }
    EXPECT_EQ(kxptest::readFile(trash / "new\nline"), "gone");
    s.expectIntact();
}

TEST(ScriptHelper, MissingItemsCountAsRemovedButRelativePathsFail) {
    Sentinels s;
    HelperRun run = scriptHelper({"remove_files", "t", "1", (s.home / "work/never-there").string()});
    EXPECT_EQ(run.status, 0) << run.errorOutput;
    run = scriptHelper({"remove_files", "t", "1", "sentinel"});
    EXPECT_EQ(run.status, 1);
    s.expectIntact();
}

TEST(ScriptHelper, MalformedCommandLinesDoNothing) {
    Sentinels s;
    const std::string a = (s.home / "work/sentinel").string();
    const std::vector<std::vector<std::string>> requests = {
        {"remove_files_via_system_events", "3", a}, {"remove_files_via_system_events", "-1", a},
        {"remove_files_via_system_events", "x", a}, {"remove_files_via_system_events", "0", a},
        {"remove_files", "1", a},                   {"remove_files_via_finder"},
        {"empty_trash", "extra"},                   {"no_such_handler", "1", a},
        {},
    };
    for (const auto& request : requests) {
        HelperRun run = scriptHelper(request);
        EXPECT_EQ(run.status, 64) << testing::PrintToString(request);
    }
    s.expectIntact();
}

TEST(ScriptHelper, UnremovableItemFailsWhenElevationIsUnavailable) {
    auto fixture = TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "needs the root-owned fixture and a non-root user";
    // A copy of the helpers in a folder of ours, so the privileged helper is never trusted and
    // pkexec never starts.
    const fs::path contents = TestEnvironment::current().tmp() / "Copy.app/Contents";
    fs::create_directories(contents / "Helpers");
    for (const char* name : {"kxp-script-helper", "kxp-privileged-helper"})
        fs::copy_file(kxptest::builtHelper(name), contents / "Helpers" / name);
    fs::create_directory_symlink(TestEnvironment::bundleDir() / "KXPelorin.app/Contents/Frameworks",
                                 contents / "Frameworks");
    const fs::path locked = *fixture / "locked/file";
    const std::string before = kxptest::readFile(locked);
    HelperRun run = kxptest::runHelper(contents / "Helpers/kxp-script-helper", {"remove_files", "t", "1", locked.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.errorOutput, HasSubstr("elevation unavailable"));
    EXPECT_EQ(kxptest::readFile(locked), before);
}

TEST(ScriptHelper, TerminateQuitsOnlyTheApplicationWithTheExactName) {
    const fs::path applications = platform::Layout::xdgDataHome() / "applications";
    const fs::path baz = applications / "baz.desktop";
    const fs::path bazBeta = applications / "baz-beta.desktop";
    kxptest::writeFile(baz, "[Desktop Entry]\nType=Application\nName=Baz\nExec=/opt/baz/Baz\n");
    kxptest::writeFile(bazBeta, "[Desktop Entry]\nType=Application\nName=Baz.Beta\nExec=/opt/baz/BazBeta\n");
    const pid_t bazPid = startApplication(baz);
    const pid_t betaPid = startApplication(bazBeta);
    ASSERT_GT(bazPid, 0);
    ASSERT_GT(betaPid, 0);

    HelperRun run = scriptHelper({"terminate", "1", "Baz.Beta"});
    EXPECT_EQ(run.status, 0) << run.errorOutput;
    EXPECT_TRUE(ends(betaPid));
    EXPECT_EQ(waitpid(bazPid, nullptr, WNOHANG), 0) << "Baz was quit for Baz.Beta";

    kill(bazPid, SIGKILL);
    waitpid(bazPid, nullptr, 0);
}

TEST(ScriptHelper, RunScriptRunsTheNamedScriptOfThatProgramAsTheUser) {
    const fs::path folder = platform::Layout::scriptsFolder("com.orb.solvane.web");
    const fs::path marker = TestEnvironment::current().tmp() / "ran";
    kxptest::writeFile(folder / "job.sh", "#!/bin/sh\nid -u > '" + marker.string() + "'\n");
    fs::permissions(folder / "job.sh", static_cast<fs::perms>(0755));

    // The name may come without the ".sh" of the written file.
    HelperRun run = scriptHelper({"runScript", "com.orb.solvane.web", "job", "prompt"});
    EXPECT_EQ(run.status, 0) << run.errorOutput;
    EXPECT_EQ(kxptest::readFile(marker), std::to_string(geteuid()) + "\n");

    fs::remove(marker);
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
    const fs::path script = TestEnvironment::current().tmp() / "run me.sh";
    const fs::path marker = TestEnvironment::current().tmp() / "ran";
    kxptest::writeFile(script, "#!/bin/sh\nid -u > '" + marker.string() + "'\nexit 4\n");
    fs::permissions(script, static_cast<fs::perms>(0755));
    HelperRun run = scriptHelper({"execute_bash_script", script.string(), "message"});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(kxptest::readFile(marker), std::to_string(geteuid()) + "\n");
    EXPECT_EQ(scriptHelper({"execute_bash_script", "run me.sh", "message"}).status, 1);
}

TEST(ScriptHelper, UpgradeRefusesAPackageWithoutADigest) {
    for (const char* md5 : {"", "d41d8cd98f00b204e9800998ecf8427e"}) {
        HelperRun run = scriptHelper({"upgrade", "http://127.0.0.1:9/p.pkg", "p.pkg", md5, "0", "title"});
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.errorOutput, HasSubstr("no digest"));
    }
    HelperRun run = scriptHelper({"upgrade", "http://127.0.0.1:9/p.pkg", "../p.pkg", "0123456789abcdef0123456789abcdef",
                                  "0", "title"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.errorOutput, HasSubstr("not a package file name"));
}
