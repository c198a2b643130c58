// The handlers behind the program's script files. Each script execs us as
//   kxp-script-helper <handler> <arguments…>
// where a list argument is its count followed by its items. Success: exit status 0. Failure:
// a message on stderr and status 1 (64 for a malformed command line, before anything is done).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Bundle.h"
#include "Platform/Digest.h"
#include "Platform/Dispatch.h"
#include "Platform/Elevator.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "Platform/RunningApplications.h"
#include "Platform/Trash.h"
#include "Platform/Workspace.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

constexpr int kUsage = 64;
constexpr const char* kEmptyInputMd5 = "d41d8cd98f00b204e9800998ecf8427e";
// Both editions' identifiers of our two programs.
constexpr const char* kOurIdentifiers[] = {"com.orb.solvane.web", "com.orb.solvane.store",
                                           "com.orb.solvane.webtray", "com.orb.solvane.storeTray"};

struct UsageError {
    std::string why;
};

// The handler's arguments, read front to back.
class Arguments {
public:
    Arguments(int argc, char** argv, int first) : argv_(argv + first, argv + argc) {}
    std::string text() {
        if (next_ >= argv_.size()) throw UsageError{"missing argument"};
        return argv_[next_++];
    }
    std::vector<std::string> list() {
        const std::string count = text();
        char* end = nullptr;
        errno = 0;
        long n = std::strtol(count.c_str(), &end, 10);
        if (count.empty() || errno || *end || n < 0 || static_cast<std::size_t>(n) > argv_.size() - next_)
            throw UsageError{"bad list count '" + count + "'"};
        std::vector<std::string> items(argv_.begin() + next_, argv_.begin() + next_ + n);
        next_ += n;
        return items;
    }
    void end() const {
        if (next_ != argv_.size()) throw UsageError{"too many arguments"};
    }
    bool atEnd() const { return next_ == argv_.size(); }

private:
    std::vector<std::string> argv_;
    std::size_t next_ = 0;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

fs::path ownFolder() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

platform::Elevator elevator() { return platform::Elevator(ownFolder() / "kxp-privileged-helper"); }

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool pathExists(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Reads the helper's result lines, one per request; the message of the first that failed.
std::optional<std::string> firstFailure(const platform::Result<platform::Elevator::Outcome>& outcome,
                                        const std::vector<std::string>& subjects) {
    if (!outcome) return outcome.error().message;
    std::vector<std::string> lines;
    std::string rest = outcome->output;
    for (std::size_t at; (at = rest.find('\n')) != std::string::npos; rest.erase(0, at + 1))
        lines.push_back(rest.substr(0, at));
    if (lines.size() != subjects.size())
        return "the privileged helper gave no answer (status " + std::to_string(outcome->status) + ")";
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] != "ok") return subjects[i] + ": " + lines[i];
    return std::nullopt;
}

// Removes as the user first; what the user may not remove goes to the privileged helper.
int removeFiles(Arguments& args) {
    const std::string title = args.text();  // pkexec shows its own prompt
    const auto paths = args.list();
    args.end();
    std::vector<std::string> denied;
    std::string firstError;
    for (const auto& path : paths) {
        if (path.empty() || path.front() != '/') {
            if (firstError.empty()) firstError = path + ": not an absolute path";
            continue;
        }
        if (!pathExists(path)) continue;
        auto removed = platform::FileManager::defaultManager().removeItem(path);
        if (removed) continue;
        if (removed.error().isPermissionDenied())
            denied.push_back(path);
        else if (firstError.empty())
            firstError = removed.error().description();
    }
    if (!denied.empty()) {
        std::vector<std::string> request{"remove", std::to_string(denied.size())};
        request.insert(request.end(), denied.begin(), denied.end());
        if (auto failure = firstFailure(elevator().run(request), denied); failure && firstError.empty())
            firstError = *failure;
    }
    return firstError.empty() ? 0 : fail(firstError);
}

int removeFilesViaFinder(Arguments& args) {
    const auto paths = args.list();
    args.end();
    std::string firstError;
    for (const auto& path : paths) {
        auto moved = platform::Trash::trash(path);
        if (!moved && firstError.empty()) firstError = moved.error().description();
    }
    return firstError.empty() ? 0 : fail(firstError);
}

int removeFilesViaSystemEvents(Arguments& args) {
    const auto paths = args.list();
    args.end();
    std::string firstError;
    for (const auto& path : paths) {
        auto removed = platform::FileManager::defaultManager().removeItem(path);
        if (!removed && firstError.empty()) firstError = removed.error().description();
    }
    return firstError.empty() ? 0 : fail(firstError);
}

int emptyTrash(Arguments& args) {
    args.end();
    auto emptied = platform::Trash::empty();
    return emptied ? 0 : fail(emptied.error().description());
}

// Our programs are asked over the bus; other applications get SIGTERM, matched by name.
int terminate(Arguments& args) {
    const auto names = args.list();
    args.end();
    platform::RunningApplications running(platform::RunningApplications::defaultOptions());
    running.refresh();
    const auto applications = running.runningApplications();
    for (const auto& name : names) {
        for (const char* identifier : kOurIdentifiers) {
            const fs::path bundle = platform::Workspace::urlForApplication(identifier);
            if (bundle.empty()) continue;
            const auto ours = platform::Bundle::at(bundle);
            if (ours && ours->executablePath().filename() == name && platform::Workspace::isRunning(identifier))
                platform::Workspace::terminate(identifier);
        }
        for (const auto& application : applications)
            if (application->localizedName() == name) application->terminate();
    }
    return 0;
}

int runAndWait(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = -1;
    int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 127;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int upgrade(Arguments& args) {
    const std::string url = args.text();
    const std::string name = args.text();
    const std::string md5 = args.text();
    const auto identifiers = args.list();
    const std::string title = args.text();
    args.end();
    if (!isPlainName(name)) return fail("not a package file name: " + name);
    // Without a real digest nothing proves the download is the package we were told of.
    if (md5.empty() || md5 == kEmptyInputMd5) return fail("no digest for the package");
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return fail("not a download address: " + url);

    auto folder = platform::FileManager::defaultManager().createTemporaryDirectory("kxp-upgrade-");
    if (!folder) return fail(folder.error().description());
    const fs::path package = *folder / name;
    int result = 0;
    if (runAndWait({"/usr/bin/curl", "--fail", "--silent", "--show-error", "--location", "--proto", "=http,https",
                    "--output", package.string(), "--url", url}) != 0) {
        result = fail("cannot download " + url);
    } else if (auto digest = platform::Digest::ofFile(platform::DigestAlgorithm::md5, package);
               !digest || platform::Digest::hex(*digest) != md5) {
        result = fail("the download does not match its digest");
    } else {
        for (const auto& identifier : identifiers)
            if (platform::Workspace::isRunning(identifier)) platform::Workspace::terminate(identifier);
        if (auto failure = firstFailure(elevator().run({"install-package", package.string(), md5}), {name}))
            result = fail(*failure);
    }
    platform::FileManager::defaultManager().removeItem(*folder);
    return result;
}

// Replaces this process with the script, which then runs with the user's rights only.
int execScript(const fs::path& script) {
    std::string path = script.string();
    char* argv[] = {path.data(), nullptr};
    execve(path.c_str(), argv, environ);
    return fail("cannot run " + path + ": " + std::strerror(errno));
}

int executeBashScript(Arguments& args) {
    const std::string path = args.text();
    args.text();  // prompt message: nothing is elevated
    args.end();
    if (path.empty() || path.front() != '/') return fail("not an absolute path: " + path);
    return execScript(path);
}

// "runScript" of auclean and auquit: a shell script from another program's scripts folder.
int runScript(Arguments& args) {
    const std::string identifier = args.text();
    const std::string name = args.text();
    if (!args.atEnd()) args.text();  // prompt text of auclean
    args.end();
    if (!isPlainName(identifier) || !isPlainName(name)) return fail("not a script name: " + name);
    const fs::path folder = platform::Layout::scriptsFolder(identifier);
    if (folder.empty()) return fail("no scripts folder");
    fs::path script = folder / name;
    if (!pathExists(script) && pathExists(folder / (name + ".sh"))) script = folder / (name + ".sh");
    return execScript(script);
}

int dispatchHandler(const std::string& handler, Arguments& args) {
    if (handler == "remove_files") return removeFiles(args);
    if (handler == "remove_files_via_finder") return removeFilesViaFinder(args);
    if (handler == "remove_files_via_system_events") return removeFilesViaSystemEvents(args);
    if (handler == "empty_trash") return emptyTrash(args);
    if (handler == "terminate") return terminate(args);
    if (handler == "upgrade") return upgrade(args);
    if (handler == "execute_bash_script") return executeBashScript(args);
    if (handler == "runScript") return runScript(args);
    throw UsageError{"unknown handler '" + handler + "'"};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kxp-script-helper <handler> <arguments>...\n");
        return kUsage;
    }
    int status;
    try {
        Arguments args(argc, argv, 2);
        status = dispatchHandler(argv[1], args);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "kxp-script-helper %s: %s\n", argv[1], error.why.c_str());
        status = kUsage;
    }
    platform::dispatch::shutdown();
    return status;
}
