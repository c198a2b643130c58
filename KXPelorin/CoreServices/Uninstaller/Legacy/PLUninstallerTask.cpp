/*
 * Removes the selected files of application records in one of three ways. The first removes files
 * directly, one record per concurrent iteration. The second hands the paths to an AppleScript
 * helper after asking running bundles to terminate. The third writes a shell script and then does
 * that script's work in-process. Each way sets every file's removed state or error on the main
 * queue and then calls the completion there with a PLTaskException, or null on success. The file
 * also builds a quit script and signals the processes of .app files in the first type-0 group,
 * parses the "key--type**path" report text, and drops Dock tiles that point into the records'
 * bundles. A process-wide instance holds the load task, the quitter (by default quitProcessesOf)
 * and a Dock restart hook, and both of the last two can be replaced.
 */
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLUninstallerTask.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>

#include "KXPelorin/CoreServices/AppleScript/PLAppleScript.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileAttr.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppInfo.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppInfoLoadTask.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Dispatch.h"
#include "Platform/ExitHolds.h"
#include "Platform/FileManager.h"
#include "Platform/RunningApplications.h"
#include "Platform/ScanFolders.h"
#include "Platform/UniqueFd.h"
#include "Platform/UserDefaults.h"
#include "Platform/Value.h"

namespace dispatch = platform::dispatch;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCleanScript = "auclean.sh";
constexpr const char* kQuitScript = "auquit.sh";
// Labels placed before the path in a report step's description: the first for quitting, the second
// for removal.
constexpr const char* kQuitStep = "退出应用";
constexpr const char* kRemoveStep = "移除文件";

// One shell word that the shell takes literally.
std::string quoted(const std::string& value) {
    // Each single quote closes the quoting, adds an escaped quote and reopens it. For example,
    // it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : value) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Backslash-escapes backslashes and double quotes for use inside an AppleScript string literal, so
// a"b becomes a\"b.
std::string appleScriptString(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// Only the last component counts: "/Applications/Foo.app" is true, but "/Applications/Foo.app/"
// has an empty filename and is false.
bool isAppPath(const std::string& path) { return fs::path(path).extension() == ".app"; }

// Calls `visit(app, file)` for every selected file, in record, group and file order.
template <class Visit>
void forEachSelected(const PLUninstallerTask::AppList& apps, Visit visit) {
    for (const auto& app : apps)
        for (const auto& group : app->fileGroups())
            for (const auto& file : group->files())
                if (file->isSelected()) visit(app, file);
}

// Removes the item itself: a symbolic link goes, what it points to stays.
std::optional<platform::Error> removeItem(const std::string& path) {
    // remove_all reports a missing path as success, so only real failures become an error, and
    // each error carries the path.
    std::error_code error;
    fs::remove_all(path, error);
    if (error) return platform::Error::fromErrno(error.value(), path);
    return std::nullopt;
}

// SIGTERM through a pidfd to each process whose executable lies inside the bundle, re-checked
// after the pidfd is open so that a reused pid is never signalled.
std::size_t quitProcessesOf(const fs::path& bundle) {
    // The program's own pid is skipped. Without the pidfd syscalls at build time the loop signals
    // nothing and 0 is returned. Only signals that were actually delivered are counted.
    std::size_t signalled = 0;
    for (pid_t pid : platform::RunningApplications::processesRunningFrom(bundle)) {
        if (pid == ::getpid()) continue;
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
        platform::UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        // A failed open, for example because the process has already exited, skips that pid.
        if (!fd.ok()) continue;
        // The fd pins the process that held the pid when it was opened. If the pid is still listed
        // as running from the bundle after that, the fd names that same process.
        const auto still = platform::RunningApplications::processesRunningFrom(bundle);
        if (std::find(still.begin(), still.end(), pid) == still.end()) continue;
        if (::syscall(SYS_pidfd_send_signal, fd.get(), SIGTERM, nullptr, 0) == 0) ++signalled;
#endif
    }
    return signalled;
}

std::shared_ptr<PLTaskException> scriptFailure(const std::string& description) {
    return std::make_shared<PLTaskException>(PLTaskErrorCode::scriptFailed, description);
}

// Written beside, then renamed over the old one; 0755 afterwards.
bool writeScript(const std::string& name, const std::string& content) {
    const auto folder = PLAppleScript::systemScriptPath();
    if (!folder) {
        PLLog::error("no scripts folder for " + name);
        return false;
    }
    const fs::path target = *folder / name;
    // The temporary file is in the same folder, so the rename stays on one file system and the
    // target is replaced in one step.
    const fs::path temporary = *folder / ("." + name + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        // The state is read after the flush, so errors from writing buffered bytes are caught as
        // well.
        if (!out) {
            PLLog::error("cannot write " + target.string());
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        PLLog::error("cannot write " + target.string() + ": " + error.message());
        fs::remove(temporary, error);
        return false;
    }
    ::chmod(target.c_str(), 0755);
    return true;
}

// A "file://" URL's path, percent escapes decoded; empty for anything else.
std::string pathOfFileUrl(const std::string& url) {
    const std::string scheme = "file://";
    if (url.rfind(scheme, 0) != 0) return {};
    std::string encoded = url.substr(scheme.size());
    if (encoded.rfind("localhost/", 0) == 0) encoded = encoded.substr(9);
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // Decodes only when two hex digits follow, so "a%20" gives "a b" while a trailing "%2" is
        // kept as it is.
        if (encoded[i] == '%' && i + 2 < encoded.size() && std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(encoded[i + 2]))) {
            path += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += encoded[i];
        }
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

const platform::Dict* dictAt(const platform::Dict& dict, const char* key) {
    auto found = dict.find(key);
    // Null when the key is missing or its value is not a dictionary.
    return found == dict.end() ? nullptr : found->second.get<platform::Dict>();
}

}  // namespace

PLUninstallerTask& PLUninstallerTask::shared() {
    // Allocated once and never deleted, so the instance stays usable during static destruction.
    static auto* const instance = new PLUninstallerTask();
    return *instance;
}

PLUninstallerTask::PLUninstallerTask()
    : appInfoLoadTask_(std::make_shared<PLAppInfoLoadTask>()), quitter_(quitProcessesOf), dockRestart_([] {}) {}

PLUninstallerTask::AppList PLUninstallerTask::loadAppListFromUserHomeDir() {
    return appInfoLoadTask_->loadAppListFromUserHomeDir();
}

PLUninstallerTask::AppList PLUninstallerTask::loadAppListFromApplicationsDir() {
    return appInfoLoadTask_->loadAppListFromApplicationsDir();
}

void PLUninstallerTask::loadAppListFromUserHomeDirWithCompletion(std::function<void(AppList)> completion) {
    appInfoLoadTask_->loadAppListFromUserHomeDir(std::move(completion));
}

void PLUninstallerTask::loadAppListFromApplicationsDirWithCompletion(std::function<void(AppList)> completion) {
    appInfoLoadTask_->loadAppListFromApplicationsDir(std::move(completion));
}

void PLUninstallerTask::loadAppRelatedFiles(const AppList& apps) { appInfoLoadTask_->loadAppRelatedFiles(apps); }

void PLUninstallerTask::cancelTask() { appInfoLoadTask_->cancelTask(); }

void PLUninstallerTask::uninstallApps(const AppList& apps, Completion completion) {
    // Each call makes a new queue for its single block.
    auto queue = dispatch::makeConcurrentQueue("com.legacy.uninstall.remove");
    queue->async([apps, completion = std::move(completion)] {
        // A removal under way ends before the program does.
        const dispatch::ExitHold removing;
        dispatch::nameExitHold(removing, "the uninstall of " + std::to_string(apps.size()) + " applications");
        std::mutex lock;
        std::optional<platform::Error> lastError;
        // Records are handled concurrently. lastError is shared under lock and each failure
        // overwrites it, so with several failures the exception carries whichever was written
        // last.
        dispatch::concurrentPerform(apps.size(), [&](std::size_t index) {
            const auto& app = apps[index];
            // Each iteration begins and ends its own access to the home folder.
            const fs::path home = PLFilePaths::shared().userHome();
            const bool accessing = PLFilePermission::beginAccessingPathUrl(home);
            PLLog::info("removing " + app->displayName());
            std::vector<std::pair<std::shared_ptr<PLAppFileAttr>, std::optional<platform::Error>>> outcomes;
            forEachSelected({app}, [&](const auto&, const std::shared_ptr<PLAppFileAttr>& file) {
                const std::string path = file->path();
                auto error = removeItem(path);
                PLLog::info(path + (error ? " not removed: " + error->description() : " removed"));
                outcomes.emplace_back(file, std::move(error));
            });
            // The files' state changes on the main queue, before the completion is queued.
            dispatch::mainQueue()->async([outcomes] {
                for (const auto& [file, error] : outcomes) {
                    file->setIsRemoved(!error);
                    if (error) file->setRemoveError(error);
                }
            });
            for (const auto& [file, error] : outcomes)
                if (error) {
                    std::lock_guard guard(lock);
                    lastError = error;
                }
            PLLog::info("removed " + app->displayName());
            if (accessing) PLFilePermission::endAccessingPathUrl(home);
        });
        // Without a completion the files are still updated on the main queue, and nothing else is
        // reported.
        if (!completion) return;
        std::shared_ptr<PLTaskException> exception;
        if (lastError) {
            exception = std::make_shared<PLTaskException>(PLTaskErrorCode::removeFailed, lastError->description());
            exception->setError(lastError);
        }
        dispatch::mainQueue()->async([completion, exception] { completion(exception); });
    });
}

void PLUninstallerTask::scriptUninstallApps(const AppList& apps, Completion completion) {
    dispatch::globalQueue()->async([apps, completion = std::move(completion)] {
        std::vector<std::string> bundles, paths;
        // Running .app bundles are collected for termination; every selected path is removed,
        // running or not.
        forEachSelected(apps, [&](const std::shared_ptr<PLAppInfo>& app, const std::shared_ptr<PLAppFileAttr>& file) {
            const std::string path = file->path();
            if (isAppPath(path) && app->isRunning()) bundles.push_back(path);
            paths.push_back(path);
        });
        if (!bundles.empty())
            PLAppleScript::terminateApps(bundles, [](const auto&, const std::optional<platform::Error>& error) {
                if (error) PLLog::error("terminate applications: " + error->description());
            });
        auto finish = [completion](std::shared_ptr<PLTaskException> exception) {
            if (completion) dispatch::mainQueue()->async([completion, exception] { completion(exception); });
        };
        // With no selected file at all, the completion receives a removeFailed exception with the
        // empty-removal domain.
        if (paths.empty()) {
            auto exception = std::make_shared<PLTaskException>(PLTaskErrorCode::removeFailed, kEmptyRemoveDomain);
            exception->setError(platform::Error{kEmptyRemoveDomain, kEmptyRemoveCode, ""});
            finish(exception);
            return;
        }
        const bool started =
            PLAppleScript::removeFiles(paths, [apps, finish](const auto&, const std::optional<platform::Error>& error) {
                if (error) {
                    PLLog::error("remove files: " + error->description());
                    auto exception = scriptFailure(error->description());
                    exception->setError(error);
                    finish(exception);
                    return;
                }
                // On success every selected file of every record is marked removed, since the
                // helper reports one result for all paths.
                dispatch::mainQueue()->async([apps] {
                    forEachSelected(apps, [](const auto&, const std::shared_ptr<PLAppFileAttr>& file) {
                        file->setIsRemoved(true);
                    });
                });
                finish(nullptr);
            });
        // A helper that could not start gives the completion a scriptFailed exception.
        if (!started) finish(scriptFailure("remove_files could not start"));
    });
}

std::string PLUninstallerTask::cleanShellScript(const AppList& apps) {
    std::string script = "#! /bin/sh\n";
    forEachSelected(apps, [&script](const std::shared_ptr<PLAppInfo>& app, const std::shared_ptr<PLAppFileAttr>& file) {
        const std::string path = file->path();
        if (isAppPath(path) && app->isRunning()) {
            script += "sudo killall " + quoted(fs::path(path).stem().string()) + "\n";
            script += "echo " + quoted(app->bundleID() + "--0**" + path) + "\n";
        }
        script += "sudo rm -rf " + quoted(path) + "\n";
    });
    return script;
}

std::string PLUninstallerTask::quitShellScript(const AppList& apps) {
    std::string script = "#! /bin/sh\n";
    for (const auto& app : apps)
        for (const auto& group : app->fileGroups()) {
            // Only each record's first type-0 group is used; the break below ends the group loop
            // after it.
            if (group->appFileGroupType() != 0) continue;
            for (const auto& file : group->files()) {
                const std::string path = file->path();
                if (!isAppPath(path)) continue;
                const std::string statement =
                    "tell application \"" + appleScriptString(fs::path(path).stem().string()) + "\" to quit";
                // A file "/A/Foo.app" gives osascript -e 'tell application "Foo" to quit'.
                script += "osascript -e " + quoted(statement) + "\n";
            }
            break;
        }
    return script;
}

bool PLUninstallerTask::createCleanShellScript(const AppList& apps) { return writeScript(kCleanScript, cleanShellScript(apps)); }

bool PLUninstallerTask::createQuitShellScript(const AppList& apps) { return writeScript(kQuitScript, quitShellScript(apps)); }

bool PLUninstallerTask::installAppleScript(const std::string& name) {
    const auto folder = PLAppleScript::systemScriptPath();
    if (!folder) {
        PLLog::error("installAppleScript Error getting directory URL: no scripts folder");
        return false;
    }
    const fs::path target = *folder / (name + ".scpt");
    auto& files = platform::FileManager::defaultManager();
    if (files.fileExists(target))
        if (auto removed = files.removeItem(target); !removed) {
            PLLog::error("installAppleScript Error copying script file: " + removed.error().description());
            return false;
        }
    const auto source = PLAppleScript::bundleScriptPathFor(name + ".scpt");
    if (!source) {
        PLLog::error("installAppleScript Error copying script file: no " + name + ".scpt among the resources");
        return false;
    }
    if (auto copied = files.copyItem(*source, target); !copied) {
        PLLog::error("installAppleScript Error copying script file: " + copied.error().description());
        return false;
    }
    return true;
}

void PLUninstallerTask::runCleanScript(const AppList& apps, ReportCompletion completion) {
    // The quitter is copied before going async, so a later setQuitterForTesting does not affect a
    // run already queued.
    auto quitter = quitter_;
    dispatch::globalQueue()->async([this, apps, quitter, completion = std::move(completion)] {
        auto finish = [completion](CleanReport report, std::shared_ptr<PLTaskException> exception) {
            if (completion)
                dispatch::mainQueue()->async([completion, report = std::move(report), exception]() mutable {
                    completion(std::move(report), exception);
                });
        };
        if (!createCleanShellScript(apps)) {
            finish({}, scriptFailure("cannot write " + std::string(kCleanScript)));
            return;
        }
        // A failed install only logs and does not stop the run.
        installAppleScript("auclean");
        // The script's work, done here as the user: nothing of the scripts folder is run.
        CleanReport report;
        std::string reportText;
        std::vector<std::pair<std::shared_ptr<PLAppFileAttr>, std::optional<platform::Error>>> outcomes;
        forEachSelected(apps, [&](const std::shared_ptr<PLAppInfo>& app, const std::shared_ptr<PLAppFileAttr>& file) {
            const std::string path = file->path();
            // A running bundle is signalled first and recorded as a quit step (type 0) under its
            // bundle identifier, with the same line the script would echo.
            if (isAppPath(path) && app->isRunning()) {
                quitter(path);
                const std::string key = app->bundleID();
                reportText += key + "--0**" + path + "\n";
                auto step = std::make_shared<PLUAppOptStep>();
                step->optType = 0;
                step->optDesc = std::string(kQuitStep) + " " + path;
                report[key].push_back(std::move(step));
            }
            // Every selected file is removed, running or not, and its outcome is kept for the
            // main-queue update.
            outcomes.emplace_back(file, removeItem(path));
        });
        PLLog::debug("clean report:\n" + reportText);
        std::shared_ptr<PLTaskException> exception;
        // The message comes from the first failure, while each later failure replaces the stored
        // error.
        for (const auto& [file, error] : outcomes)
            if (error) {
                if (!exception) exception = std::make_shared<PLTaskException>(PLTaskErrorCode::removeFailed, error->description());
                exception->setError(error);
            }
        dispatch::mainQueue()->async([outcomes] {
            for (const auto& [file, error] : outcomes) {
                file->setIsRemoved(!error);
                if (error) file->setRemoveError(error);
            }
        });
        // Queued after the state-update block on the same main queue.
        finish(std::move(report), exception);
    });
}

// Runs synchronously on the caller's thread. It picks files by the same first-type-0-group rule as
// quitShellScript and sums the counts the quitter returns.
void PLUninstallerTask::runQuitAppScript(const AppList& apps) {
    if (!createQuitShellScript(apps)) {
        PLLog::error("quit script: cannot write " + std::string(kQuitScript));
        return;
    }
    installAppleScript("auquit");
    std::size_t quit = 0;
    for (const auto& app : apps)
        for (const auto& group : app->fileGroups()) {
            if (group->appFileGroupType() != 0) continue;
            for (const auto& file : group->files())
                if (isAppPath(file->path())) quit += quitter_(file->path());
            break;
        }
    PLLog::debug("quit script: " + std::to_string(quit) + " processes asked to quit");
}

PLUninstallerTask::CleanReport PLUninstallerTask::parseCleanReport(const std::string& text) {
    CleanReport report;
    if (text.empty()) return report;
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (const auto& line : lines) {
        const auto first = line.find("--");
        // The key ends at the first "--" and the tail starts after the last one, so a key that
        // itself contains "--" is cut short.
        const std::string key = first == std::string::npos ? line : line.substr(0, first);
        const auto last = line.rfind("--");
        const std::string tail = last == std::string::npos ? line : line.substr(last + 2);
        std::vector<std::string> fields;
        std::string::size_type from = 0;
        for (;;) {
            const auto at = tail.find("**", from);
            fields.push_back(tail.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos) break;
            from = at + 2;
        }
        auto step = std::make_shared<PLUAppOptStep>();
        // strtoll yields 0 for a non-numeric field, which picks the quit label; any nonzero type
        // picks the removal label.
        step->optType = static_cast<std::uint64_t>(std::strtoll(fields.front().c_str(), nullptr, 10));
        step->optDesc = std::string(step->optType != 0 ? kRemoveStep : kQuitStep) + " " + fields.back();
        report[key].push_back(std::move(step));
    }
    return report;
}

void PLUninstallerTask::removeIconFromDock(const AppList& apps) {
    platform::UserDefaults dock("com.apple.dock");
    dock.synchronize();
    // Tiles whose file URL lies at or inside any record's bundle are dropped; all others are kept
    // in their order.
    const platform::Value value = dock.object("persistent-apps");
    const auto* tiles = value.get<platform::Array>();
    if (!tiles) return;
    platform::Array kept;
    bool marked = false;
    for (const auto& tile : *tiles) {
        std::string path;
        // A missing level or a non-file URL leaves path empty, and such a tile is always kept.
        if (const auto* entry = tile.get<platform::Dict>())
            if (const auto* data = dictAt(*entry, "tile-data"))
                if (const auto* file = dictAt(*data, "file-data"))
                    if (auto url = file->find("_CFURLString"); url != file->end())
                        if (const auto* text = url->second.get<std::string>()) path = pathOfFileUrl(*text);
        const bool chosen = !path.empty() && std::any_of(apps.begin(), apps.end(), [&path](const auto& app) {
            const std::string& bundle = app->bundlePath();
            return platform::ScanFolders::isAtOrInside(path, bundle);
        });
        if (chosen)
            marked = true;
        else
            kept.push_back(tile);
    }
    // The defaults are written, and the restart hook run, only when at least one tile was dropped.
    if (!marked) return;
    dock.set("persistent-apps", platform::Value(std::move(kept)));
    dock.synchronize();
    if (dockRestart_) dockRestart_();
}

// A null quitter restores quitProcessesOf.
void PLUninstallerTask::setQuitterForTesting(Quitter quitter) { quitter_ = quitter ? std::move(quitter) : quitProcessesOf; }

void PLUninstallerTask::setDockRestart(std::function<void()> restart) { dockRestart_ = std::move(restart); }
