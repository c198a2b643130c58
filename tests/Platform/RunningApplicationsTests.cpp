/*
 * Drives RunningApplications against a fake process table and desktop-entry tree that
 * kxptest::FixtureTree lays out under the test environment's root, plus a few forked real
 * children. The fixture writes .desktop files and fixture process records, then builds Options
 * whose root and data folders point into that tree. A test constructs RunningApplications, calls
 * refresh and reads runningApplications keyed by pid. Records can be rewritten between refreshes
 * to change a start time, program or state, which is how caching, change reports and guarded
 * signalling are checked. The static processesRunningFrom is tested apart, against a fake proc
 * folder and against the real system.
 */
#include "Platform/RunningApplications.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/FakeClock.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"
#include "support/ProcFixture.h"
#include "support/TestEnvironment.h"

namespace {

using platform::RunningApplicationPtr;
using platform::RunningApplications;
namespace fs = std::filesystem;
using kxptest::FixtureProcess;

// Each test gets a fresh fixture object, but the tree always sits at the same "fs" folder below
// TestEnvironment's root. Scans read only that tree unless a test sets root to "/".
class RunningApplicationsFixture : public ::testing::Test {
protected:
    RunningApplicationsFixture() : tree(kxptest::TestEnvironment::current().root() / "fs") {}

    // Builds scan options aimed at the fixture tree. user-data is listed before data, so a
    // user-data entry with the same relative name overrides the data one, as gone.desktop shows
    // with process 610. pathDirs name real system folders rather than tree folders; the pidfd test
    // replaces them with the folders that hold cat. uid is the test's own, so the record made with
    // getuid() + 1 is left out. language defaults to "C.UTF-8", under which only plain Name values
    // show.
    RunningApplications::Options options(const std::string& language = "C.UTF-8") const {
        RunningApplications::Options o;
        o.root = tree.root();
        o.dataDirs = {tree.path("user-data"), tree.path("data")};
        o.pathDirs = {"/usr/local/bin", "/usr/bin"};
        o.uid = ::getuid();
        o.language = language;
        return o;
    }

    // Wraps body into a full entry: a leading comment line, the [Desktop Entry] header and
    // Type=Application before it, and an action group after it whose Name and Exec no test expects
    // as a row's name. body must end in a newline, because the action header is appended directly
    // after it.
    void entry(const std::string& rel, const std::string& body) {
        tree.file(rel, "# comment\n[Desktop Entry]\nType=Application\n" + body +
                           "[Desktop Action new]\nName=Ignored\nExec=ignored\n");
    }

    // Writing a record for a pid that already has one replaces it. Several tests rely on this to
    // change a start time, state or program between refreshes.
    void process(const FixtureProcess& p) { kxptest::writeFixtureProcess(tree, p); }

    // The defaults give parent 1 and start time 1000, so two records made with defaults share a
    // start time, which the re-examination test depends on. An empty exe means the record has no
    // executable link, as for a kernel thread.
    static FixtureProcess make(pid_t pid, const std::string& comm, std::optional<std::string> exe,
                               std::vector<std::string> argv, pid_t ppid = 1, std::uint64_t startTime = 1000) {
        FixtureProcess p;
        p.pid = pid;
        p.ppid = ppid;
        p.comm = comm;
        p.startTime = startTime;
        p.argv = std::move(argv);
        p.exe = std::move(exe);
        return p;
    }

    // Editor twice, a browser with two helpers, a player launched through GIO, a terminal with
    // a shell and an editor started from it, a hidden daemon, another user's editor, notes by
    // argv[0] only, and a kernel thread.
    void populate() {
        // Has a Chinese (zh_CN) and a German name; the language test shows that only the Chinese
        // one is picked.
        entry("data/applications/editor.desktop",
              "Name=Editor\nName[zh_CN]=编辑器\nName[de]=Bearbeiter\nIcon=text-editor\nExec=editor %F\n");
        // Carries only Name[zh], which zh_CN.UTF-8 still reaches. The icon is an absolute file
        // path, and Exec quotes the program and adds a %U field code, which process 300's exe must
        // still match.
        entry("data/applications/browser.desktop",
              "Name=Browser\nName[zh]=浏览器\nIcon=/opt/browser/icon.png\nExec=\"/opt/browser/browser\" %U\n");
        // Neither TryExec nor Exec names real-player, so pid 400 can be matched only through the
        // GIO launch variables set below.
        entry("data/applications/player.desktop", "Name=Player\nIcon=player\nTryExec=player\nExec=player-launch %U\n");
        entry("data/applications/terminal.desktop", "Name=Terminal\nIcon=terminal\nExec=terminal\n");
        entry("data/applications/daemon.desktop", "Name=Daemon\nNoDisplay=true\nExec=daemon\n");
        // The same relative name exists in both folders. The user-data copy, read first, is
        // Hidden=true, which hides this one too, so process 610 gets no row.
        entry("data/applications/gone.desktop", "Name=Gone\nExec=gone\n");
        entry("user-data/applications/gone.desktop", "Name=Gone\nHidden=true\nExec=gone\n");
        // Found in a subfolder of applications. Process 800 has no exe, so only its argv[0]
        // "notes" can tie it to this entry.
        entry("data/applications/sub/notes.desktop", "Name=Notes\nIcon=notes\nExec=notes\n");
        // Its Exec starts sh. Process 503 runs exactly "sh -c shell" and is still expected to get
        // no row.
        entry("data/applications/shell.desktop", "Name=Shell\nExec=sh -c shell\n");

        // Pid 100 names its program bare in argv[0]; pid 200 names it by full path with a file
        // argument and a later start (2000). Both forms must lead to the Editor entry.
        process(make(100, "editor", "/usr/bin/editor", {"editor"}));
        process(make(200, "editor", "/usr/bin/editor", {"/usr/bin/editor", "a.txt"}, 1, 2000));
        // A chain of helpers: 301's parent is 300 and 302's parent is 301. Both are expected under
        // 300's row, the grandchild included.
        process(make(300, "browser", "/opt/browser/browser", {"/opt/browser/browser"}));
        process(make(301, "browser", "/opt/browser/browser", {"/opt/browser/browser", "--type=renderer"}, 300));
        process(make(302, "browser", "/opt/browser/browser", {"/opt/browser/browser", "--type=gpu"}, 301));
        auto player = make(400, "real-player", "/usr/lib/player/real-player", {"real-player"});
        // GIO_LAUNCHED_DESKTOP_FILE_PID equals this process's own pid, which is what lets the
        // launch file name its entry here.
        player.environment = {"HOME=/home/u",
                              "GIO_LAUNCHED_DESKTOP_FILE=" + tree.path("data/applications/player.desktop").string(),
                              "GIO_LAUNCHED_DESKTOP_FILE_PID=400"};
        process(player);
        process(make(500, "terminal", "/usr/bin/terminal", {"terminal"}));
        // Both children of the terminal inherit these variables, but the recorded pid is 500, not
        // theirs, so the file is not taken as their own launch file. Bash (501) gets no row, and
        // the editor (502) is matched on its own program.
        const std::vector<std::string> inherited = {
            "GIO_LAUNCHED_DESKTOP_FILE=" + tree.path("data/applications/terminal.desktop").string(),
            "GIO_LAUNCHED_DESKTOP_FILE_PID=500"};
        auto shell = make(501, "bash", "/usr/bin/bash", {"bash"}, 500);
        shell.environment = inherited;
        process(shell);
        // 502 descends from the terminal through 501, yet it is expected as its own Editor row,
        // and the terminal's helper list stays empty.
        auto fromTerminal = make(502, "editor", "/usr/bin/editor", {"editor"}, 501);
        fromTerminal.environment = inherited;
        process(fromTerminal);
        process(make(503, "sh", "/usr/bin/sh", {"sh", "-c", "shell"}, 501));
        process(make(600, "daemon", "/usr/bin/daemon", {"daemon"}));
        process(make(610, "gone", "/usr/bin/gone", {"gone"}));
        auto otherUser = make(700, "editor", "/usr/bin/editor", {"editor"});
        otherUser.uid = ::getuid() + 1;
        process(otherUser);
        process(make(800, "notes", std::nullopt, {"notes", "todo.txt"}));
        // A zombie editor whose command name holds a space and parentheses; its state 'Z' keeps it
        // out of the list.
        auto zombie = make(850, "editor (old)", "/usr/bin/editor", {"editor"});
        zombie.state = 'Z';
        process(zombie);
        // Pid 2 with parent 0, no exe and an empty argv.
        process(make(2, "kthreadd", std::nullopt, {}, 0));
    }

    // Keys rows by pid for lookups. If two rows shared a pid, the later one would overwrite the
    // earlier one.
    static std::map<pid_t, RunningApplicationPtr> byPid(const std::vector<RunningApplicationPtr>& list) {
        std::map<pid_t, RunningApplicationPtr> rows;
        for (const auto& row : list)
            rows[row->processIdentifier()] = row;
        return rows;
    }

    // Dates the entry folders and files an hour back, so the list of entries counts as settled
    // and a scan keeps what it read before.
    void settleEntries() {
        const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
        // "late" is the extra data folder used by the entry-adding test. The check below skips any
        // of the three folders not yet created, and the error_code keeps exists from throwing.
        for (const char* data : {"data", "user-data", "late"}) {
            const auto top = tree.path(data);
            std::error_code ec;
            if (!fs::exists(top, ec)) continue;
            // Each file and folder below is dated first and the top itself after, so the whole
            // tree reads as untouched for an hour.
            for (fs::recursive_directory_iterator it(top), end; it != end; ++it)
                fs::last_write_time(it->path(), past);
            fs::last_write_time(top, past);
        }
    }

    // The fixture tree; every path handed to Options and to writeFixtureProcess resolves inside
    // it.
    kxptest::FixtureTree tree;
};

TEST_F(RunningApplicationsFixture, ListsOneRowPerInstanceOfAVisibleEntry) {
    populate();
    RunningApplications applications(options());
    applications.refresh();
    const auto rows = byPid(applications.runningApplications());

    // Seven rows out of populate's sixteen records: both editors, the browser without its helpers
    // 301 and 302, the GIO-launched player, the terminal, the editor started from it (502), and
    // notes matched by argv[0]. Left out are 501 and 503, the NoDisplay, hidden, other-user and
    // zombie processes 600, 610, 700 and 850, and kernel thread 2.
    const std::map<pid_t, std::pair<std::string, std::string>> expected = {
        {100, {"Editor", "text-editor"}}, {200, {"Editor", "text-editor"}}, {300, {"Browser", "/opt/browser/icon.png"}},
        {400, {"Player", "player"}},      {500, {"Terminal", "terminal"}},  {502, {"Editor", "text-editor"}},
        {800, {"Notes", "notes"}}};
    // Equal sizes together with the lookups below mean that no extra row slipped in.
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto& [pid, nameAndIcon] : expected) {
        ASSERT_TRUE(rows.count(pid)) << pid;
        const auto& row = rows.at(pid);
        EXPECT_EQ(row->localizedName(), nameAndIcon.first) << pid;
        EXPECT_EQ(row->icon(), nameAndIcon.second) << pid;
        EXPECT_EQ(row->activationPolicy(), platform::ActivationPolicy::regular);
        // Rows built from fixture records, under a root other than "/", hold no pidfd.
        EXPECT_FALSE(row->holdsPidfd()) << "fixture rows never open real processes";
    }
    // The start time is the one written in the fixture record (2000).
    EXPECT_EQ(rows.at(200)->startTime(), 2000u);
    // For a GIO-launched row, the desktop file is the entry's full path in the tree.
    EXPECT_EQ(rows.at(400)->desktopFile(), tree.path("data/applications/player.desktop").string());
}

TEST_F(RunningApplicationsFixture, FoldsHelpersIntoTheirInstance) {
    populate();
    RunningApplications applications(options());
    applications.refresh();
    const auto rows = byPid(applications.runningApplications());

    ASSERT_TRUE(rows.count(300));
    // Helpers come in ascending pid order, with grandchild 302 included, and neither helper gets
    // its own row.
    EXPECT_EQ(rows.at(300)->helperProcessIdentifiers(), (std::vector<pid_t>{301, 302}));
    EXPECT_FALSE(rows.count(301));
    EXPECT_FALSE(rows.count(302));
    // Another application started from the terminal is its own instance, not a helper.
    ASSERT_TRUE(rows.count(500));
    EXPECT_TRUE(rows.at(500)->helperProcessIdentifiers().empty());
    EXPECT_TRUE(rows.count(502));

    // A parent chain that loops (a torn read of /proc) must still end.
    process(make(950, "browser", "/opt/browser/browser", {"/opt/browser/browser"}, 951));
    process(make(951, "browser", "/opt/browser/browser", {"/opt/browser/browser"}, 950));
    applications.refresh();
    const auto again = byPid(applications.runningApplications());
    EXPECT_EQ(again.count(950) + again.count(951), 1u);
}

TEST_F(RunningApplicationsFixture, IgnoresHiddenEntriesOtherUsersAndInheritedLaunchFiles) {
    populate();
    RunningApplications applications(options());
    applications.refresh();
    const auto rows = byPid(applications.runningApplications());

    EXPECT_FALSE(rows.count(600)) << "NoDisplay entry";
    EXPECT_FALSE(rows.count(610)) << "entry hidden by the user's copy";
    EXPECT_FALSE(rows.count(700)) << "another user's process";
    EXPECT_FALSE(rows.count(501)) << "launch file inherited from the terminal";
    EXPECT_FALSE(rows.count(503)) << "an entry that starts a shell does not claim every shell";
    EXPECT_FALSE(rows.count(2));
    EXPECT_FALSE(rows.count(850)) << "a zombie has ended";
}

TEST_F(RunningApplicationsFixture, TakesTheChineseNameWhenTheLanguageIsChinese) {
    populate();
    struct Case {
        std::string language;
        pid_t pid;
        std::string name;
    };
    // Worked cases: zh_TW has no name of its own in the editor file, yet it still yields the zh_CN
    // name. zh_CN.UTF-8 falls back to the browser's plain Name[zh]. The terminal has no Chinese
    // name and keeps Name. de_DE gets "Editor", not "Bearbeiter". An empty language and en_US give
    // the plain Name.
    const std::vector<Case> cases = {{"zh_CN.UTF-8", 100, "编辑器"}, {"zh_TW", 100, "编辑器"},
                                     {"zh_CN.UTF-8", 300, "浏览器"}, {"zh_CN.UTF-8", 500, "Terminal"},
                                     {"de_DE.UTF-8", 100, "Editor"}, {"", 100, "Editor"},
                                     {"en_US", 300, "Browser"}};
    for (const auto& c : cases) {
        // A new RunningApplications is built for each case, since the language is fixed in the
        // options it is built with.
        RunningApplications applications(options(c.language));
        applications.refresh();
        const auto rows = byPid(applications.runningApplications());
        ASSERT_TRUE(rows.count(c.pid)) << c.language;
        EXPECT_EQ(rows.at(c.pid)->localizedName(), c.name) << c.language << " " << c.pid;
    }
}

TEST_F(RunningApplicationsFixture, DefaultOptionsReadTheEnvironment) {
    ::setenv("LANG", "zh_CN.UTF-8", 1);
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    ::setenv("XDG_DATA_DIRS", "/a:/b", 1);
    const auto o = RunningApplications::defaultOptions();
    EXPECT_EQ(o.language, "zh_CN.UTF-8");
    // XDG_DATA_HOME comes first, then each colon-separated entry of XDG_DATA_DIRS in order:
    // "/a:/b" gives /data/home, /a, /b.
    EXPECT_EQ(o.dataDirs, (std::vector<fs::path>{"/data/home", "/a", "/b"}));
    EXPECT_EQ(o.uid, ::getuid());
    // Default options scan the real system root.
    EXPECT_EQ(o.root, fs::path("/"));
}

TEST_F(RunningApplicationsFixture, ReportsTheInitialListThenStartsAndEnds) {
    populate();
    RunningApplications applications(options());
    std::vector<RunningApplications::Change> changes;
    // The second argument asks for an initial report: one setting change carrying all seven
    // current rows, delivered before addObserver returns.
    const auto token =
        applications.addObserver([&](const RunningApplications::Change& c) { changes.push_back(c); }, true);

    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, RunningApplications::ChangeKind::setting);
    EXPECT_EQ(changes[0].newValue.size(), 7u);
    // Kept to check below that the removal reports this very row object rather than a new one.
    const auto firstEditor = byPid(changes[0].newValue).at(100);

    applications.refresh();
    // A refresh that finds the same rows reports nothing.
    EXPECT_EQ(changes.size(), 1u) << "nothing changed, nothing reported";

    process(make(900, "editor", "/usr/bin/editor", {"editor"}, 1, 9000));
    kxptest::removeFixtureProcess(tree, 200);
    // The pid of the first editor now belongs to a newer editor: a different instance.
    process(make(100, "editor", "/usr/bin/editor", {"editor"}, 1, 9100));
    applications.refresh();

    // Worked: 200 gone and 100 restarted give one removal of {100 at 1000, 200}, reported before
    // one insertion of {100 at 9100, 900}.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[1].kind, RunningApplications::ChangeKind::removal);
    const auto ended = byPid(changes[1].oldValue);
    EXPECT_EQ(ended.size(), 2u);
    // The removal carries the same shared pointer as the initial report did.
    EXPECT_EQ(ended.at(100), firstEditor);
    EXPECT_TRUE(ended.count(200));
    EXPECT_EQ(changes[2].kind, RunningApplications::ChangeKind::insertion);
    const auto started = byPid(changes[2].newValue);
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(started.at(100)->startTime(), 9100u);
    EXPECT_TRUE(started.count(900));

    // Once the observer is removed, refresh still updates the list but reports nothing: the seven
    // rows become six when 900 goes.
    applications.removeObserver(token);
    kxptest::removeFixtureProcess(tree, 900);
    applications.refresh();
    EXPECT_EQ(changes.size(), 3u);
    EXPECT_EQ(applications.runningApplications().size(), 6u);
}

TEST_F(RunningApplicationsFixture, PollsOnTheMainQueueOnlyWhileObserved) {
    using namespace std::chrono_literals;
    // Time moves here only through clock.advance; MainQueue::drain then runs whatever main-queue
    // work has come due.
    kxptest::FakeClock clock;
    populate();
    RunningApplications applications(options());
    applications.setPollInterval(2s);
    std::vector<RunningApplications::Change> changes;
    // Polling begins with an observer; false skips the initial report.
    const auto token =
        applications.addObserver([&](const RunningApplications::Change& c) { changes.push_back(c); }, false);
    EXPECT_TRUE(changes.empty()) << "no initial report was asked for";

    process(make(900, "editor", "/usr/bin/editor", {"editor"}, 1, 9000));
    // Worked: with a 2 s interval, 1999 ms is short of the first poll. The added 1 ms reaches 2000
    // ms, and that drain runs a scan that reports only 900 as inserted.
    clock.advance(1999ms);
    kxptest::MainQueue::drain();
    EXPECT_TRUE(changes.empty());
    clock.advance(1ms);
    kxptest::MainQueue::drain();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, RunningApplications::ChangeKind::insertion);
    ASSERT_EQ(changes[0].newValue.size(), 1u);
    EXPECT_EQ(changes[0].newValue[0]->processIdentifier(), 900);

    applications.removeObserver(token);
    kxptest::removeFixtureProcess(tree, 900);
    // With no observer left, ten seconds pass without a scan. The list still holds the eight rows
    // of the last scan, 900 included although its record is gone, so reading the list does not
    // scan either.
    clock.advance(10s);
    kxptest::MainQueue::drain();
    EXPECT_EQ(applications.runningApplications().size(), 8u) << "no scan without observers";
}

// A child that blocks reading a pipe until it is killed or the pipe closes.
pid_t forkBlockedChild(int& writeEnd) {
    // Returns -1 if the pipe cannot be made; on success the caller owns writeEnd and must close
    // it.
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    // The child closes its write end, so only the parent's copy keeps the pipe open. Its read then
    // returns only when the parent closes writeEnd or the child is killed.
    if (pid == 0) {
        ::close(fds[1]);
        char byte;
        (void)!::read(fds[0], &byte, 1);
        ::_exit(0);
    }
    ::close(fds[0]);
    writeEnd = fds[1];
    return pid;
}

// With WNOHANG, waitpid returns 0 while the child runs. If the child has ended, this call reaps
// it, so it can no longer be waited for.
bool stillRunning(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

TEST_F(RunningApplicationsFixture, RefusesToSignalAPidWhoseStartTimeChanged) {
    int writeEnd = -1;
    const pid_t child = forkBlockedChild(writeEnd);
    ASSERT_GT(child, 0);
    // The fixture lists the real child, so a signal that goes out wrongly hits only the child.
    entry("data/applications/worker.desktop", "Name=Worker\nExec=worker\n");
    // The parent is this test process, and start time 4242 is written by hand. Whether the row
    // counts as running follows this record, not the child's real start time.
    auto worker = make(child, "worker", "/usr/bin/worker", {"worker"}, ::getpid(), 4242);
    process(worker);
    RunningApplications applications(options());
    applications.refresh();
    const auto rows = byPid(applications.runningApplications());
    ASSERT_TRUE(rows.count(child));
    const auto row = rows.at(child);
    EXPECT_FALSE(row->isTerminated());

    // Rewriting the record with another start time makes the row read as a different process on
    // the same pid. It reports terminated, both signals are refused, and the child really still
    // runs.
    worker.startTime = 4343;
    process(worker);
    EXPECT_TRUE(row->isTerminated());
    EXPECT_FALSE(row->terminate());
    EXPECT_FALSE(row->forceTerminate());
    EXPECT_TRUE(stillRunning(child));

    // The start time is restored but the state is zombie: the row is still terminated and still
    // sends no signal.
    worker.startTime = 4242;
    worker.state = 'Z';
    process(worker);
    EXPECT_TRUE(row->isTerminated());
    EXPECT_FALSE(row->forceTerminate());
    EXPECT_TRUE(stillRunning(child));
    // Reset in the struct only; the record stays as written until process() is called again.
    worker.state = 'S';

    // With the record gone, the row cannot confirm its process, so force-terminate is refused.
    kxptest::removeFixtureProcess(tree, child);
    EXPECT_FALSE(row->forceTerminate());
    EXPECT_TRUE(stillRunning(child));

    // Once the record matches again, forceTerminate sends its signal, and waitpid shows that
    // signal to be SIGKILL.
    worker.startTime = 4242;
    process(worker);
    EXPECT_TRUE(row->forceTerminate());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    ::close(writeEnd);
}

TEST_F(RunningApplicationsFixture, SignalsTheRealProcessThroughItsPidfdOnly) {
    const fs::path cat = "/usr/bin/cat";
    if (!fs::exists(cat)) GTEST_SKIP() << "needs /usr/bin/cat to run as a child";
    // Probes pidfd_open on this process. A negative result means the kernel gives no pidfd, and
    // the test cannot check pidfd rows.
    const int probe = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (probe < 0) GTEST_SKIP() << "the kernel gives no pidfd";
    ::close(probe);
    entry("data/applications/reader.desktop", "Name=Reader\nIcon=reader\nExec=cat\n");

    // input becomes cat's stdin, so cat blocks reading until input[1] is closed. execDone is made
    // close-on-exec, so the child's write end closes at the exec.
    int input[2], execDone[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe2(execDone, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(input[0], 0);
        ::close(input[0]);
        ::close(input[1]);
        ::close(execDone[0]);
        char* const argv[] = {const_cast<char*>("cat"), nullptr};
        char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
        ::execve(cat.c_str(), argv, envp);
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(execDone[1]);
    char byte;
    // Both write ends of execDone are closed by now (the parent's just above, the child's at exec
    // or exit), so read returns 0 instead of blocking.
    ASSERT_EQ(::read(execDone[0], &byte, 1), 0) << "the child did not reach cat";
    ::close(execDone[0]);

    // Root "/" makes the scan read the real /proc, while the desktop entries still come from the
    // tree's data folders. pathDirs let Exec=cat be found in /usr/bin.
    auto o = options();
    o.root = "/";
    o.pathDirs = {"/usr/bin", "/bin"};
    RunningApplications applications(o);
    applications.refresh();
    const auto rows = byPid(applications.runningApplications());
    ASSERT_TRUE(rows.count(child));
    const auto row = rows.at(child);
    EXPECT_EQ(row->localizedName(), "Reader");
    // A row for a real process under "/" holds a pidfd.
    ASSERT_TRUE(row->holdsPidfd());
    EXPECT_FALSE(row->isTerminated());

    // waitpid below reaps the child, which frees its pid for reuse.
    EXPECT_TRUE(row->forceTerminate());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    // Reaped: the pid is free for reuse, and the row must not reach whoever takes it.
    EXPECT_TRUE(row->isTerminated());
    // After the reap, the pidfd still tells that the process ended, so the row refuses to signal.
    EXPECT_FALSE(row->terminate());
    EXPECT_FALSE(row->forceTerminate());
    ::close(input[1]);

    // The next scan drops the row.
    applications.refresh();
    EXPECT_FALSE(byPid(applications.runningApplications()).count(child));
}

TEST_F(RunningApplicationsFixture, ReexaminesAProcessOnlyWhenItsStartTimeOrProgramChanged) {
    populate();
    // The entries are dated back so the entry list is kept between scans and only process records
    // change.
    settleEntries();
    RunningApplications applications(options());
    // Bash matches no entry. It takes the default start time 1000, which the later rewrite keeps.
    process(make(900, "bash", "/usr/bin/bash", {"bash"}));
    applications.refresh();
    ASSERT_TRUE(byPid(applications.runningApplications()).count(100));
    EXPECT_FALSE(byPid(applications.runningApplications()).count(900));

    // Same start time and command: the same process, whose match is kept without reading it again.
    process(make(100, "editor", "/usr/bin/daemon", {"daemon"}));
    // Pid 100 keeps start time 1000 and command name "editor", but its exe and argv now name
    // daemon. The Editor match from the last scan is kept, so 100 stays listed.
    applications.refresh();
    EXPECT_TRUE(byPid(applications.runningApplications()).count(100));

    // A new start time is another process on the same pid.
    process(make(100, "editor", "/usr/bin/daemon", {"daemon"}, 1, 1500));
    // Another command name with the same start time is an exec into another program.
    process(make(900, "editor", "/usr/bin/editor", {"editor"}));
    // Start time 1500 forces a fresh look at pid 100, which finds the NoDisplay daemon, so 100
    // drops out. Pid 900's command name turns from bash to editor at the same start time 1000, so
    // it is looked at again and now matched as Editor.
    applications.refresh();
    const auto rows = byPid(applications.runningApplications());
    EXPECT_FALSE(rows.count(100));
    ASSERT_TRUE(rows.count(900));
    EXPECT_EQ(rows.at(900)->localizedName(), "Editor");

    // A process that turned into a zombie ends its row although its match is kept.
    auto zombie = make(200, "editor", "/usr/bin/editor", {"/usr/bin/editor", "a.txt"}, 1, 2000);
    // Same pid, start time and command as before, but the state is 'Z'.
    zombie.state = 'Z';
    process(zombie);
    applications.refresh();
    EXPECT_FALSE(byPid(applications.runningApplications()).count(200));
}

TEST_F(RunningApplicationsFixture, PicksUpADesktopEntryAddedAfterAScan) {
    populate();
    const std::vector<std::string> places = {"data/applications/viewer0.desktop",
                                             "data/applications/sub/viewer1.desktop",
                                             "user-data/applications/viewer2.desktop",
                                             "late/applications/deep/viewer3.desktop"};
    auto o = options();
    // A third data folder, "late", placed after the others.
    o.dataDirs.push_back(tree.path("late"));
    RunningApplications applications(o);
    for (std::size_t i = 0; i < places.size(); ++i) {
        const std::string program = "viewer" + std::to_string(i);
        const pid_t pid = 1000 + static_cast<pid_t>(i);
        // The process record goes in before its entry exists.
        process(make(pid, program, "/usr/bin/" + program, {program}));
        settleEntries();
        applications.refresh();
        // Two refreshes after settling, so the process must stay unlisted while the entry list is
        // settled and kept.
        applications.refresh();
        ASSERT_FALSE(byPid(applications.runningApplications()).count(pid)) << places[i];

        // Writing the file into a settled folder, or creating its subfolder, must make the next
        // refresh see it. For the last place, the whole late folder is created only here, since
        // settleEntries skipped it while it was missing.
        entry(places[i], "Name=Viewer " + std::to_string(i) + "\nExec=" + program + "\n");
        applications.refresh();
        const auto rows = byPid(applications.runningApplications());
        ASSERT_TRUE(rows.count(pid)) << places[i];
        EXPECT_EQ(rows.at(pid)->localizedName(), "Viewer " + std::to_string(i));
        // desktopFile names the file at its place, subfolders included.
        EXPECT_EQ(rows.at(pid)->desktopFile(), tree.path(places[i]).string());
    }
}

TEST_F(RunningApplicationsFixture, DropsTheRowsOfAnEntryRemovedOrHidden) {
    // Three ways to take the Editor entry away; each is applied to a fresh populate and a fresh
    // RunningApplications.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"removed", [this] { fs::remove(tree.path("data/applications/editor.desktop")); }},
        {"hidden in place",
         [this] {
             entry("data/applications/editor.desktop", "Name=Editor\nNoDisplay=true\nExec=editor %F\n");
         }},
        {"hidden by the user's copy",
         [this] {
             entry("user-data/applications/editor.desktop", "Name=Editor\nHidden=true\nExec=editor\n");
         }},
    };
    for (const auto& [what, change] : changes) {
        populate();
        // populate writes no user-data editor file, so the copy the third case leaves behind is
        // removed before the next round.
        fs::remove(tree.path("user-data/applications/editor.desktop"));
        settleEntries();
        RunningApplications applications(options());
        std::vector<RunningApplications::Change> reported;
        // No initial report, so the only report checked is the one the change causes.
        applications.addObserver([&](const RunningApplications::Change& c) { reported.push_back(c); }, false);
        applications.refresh();
        // Seven rows, as in the first test.
        ASSERT_EQ(applications.runningApplications().size(), 7u) << what;

        change();
        applications.refresh();
        const auto rows = byPid(applications.runningApplications());
        // Worked: the three Editor rows 100, 200 and 502 go, leaving four of seven, and one
        // removal carries all three.
        EXPECT_EQ(rows.size(), 4u) << what;
        for (const pid_t pid : {100, 200, 502})
            EXPECT_FALSE(rows.count(pid)) << what << " " << pid;
        EXPECT_TRUE(rows.count(300)) << what;
        ASSERT_EQ(reported.size(), 1u) << what;
        EXPECT_EQ(reported[0].kind, RunningApplications::ChangeKind::removal);
        EXPECT_EQ(reported[0].oldValue.size(), 3u) << what;
        // Writes the editor entry back with populate's content.
        entry("data/applications/editor.desktop",
              "Name=Editor\nName[zh_CN]=编辑器\nName[de]=Bearbeiter\nIcon=text-editor\nExec=editor %F\n");
    }
}

}  // namespace

// With an explicit root, processesRunningFrom reads pids from that root's proc folder; each record
// here has only its exe set.
TEST_F(RunningApplicationsFixture, ProcessesRunningFromAFolderMatchWholeComponents) {
    const std::vector<std::pair<pid_t, std::optional<std::string>>> processes = {
        {10, "/Apps/Foo.app/Contents/MacOS/Foo"},
        {11, "/Apps/Foo.app/Contents/Helpers/Renderer (deleted)"},
        {12, "/Apps/Foo.app2/Contents/MacOS/Foo"},
        {13, "/Apps/Foo.apps/Foo"},
        {14, "/Elsewhere/Foo"},
        {15, "/Apps/Foo.app"},  // the folder's own path is not inside it
        {16, std::nullopt},     // a kernel thread, or another user's process
        {17, "/Apps/Foo.app/Foo (deleted)"},
    };
    for (const auto& [pid, exe] : processes) {
        FixtureProcess p;
        p.pid = pid;
        p.exe = exe;
        process(p);
    }
    // A proc entry whose name is not a number must be passed over.
    tree.file("proc/not-a-pid/exe", "");
    const fs::path root = tree.root();
    // Worked: each spelling of the folder (trailing slash, ".", or ".." after a name) gives 10, 11
    // and 17. A " (deleted)" suffix on the exe does not stop a match. 12 and 13 fail because
    // Foo.app2 and Foo.apps are other components, 15 is the folder itself, 14 lies elsewhere and
    // 16 has no exe.
    for (const char* folder : {"/Apps/Foo.app", "/Apps/Foo.app/", "/Apps/./Foo.app", "/Apps/x/../Foo.app"})
        EXPECT_EQ(RunningApplications::processesRunningFrom(folder, root), (std::vector<pid_t>{10, 11, 17})) << folder;
    EXPECT_EQ(RunningApplications::processesRunningFrom("/Apps/Foo.app/Contents/MacOS", root), std::vector<pid_t>{10});
    // From /Apps, 15 now counts, since /Apps/Foo.app lies inside /Apps; only 14 and 16 stay out.
    EXPECT_EQ(RunningApplications::processesRunningFrom("/Apps", root), (std::vector<pid_t>{10, 11, 12, 13, 15, 17}));
    // A prefix of a component does not make a folder.
    EXPECT_TRUE(RunningApplications::processesRunningFrom("/Apps/Foo", root).empty());
    // A relative folder gives nothing.
    EXPECT_TRUE(RunningApplications::processesRunningFrom("Apps/Foo.app", root).empty());
    // A root with no proc folder gives nothing.
    EXPECT_TRUE(RunningApplications::processesRunningFrom("/Apps/Foo.app", tree.path("nothing")).empty());
}

// Runs against the real /proc with the default root.
TEST(RunningApplications, ProcessesRunningFromAFolderReachedThroughALink) {
    // The kernel names the executable by its real path; the folder may be given through a link
    // above it, but a link as the folder itself is not the folder it points to.
    const fs::path real = kxptest::TestEnvironment::current().root() / "real";
    // sleep is copied so the child's exe lies in real/Foo.app. linked points at real, and Bar.app
    // is a link to the Foo.app folder itself.
    fs::create_directories(real / "Foo.app");
    fs::copy_file("/bin/sleep", real / "Foo.app/Foo");
    const fs::path linked = kxptest::TestEnvironment::current().root() / "linked";
    fs::create_directory_symlink(real, linked);
    fs::create_directory_symlink(real / "Foo.app", kxptest::TestEnvironment::current().root() / "Bar.app");
    const std::string program = (linked / "Foo.app/Foo").string();
    const pid_t pid = fork();
    if (pid == 0) {
        // Started by its linked path with 1000 as sleep's argument, so it keeps running until it
        // is killed.
        execl(program.c_str(), program.c_str(), "1000", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Until the child has replaced itself with the program, its exe is the test binary.
    std::vector<pid_t> found;
    // Polls for up to 20 seconds until the child has exec'd and a scan through the linked folder
    // finds it.
    EXPECT_TRUE(kxptest::RealTimeWait(std::chrono::seconds(20)).until([&] {
        return !(found = RunningApplications::processesRunningFrom(linked / "Foo.app")).empty();
    }));
    EXPECT_EQ(found, std::vector<pid_t>{pid});
    EXPECT_EQ(RunningApplications::processesRunningFrom(real / "Foo.app"), std::vector<pid_t>{pid});
    // Bar.app is itself a link, so it is not taken as Foo.app.
    EXPECT_TRUE(RunningApplications::processesRunningFrom(kxptest::TestEnvironment::current().root() / "Bar.app").empty());
    // Killed and reaped so that no child outlives the test.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
