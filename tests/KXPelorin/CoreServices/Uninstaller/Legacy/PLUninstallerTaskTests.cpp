/*
 * Tests removal of an application's selected files through the file manager and through generated
 * shell scripts, and the error for an empty selection. It also covers quoting in the generated
 * scripts, parsing of the clean report, a clean run that does its work in process, and removal of
 * an application's tiles from the dock preferences. record() builds the records and running() sets
 * which processes count as running. uninstall and Clean wait on the main queue for the single
 * callback of each asynchronous call.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/AppleScript/PLAppleScript.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/LegacyFixtures.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLUninstallerTask.h"
#include "KXPelorin/CoreServices/Uninstaller/UninstallFixtures.h"
#include "Platform/Subprocess.h"
#include "Platform/UserDefaults.h"
#include "support/MainQueue.h"

namespace fs = std::filesystem;
using legacy::entry;
using AppList = PLUninstallerTask::AppList;

namespace {

fs::path home() { return kxptest::TestEnvironment::current().home(); }

std::string readFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains from is not
    // replaced again. E.g. "@HOME@/a/@HOME@" with "/h" gives "/h/a//h".
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A record with its bundle as the type-0 entry and `extra` files in a support group.
std::shared_ptr<PLAppInfo> record(const fs::path& bundle, bool bundleSelected, const std::vector<std::string>& extra = {}) {
    auto app = PLAppInfo::initWithPath(bundle.string());
    // The bundle goes through addBinaryFile into group 0. Extra paths, all selected, form a type-2
    // group that becomes fileGroups()[1].
    app->addBinaryFile(entry(bundle.string(), bundleSelected));
    if (!extra.empty()) {
        auto group = PLAppFileGroup::fileGroupWithType(2);
        for (const auto& path : extra) group->addFile(entry(path, true));
        app->addGroup(group);
    }
    return app;
}

// The bundles named here run; nothing else does.
void running(std::vector<fs::path> bundles) {
    // Each listed bundle reports one placeholder pid and any other bundle none; the probe stays
    // installed until it is reset with nullptr.
    PLAppInfo::setProcessProbeForTesting([bundles](const fs::path& bundle) {
        for (const auto& b : bundles)
            if (b == bundle) return std::vector<pid_t>{4242};
        return std::vector<pid_t>{};
    });
}

std::shared_ptr<PLTaskException> uninstall(PLUninstallerTask& task, const AppList& apps, bool script) {
    // The callback fails the test if it runs twice, and draining the main queue after the first
    // call gives a second call the chance to show. A null result means success.
    bool called = false;
    std::shared_ptr<PLTaskException> result;
    auto done = [&](std::shared_ptr<PLTaskException> exception) {
        EXPECT_FALSE(called) << "one callback per call";
        called = true;
        result = std::move(exception);
    };
    if (script)
        task.scriptUninstallApps(apps, done);
    else
        task.uninstallApps(apps, done);
    EXPECT_TRUE(kxptest::MainQueue::runUntil([&] { return called; }));
    kxptest::MainQueue::drain();
    return result;
}

struct Clean {
    std::optional<PLUninstallerTask::CleanReport> report;
    std::shared_ptr<PLTaskException> exception;
    void run(PLUninstallerTask& task, const AppList& apps) {
        // The report is set together with the exception, so waiting for the report covers failures
        // too, where the report may be empty.
        task.runCleanScript(apps, [this](PLUninstallerTask::CleanReport r, std::shared_ptr<PLTaskException> e) {
            report = std::move(r);
            exception = std::move(e);
        });
        ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return report.has_value(); }));
        kxptest::MainQueue::drain();
    }
};

fs::path goldenDir() {
    return kxptest::TestEnvironment::sourceDir() / "tests/KXPelorin/CoreServices/Uninstaller/Legacy/golden";
}

}  // namespace

TEST(PLUninstallerTask, FileManagerRemovalMarksEachFileAndReportsTheFailure) {
    const auto fixture = kxptest::TestEnvironment::rootOwnedFixture();
    // The test needs a root-owned file that it cannot remove, so it is skipped when no such
    // fixture exists or when it runs as root.
    if (!fixture) GTEST_SKIP() << "no root-owned fixture";
    if (kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root removes anything";
    const auto bundle = kxptest::writeApp(home() / "Applications", "Tool", "com.acme.Tool");
    const std::string locked = (*fixture / "locked/file").string();
    auto app = record(bundle, true, {locked});
    PLUninstallerTask task;
    auto exception = uninstall(task, {app}, false);
    ASSERT_TRUE(exception);
    ASSERT_TRUE(exception->error());
    EXPECT_TRUE(exception->error()->isPermissionDenied()) << exception->error()->description();
    // The bundle entry is removed and marked without error. The locked entry keeps its file and
    // carries an error equal to the one the callback received, a permission denial.
    const auto bundleEntry = app->fileGroups()[0]->files()[0];
    const auto lockedEntry = app->fileGroups()[1]->files()[0];
    EXPECT_TRUE(bundleEntry->isRemoved());
    EXPECT_FALSE(bundleEntry->removeError());
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_FALSE(lockedEntry->isRemoved());
    ASSERT_TRUE(lockedEntry->removeError());
    EXPECT_EQ(*lockedEntry->removeError(), *exception->error());
    EXPECT_TRUE(fs::exists(locked));
}

TEST(PLUninstallerTask, FileManagerRemovalOfEverythingEndsWithoutError) {
    const auto bundle = kxptest::writeApp(home() / "Applications", "Tool", "com.acme.Tool");
    const auto other = kxptest::writeApp(home() / "Applications", "Kept", "com.acme.Kept");
    fs::create_directories(home() / "data");
    fs::create_symlink(home() / "data", home() / "link-to-data");
    PLUninstallerTask task;
    auto app = record(bundle, true, {(home() / "link-to-data").string()});
    auto kept = record(other, false);
    // Only the selected record is removed; a null exception means the whole run succeeded.
    EXPECT_FALSE(uninstall(task, {app, kept}, false));
    EXPECT_FALSE(fs::exists(bundle));
    // The link goes, what it points to stays; what was not selected stays.
    EXPECT_FALSE(fs::is_symlink(home() / "link-to-data"));
    EXPECT_TRUE(fs::exists(home() / "data"));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_FALSE(kept->fileGroups()[0]->files()[0]->isRemoved());
}

TEST(PLUninstallerTask, NothingSelectedIsTheEmptyRemovalError) {
    const auto bundle = kxptest::writeApp(home() / "Applications", "Tool", "com.acme.Tool");
    auto app = record(bundle, false);
    PLUninstallerTask task;
    // Checked on the script path, for a record with nothing selected and for an empty list;
    // neither run touches the bundle.
    for (const AppList& apps : {AppList{app}, AppList{}}) {
        auto exception = uninstall(task, apps, true);
        ASSERT_TRUE(exception);
        ASSERT_TRUE(exception->error());
        EXPECT_EQ(exception->error()->domain, "empty to remove for app uninstall");
        EXPECT_EQ(exception->error()->code, 1000);
    }
    EXPECT_TRUE(fs::exists(bundle));
    EXPECT_FALSE(app->fileGroups()[0]->files()[0]->isRemoved());
}

TEST(PLUninstallerTask, ScriptRemovalThatCannotStartEndsWithTheScriptFailure) {
    if (kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root writes anywhere";
    // Making the scripts folder read-only (0500) keeps the script from being written, so the run
    // ends with scriptFailed and removes nothing. The mode is restored before the assertions,
    // because a failing ASSERT returns at once and would leave the folder locked.
    const auto folder = PLAppleScript::systemScriptPath();
    ASSERT_TRUE(folder);
    ::chmod(folder->c_str(), 0500);
    const auto bundle = kxptest::writeApp(home() / "Applications", "Tool", "com.acme.Tool");
    auto app = record(bundle, true);
    PLUninstallerTask task;
    auto exception = uninstall(task, {app}, true);
    ::chmod(folder->c_str(), 0700);
    ASSERT_TRUE(exception);
    EXPECT_EQ(exception->code(), PLTaskErrorCode::scriptFailed);
    EXPECT_TRUE(fs::exists(bundle));
    EXPECT_FALSE(app->fileGroups()[0]->files()[0]->isRemoved());
}

TEST(PLUninstallerTask, GeneratedScriptsQuoteEveryValue) {
    // The bundle name and identifier hold quotes, a dollar sign, backquotes and a newline, and the
    // data path holds a backslash. Each script must equal its stored expected text once @HOME@ is
    // replaced by the home path, and /bin/sh -n must parse it without error.
    const std::string odd = "Q'uote \"dq\" $x `id`\nnl";
    const auto bundle = kxptest::writeApp(home() / "Applications", odd, "com.acme.it's");
    const auto plain = kxptest::writeApp(home() / "Applications", "Plain", "com.acme.Plain");
    const std::string data = (home() / "it's $HOME \\ `x`").string();
    running({bundle});
    AppList apps{record(bundle, true, {data}), record(plain, true)};
    const std::string clean = PLUninstallerTask::cleanShellScript(apps);
    const std::string quit = PLUninstallerTask::quitShellScript(apps);
    PLAppInfo::setProcessProbeForTesting(nullptr);

    const std::string h = home().string();
    EXPECT_EQ(clean, replaced(readFile(goldenDir() / "auclean.sh"), "@HOME@", h));
    EXPECT_EQ(quit, replaced(readFile(goldenDir() / "auquit.sh"), "@HOME@", h));
    for (const auto& [name, text] : {std::pair{"auclean.sh", clean}, std::pair{"auquit.sh", quit}}) {
        const fs::path file = kxptest::TestEnvironment::current().tmp() / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        auto checked = platform::subprocess::run({"/bin/sh", "-n", file.string()},
                                                 platform::subprocess::ErrorOutput::captured);
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->status, 0) << name << ": " << checked->errorOutput;
    }
}

TEST(PLUninstallerTask, ReportParser) {
    struct Case {
        std::string text;
        std::vector<std::tuple<std::string, std::uint64_t, std::string>> steps;  // key, type, description
    };
    const std::vector<Case> cases{
        {"com.a.One--0**/Applications/One.app\ncom.b.Two--0**/Applications/Two.app",
         {{"com.a.One", 0, "退出应用 /Applications/One.app"}, {"com.b.Two", 0, "退出应用 /Applications/Two.app"}}},
        {"com.a.One--1**/tmp/x", {{"com.a.One", 1, "移除文件 /tmp/x"}}},
        // The key ends at the first "--", the fields start after the last one.
        {"com.a--b--0**/A--B.app", {{"com.a", 0, "退出应用 B.app"}}},
        {"id--0**/x**y.app", {{"id", 0, "退出应用 y.app"}}},
        {"plain line", {{"plain line", 0, "退出应用 plain line"}}},
        {"id--x**/p", {{"id", 0, "退出应用 /p"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto report = PLUninstallerTask::parseCleanReport(c.text);
        std::size_t count = 0;
        for (const auto& [key, steps] : report) count += steps.size();
        EXPECT_EQ(count, c.steps.size()) << c.text;
        for (const auto& [key, type, description] : c.steps) {
            auto found = report.find(key);
            ASSERT_NE(found, report.end()) << c.text << " / " << key;
            ASSERT_FALSE(found->second.empty());
            EXPECT_EQ(found->second.front()->optType, type) << c.text;
            EXPECT_EQ(found->second.front()->optDesc, description) << c.text;
            EXPECT_TRUE(found->second.front()->success);
        }
    }
    // A newline splits a line: a name holding one cannot travel through the text.
    const auto split = PLUninstallerTask::parseCleanReport("id--0**/A\nB.app");
    EXPECT_EQ(split.size(), 2u);
}

TEST(PLUninstallerTask, CleanRunDoesTheScriptsWorkItselfAndRunsNoFileOfTheScriptsFolder) {
    const auto folder = PLAppleScript::systemScriptPath();
    ASSERT_TRUE(folder);
    const fs::path marker = kxptest::TestEnvironment::current().root() / "marker";
    // An executable that appends to the marker is planted under every script name in the scripts
    // folder, and as sudo, osascript, killall and pkexec at the front of PATH. A marker afterwards
    // would mean the clean run launched one of them.
    const std::string planted = "#!/bin/sh\necho ran >> '" + marker.string() + "'\n";
    const fs::path fakeBin = kxptest::TestEnvironment::current().root() / "bin";
    fs::create_directories(fakeBin);
    for (const fs::path& file : {*folder / "auclean.sh", *folder / "auquit.sh", *folder / "auclean.scpt",
                                 *folder / "auquit.scpt", fakeBin / "sudo", fakeBin / "osascript", fakeBin / "killall",
                                 fakeBin / "pkexec"}) {
        std::ofstream(file) << planted;
        ::chmod(file.c_str(), 0755);
    }
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (fakeBin.string() + ":" + path).c_str(), 1);

    // The name and identifier hold the report's separators and a newline, which the text parser
    // could not carry whole, so the exact key checked below must come from in-process work.
    const auto bundle = kxptest::writeApp(home() / "Applications", "Tool--x**y", "com.acme--Tool**\nid");
    const auto idle = kxptest::writeApp(home() / "Applications", "Idle", "com.acme.Idle");
    const std::string data = (home() / "Tool data").string();
    fs::create_directories(data);
    running({bundle});
    std::vector<fs::path> quit;
    PLUninstallerTask task;
    // The quitter stub records each bundle it is asked to quit and returns a count of 1, so no
    // real process is signalled.
    task.setQuitterForTesting([&quit](const fs::path& b) {
        quit.push_back(b);
        return std::size_t{1};
    });
    AppList apps{record(bundle, true, {data}), record(idle, true)};
    Clean clean;
    clean.run(task, apps);
    task.runQuitAppScript(apps);
    // The probe and PATH are restored before the assertions, so a failure leaves neither behind.
    PLAppInfo::setProcessProbeForTesting(nullptr);
    setenv("PATH", path.c_str(), 1);

    // readFile of the marker adds whatever ran to the failure message.
    EXPECT_FALSE(fs::exists(marker)) << readFile(marker);
    EXPECT_FALSE(clean.exception);
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_FALSE(fs::exists(idle));
    EXPECT_FALSE(fs::exists(data));
    EXPECT_TRUE(apps[0]->fileGroups()[1]->files()[0]->isRemoved());
    // One quit step for the running application, under its identifier as it is.
    ASSERT_EQ(clean.report->size(), 1u);
    const auto& [key, steps] = *clean.report->begin();
    EXPECT_EQ(key, "com.acme--Tool**\nid");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0]->optType, 0u);
    EXPECT_EQ(steps[0]->optDesc, "退出应用 " + bundle.string());
    // The clean run quits the running one; the quit script's work covers every bundle.
    EXPECT_EQ(quit, (std::vector<fs::path>{bundle, bundle, idle}));
    // The scripts are still written as the older engine wrote them.
    EXPECT_EQ(readFile(*folder / "auclean.sh").rfind("#! /bin/sh\nsudo killall ", 0), 0u);
    EXPECT_EQ(readFile(*folder / "auquit.sh").rfind("#! /bin/sh\nosascript -e ", 0), 0u);
}

TEST(PLUninstallerTask, CleanRunThatCannotWriteItsScriptEndsWithTheScriptFailure) {
    if (kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root writes anywhere";
    // As in the removal case, the read-only folder stops the script from being written; the clean
    // run then ends with scriptFailed, an empty report and the bundle intact.
    const auto folder = PLAppleScript::systemScriptPath();
    ASSERT_TRUE(folder);
    ::chmod(folder->c_str(), 0500);
    const auto bundle = kxptest::writeApp(home() / "Applications", "Tool", "com.acme.Tool");
    PLUninstallerTask task;
    Clean clean;
    clean.run(task, {record(bundle, true)});
    ::chmod(folder->c_str(), 0700);
    ASSERT_TRUE(clean.exception);
    EXPECT_EQ(clean.exception->code(), PLTaskErrorCode::scriptFailed);
    EXPECT_TRUE(clean.report->empty());
    EXPECT_TRUE(fs::exists(bundle));
}

TEST(PLUninstallerTask, CleanRunReportsAFileItCannotRemove) {
    const auto fixture = kxptest::TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "no root-owned fixture";
    if (kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root removes anything";
    const auto bundle = kxptest::writeApp(home() / "Applications", "Tool", "com.acme.Tool");
    auto app = record(bundle, true, {(*fixture / "locked/file").string()});
    PLUninstallerTask task;
    Clean clean;
    clean.run(task, {app});
    // One unremovable file fails the run with removeFailed. The bundle is still removed, and only
    // the locked entry carries an error.
    ASSERT_TRUE(clean.exception);
    EXPECT_EQ(clean.exception->code(), PLTaskErrorCode::removeFailed);
    EXPECT_TRUE(app->fileGroups()[0]->files()[0]->isRemoved());
    EXPECT_FALSE(app->fileGroups()[1]->files()[0]->isRemoved());
    EXPECT_TRUE(app->fileGroups()[1]->files()[0]->removeError());
}

namespace {

// Builds one dock tile: the URL sits under tile-data, file-data, _CFURLString, beside a fixed
// _CFURLStringType.
platform::Value tile(const std::string& url) {
    return platform::Value(platform::Dict{
        {"tile-data", platform::Value(platform::Dict{
                          {"file-data", platform::Value(platform::Dict{{"_CFURLString", std::string(url)},
                                                                       {"_CFURLStringType", std::int64_t{15}}})}})}});
}

std::string fileUrl(const fs::path& path) { return "file://" + replaced(path.string(), " ", "%20") + "/"; }

// Counts dock restarts instead of performing them, and reads and writes the persistent-apps array
// of the com.apple.dock defaults; inode tells whether the defaults file was replaced.
struct Dock {
    int restarts = 0;
    PLUninstallerTask task;
    Dock() { task.setDockRestart([this] { ++restarts; }); }
    void write(platform::Array tiles) {
        platform::UserDefaults dock("com.apple.dock");
        dock.set("persistent-apps", platform::Value(std::move(tiles)));
        ASSERT_TRUE(dock.synchronize());
    }
    platform::Array tiles() const {
        platform::UserDefaults dock("com.apple.dock");
        return dock.arrayForKey("persistent-apps");
    }
    ino_t inode() const {
        // A missing file leaves st zeroed, so the inode reads 0.
        struct stat st {};
        ::stat(platform::UserDefaults("com.apple.dock").filePath().c_str(), &st);
        return st.st_ino;
    }
};

}  // namespace

TEST(PLUninstallerTask, DockLosesTheChosenApplicationsTilesOnly) {
    const fs::path bundle = home() / "Applications/Foo Bar.app";
    const fs::path sibling = home() / "Applications/Foo Bar.app2";
    Dock dock;
    // The tiles for the bundle and for a file inside it are removed. Foo Bar.app2 shares the
    // prefix but is a different path, so it stays, as does the entry that is not a tile. The dock
    // restarts once.
    dock.write({tile(fileUrl(bundle)), tile(fileUrl(sibling)), tile(fileUrl(bundle / "Contents/MacOS/Foo")),
                platform::Value(std::string("not a tile"))});
    dock.task.removeIconFromDock({std::make_shared<PLAppInfo>(bundle.string())});
    EXPECT_EQ(dock.restarts, 1);
    const auto left = dock.tiles();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], tile(fileUrl(sibling)));
    EXPECT_EQ(left[1], platform::Value(std::string("not a tile")));
}

TEST(PLUninstallerTask, DockTilesInsideABundleGivenWithATrailingSlashGoToo) {
    const fs::path bundle = home() / "Applications/Foo.app";
    Dock dock;
    dock.write({tile(fileUrl(bundle / "Contents/MacOS/Foo")), tile(fileUrl(home() / "Applications/Foo.app2"))});
    // A trailing slash on the record's path still matches a tile inside the bundle, while the
    // .app2 sibling is kept.
    dock.task.removeIconFromDock({std::make_shared<PLAppInfo>(bundle.string() + "/")});
    EXPECT_EQ(dock.restarts, 1);
    EXPECT_EQ(dock.tiles(), platform::Array{tile(fileUrl(home() / "Applications/Foo.app2"))});
}

TEST(PLUninstallerTask, DockWithoutAMatchIsNotWritten) {
    Dock dock;
    dock.write({tile(fileUrl(home() / "Applications/Other.app"))});
    const ino_t before = dock.inode();
    // With no matching tile the dock is not restarted and the defaults file keeps its inode, which
    // here is the sign that it was not written again.
    dock.task.removeIconFromDock({std::make_shared<PLAppInfo>((home() / "Applications/Foo.app").string())});
    EXPECT_EQ(dock.restarts, 0);
    EXPECT_EQ(dock.inode(), before);
    EXPECT_EQ(dock.tiles().size(), 1u);
}
