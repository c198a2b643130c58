// The handlers behind the program's script files. Each script execs us as
//   kxp-script-helper <handler> <text arguments…>
// with every list argument on stdin (ListInput.h), in order, then the end of the input; a
// handler takes no input that does not end so (one cut short). Handlers that take a list of
// paths answer each path with a line of its own on stdout, in order (UserScriptTask::resultLine).
// Success: exit status 0. Failure: a message on stderr and status 1 (64 for a malformed
// request, before anything is done). An upgrade that asked a running program to quit, or whose
// caller has gone, also tells the program's log.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KXPelorin/Helpers/ListInput.h"
#include "PLLib/Logs/PLLogFormatter.h"
#include "Platform/Bundle.h"
#include "Platform/Clock.h"
#include "Platform/Digest.h"
#include "Platform/Dispatch.h"
#include "Platform/Elevator.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "Platform/LogFile.h"
#include "Platform/RunningApplications.h"
#include "Platform/ScanFolders.h"
#include "Platform/Settings.h"
#include "Platform/Subprocess.h"
#include "Platform/Trash.h"
#include "Platform/UniqueFd.h"
#include "Platform/UserScriptTask.h"
#include "Platform/Workspace.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using platform::Error;

constexpr int kUsage = 64;
constexpr const char* kEmptyInputMd5 = "d41d8cd98f00b204e9800998ecf8427e";
// Both editions' identifiers of our two programs.
constexpr const char* kOurIdentifiers[] = {"com.orb.solvane.web", "com.orb.solvane.store",
                                           "com.orb.solvane.webtray", "com.orb.solvane.storeTray"};
// The download gives up on a server that does not connect or stalls: seconds, and the lowest
// rate in bytes per second that still counts as progress. The caller may shorten the times
// through its environment (tests do).
constexpr long kConnectTimeout = 30;
constexpr long kStallTime = 60;
constexpr long kStallRate = 1024;

struct UsageError {
    std::string why;
};

// The handler's arguments: texts from the command line, lists from stdin, read front to back.
class Arguments {
public:
    Arguments(int argc, char** argv, int first) : argv_(argv + first, argv + argc) {}
    std::string text() {
        if (next_ >= argv_.size()) throw UsageError{"missing argument"};
        return argv_[next_++];
    }
    std::vector<std::string> list() {
        auto items = input_.next();
        if (!items) throw UsageError{"no whole list on stdin (the input is cut short or malformed)"};
        return std::move(*items);
    }
    void end() const {
        if (next_ != argv_.size()) throw UsageError{"too many arguments"};
        if (!input_.whole()) throw UsageError{"the input is cut short or runs on past its lists"};
    }
    bool atEnd() const { return next_ == argv_.size(); }
    // Whether another list follows on stdin: anything but the end of the input.
    bool hasList() { return !input_.atEnd(); }

private:
    std::vector<std::string> argv_;
    std::size_t next_ = 0;
    helpers::ListInput input_;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

fs::path ownFolder() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

// The request stays in our process group: the program that ran us ends that group at its exit,
// and a password prompt still open goes with us (unless it started us in a session of our own,
// as it starts the upgrade, which quits it).
platform::Elevator elevator() {
    platform::Elevator elevator(ownFolder() / "kxp-privileged-helper");
    elevator.setProcessGroup(platform::subprocess::ProcessGroup::callers);
    return elevator;
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool pathExists(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Nothing is there (any more): the item counts as removed. Looked for as a removal walks to it,
// from the same root and without following a link on the way: a path that leads through a link
// (dangling or not) is not gone, it was refused.
bool isGone(const std::string& path, const platform::removal::ScanRoot& root) {
    using platform::removal::Status;
    platform::removal::Outcome opened;
    std::string name;
    platform::UniqueFd folder(platform::removal::openParent(platform::FileManager::removalRootFor(path, root), path,
                                                            name, opened));
    if (!folder.ok()) return opened.status == Status::gone || opened.status == Status::notFolderInPath;
    struct stat st {};
    return fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

bool isAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

// One answer line per item on stdout, in order; a summary on stderr when any failed.
int answer(const std::vector<std::optional<Error>>& outcomes) {
    std::string out;
    std::size_t failures = 0;
    const Error* first = nullptr;
    for (const auto& outcome : outcomes) {
        out += platform::UserScriptTask::resultLine(outcome);
        out += '\n';
        if (outcome && !first) first = &*outcome;
        failures += outcome ? 1 : 0;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    if (!failures) return 0;
    return fail(std::to_string(failures) + " of " + std::to_string(outcomes.size()) +
                " items failed; the first: " + first->description());
}

// What a scan saw of each path, when the caller sent it: one record per path (removal::Record
// text, maybe without its root), "" for none.
using Records = std::vector<std::optional<platform::removal::Record>>;

Records recordsOf(Arguments& args, std::size_t count) {
    Records records(count);
    if (!args.hasList()) return records;
    const auto texts = args.list();
    if (texts.size() != count) throw UsageError{"one record per path"};
    for (std::size_t i = 0; i < count; ++i) {
        if (texts[i].empty()) continue;
        records[i] = platform::removal::Record::fromText(texts[i]);
        if (!records[i]) throw UsageError{"not a record: " + texts[i]};
    }
    return records;
}

platform::removal::ScanRoot rootOf(const std::optional<platform::removal::Record>& record) {
    return record ? record->root : platform::removal::ScanRoot{};
}

// The information file of a Trash entry as it is before the entry goes; nothing for any other path.
std::optional<platform::ItemIdentity> trashInformationOf(const std::string& path) {
    static const fs::path trash = platform::Trash::filesFolder();  // one run, one environment
    const fs::path item(path);
    if (trash.empty() || item.parent_path() != trash) return std::nullopt;
    const fs::path file = platform::Trash::informationFile(item.filename().string());
    if (file.empty()) return std::nullopt;
    auto identity = platform::FileManager::defaultManager().identityOfItem(file);
    return identity ? std::optional<platform::ItemIdentity>(*identity) : std::nullopt;
}

// An entry of the Trash that went loses the information file it had; one that another program
// wrote for a new entry of that name meanwhile stays.
void forgetIfTrashEntry(const std::string& path, const std::optional<platform::ItemIdentity>& information) {
    if (information) platform::Trash::eraseInformation(fs::path(path).filename().string(), *information);
}

// One elevation for every path the user may not remove; each keeps its own outcome.
void removeWithElevation(const std::vector<std::string>& paths, const Records& records,
                         const std::vector<std::optional<platform::ItemIdentity>>& informations,
                         const std::vector<std::size_t>& denied, std::vector<std::optional<Error>>& outcomes) {
    std::vector<std::string> request, expected;
    for (std::size_t index : denied) {
        request.push_back(paths[index]);
        expected.push_back(records[index] ? records[index]->identity.text() : std::string());
    }
    const auto outcome = elevator().run({"remove"}, platform::Elevator::removalInput(request, expected));
    std::vector<std::string> lines;
    if (outcome) lines = platform::Elevator::answerLines(outcome->output);
    const bool answered = outcome && lines.size() == denied.size();
    const std::string why = !outcome ? outcome.error().message
                                     : "the privileged helper gave no answer (status " +
                                           std::to_string(outcome->status) + ")";
    for (std::size_t k = 0; k < denied.size(); ++k) {
        auto& result = outcomes[denied[k]];
        if (!outcome && outcome.error().message == platform::kElevationCancelled)
            result = outcome.error();
        else if (!answered)
            result->message += "; " + why;  // still the item's own refusal
        else if (lines[k] == "ok")
            result.reset();
        else
            result = Error{platform::kElevatorErrorDomain, 1, lines[k]};
        if (result && isGone(paths[denied[k]], rootOf(records[denied[k]]))) result.reset();  // went meanwhile
        if (!result) forgetIfTrashEntry(paths[denied[k]], informations[denied[k]]);
    }
}

// Removes (or trashes) each path as the user, each only while it is what the scan saw when its
// identity came along; what the user may not remove goes, all at once, to the privileged helper
// when `elevate`.
int removeEach(const std::vector<std::string>& paths, const Records& records, bool toTrash, bool elevate) {
    std::vector<std::optional<Error>> outcomes(paths.size());
    std::vector<std::optional<platform::ItemIdentity>> informations(paths.size());
    std::vector<std::size_t> denied;
    auto& files = platform::FileManager::defaultManager();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (!isAbsolute(path)) {
            outcomes[i] = Error::fromErrno(EINVAL, "not an absolute path");
            continue;
        }
        const auto& record = records[i];
        if (!toTrash) informations[i] = trashInformationOf(path);
        if (isGone(path, rootOf(record))) {
            forgetIfTrashEntry(path, informations[i]);
            continue;
        }
        platform::Result<void> done;
        if (toTrash) {
            auto trashed = record ? platform::Trash::trash(path, *record) : platform::Trash::trash(path);
            if (!trashed) done = trashed.error();
        } else {
            done = record ? files.removeItem(path, *record) : files.removeItem(path);
        }
        if (done || isGone(path, rootOf(record))) {
            forgetIfTrashEntry(path, informations[i]);
            continue;
        }
        outcomes[i] = done.error();
        if (elevate && done.error().isPermissionDenied()) denied.push_back(i);
    }
    if (!denied.empty()) removeWithElevation(paths, records, informations, denied, outcomes);
    return answer(outcomes);
}

int removeFiles(Arguments& args) {
    args.text();  // prompt title: pkexec shows its own prompt
    const auto paths = args.list();
    const auto records = recordsOf(args, paths.size());
    args.end();
    return removeEach(paths, records, false, true);
}

int removeFilesViaFinder(Arguments& args) {
    const auto paths = args.list();
    const auto records = recordsOf(args, paths.size());
    args.end();
    return removeEach(paths, records, true, false);
}

int removeFilesViaSystemEvents(Arguments& args) {
    const auto paths = args.list();
    const auto records = recordsOf(args, paths.size());
    args.end();
    return removeEach(paths, records, false, false);
}

int emptyTrash(Arguments& args) {
    args.end();
    auto emptied = platform::Trash::empty();
    return emptied ? 0 : fail(emptied.error().description());
}

int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// The folders a removed bundle's processes run from: where it was, and (moved to the Trash)
// where it is now.
std::vector<fs::path> bundleFolders(const std::vector<fs::path>& bundles) {
    std::map<fs::path, std::vector<fs::path>> trashed;
    const fs::path trash = platform::Trash::filesFolder();
    std::error_code ec;
    if (!trash.empty())
        for (fs::directory_iterator it(trash, ec), end; !ec && it != end; it.increment(ec))
            if (auto original = platform::Trash::originalPath(it->path().filename().string()))
                trashed[*original].push_back(it->path());
    std::vector<fs::path> folders;
    for (const auto& path : bundles) {
        folders.push_back(path);
        if (const auto found = trashed.find(path); found != trashed.end())
            folders.insert(folders.end(), found->second.begin(), found->second.end());
    }
    return folders;
}

std::set<pid_t> processesRunningFrom(const std::vector<fs::path>& folders) {
    std::set<pid_t> pids;
    for (const auto& folder : folders)
        for (pid_t pid : platform::RunningApplications::processesRunningFrom(folder)) pids.insert(pid);
    return pids;
}

// Ends the processes that run from the given application bundles (their executable lies
// inside one); our own programs are asked over the bus instead. Nothing is matched by name.
int terminate(Arguments& args) {
    const auto given = args.list();
    args.end();
    std::vector<fs::path> bundles;
    for (const auto& bundle : given) {
        fs::path path = fs::path(bundle).lexically_normal();
        if (!path.has_filename()) path = path.parent_path();  // a trailing "/"
        if (isAbsolute(bundle) && path.extension() == ".app")
            bundles.push_back(path);
        else
            std::fprintf(stderr, "not an application bundle, left alone: %s\n", bundle.c_str());
    }
    const auto folders = bundleFolders(bundles);

    std::vector<fs::path> ours;
    for (const char* identifier : kOurIdentifiers) {
        const fs::path bundle = platform::Workspace::urlForApplication(identifier);
        if (bundle.empty()) continue;
        ours.push_back(bundle);
        const bool removed = std::any_of(folders.begin(), folders.end(),
                                         [&bundle](const fs::path& folder) { return platform::ScanFolders::isAtOrInside(bundle, folder); });
        if (removed && platform::Workspace::isRunning(identifier)) platform::Workspace::terminate(identifier);
    }
    std::set<pid_t> spared = processesRunningFrom(ours);
    spared.insert(getpid());

    // A pid may be reused between the look-up and the pidfd: only a pidfd whose process still
    // runs from a removed bundle afterwards is signalled.
    std::map<pid_t, platform::UniqueFd> pidfds;
    for (pid_t pid : processesRunningFrom(folders))
        if (!spared.count(pid))
            if (platform::UniqueFd fd(openPidfd(pid)); fd.ok()) pidfds.emplace(pid, std::move(fd));
    const std::set<pid_t> still = processesRunningFrom(folders);
    for (const auto& [pid, fd] : pidfds)
        if (still.count(pid)) syscall(SYS_pidfd_send_signal, fd.get(), SIGTERM, nullptr, 0);
    return 0;
}

// A time limit from the caller's environment, in whole seconds; else the default.
long secondsFromEnvironment(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    return errno || *end || value < 1 || value > fallback ? fallback : value;
}

bool isHttpsAddress(const std::string& url) {
    std::string scheme = url.substr(0, 8);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "https://";
}

// HTTPS only, redirects included, and never waiting for ever on a silent server.
std::optional<std::string> download(const std::string& url, const fs::path& to) {
    std::vector<std::string> argv{"/usr/bin/curl", "--fail", "--silent", "--show-error", "--location",
                                  "--proto", "=https", "--proto-redir", "=https",
                                  "--connect-timeout",
                                  std::to_string(secondsFromEnvironment("KXP_DOWNLOAD_CONNECT_TIMEOUT", kConnectTimeout)),
                                  "--speed-limit", std::to_string(kStallRate), "--speed-time",
                                  std::to_string(secondsFromEnvironment("KXP_DOWNLOAD_STALL_TIME", kStallTime))};
    if (const std::string ca = platform::Settings::string("CA_FILE"); !ca.empty()) {
        argv.push_back("--cacert");
        argv.push_back(ca);
    }
    argv.insert(argv.end(), {"--output", to.string(), "--url", url});
    const auto ran = platform::subprocess::run(argv, platform::subprocess::ErrorOutput::captured, 65536);
    if (!ran) return ran.error().description();
    if (ran->status == 0) return std::nullopt;
    std::string why = ran->errorOutput;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    return why.empty() ? "curl failed with status " + std::to_string(ran->status) : why;
}

// The program whose helpers we are: <X>.app/Contents/Helpers/<us>; none when we lie elsewhere.
std::shared_ptr<platform::Bundle> programBundle() {
    const fs::path bundle = ownFolder().parent_path().parent_path();
    return bundle.extension() == ".app" ? platform::Bundle::at(bundle) : nullptr;
}

using LogLines = std::vector<std::pair<PLLogLevel, std::string>>;

// Appends the lines to the program's main log as its own logger writes them; false when they
// could not be written.
bool writeToProgramLog(const LogLines& lines, int line = __builtin_LINE()) {
    const auto bundle = programBundle();
    const fs::path file = platform::LogFile::mainFileOf(platform::LogFile::namesOf(bundle.get()));
    if (file.empty()) return false;
    const PLLogFormatter formatter(2);  // the main log's
    std::string text;
    for (const auto& [level, message] : lines) {
        text += formatter.format(
            PLLogRecord{level, message, "kxp-script-helper", "upgrade", line, platform::Clock::current().now()});
        text += '\n';
    }
    return !platform::LogFile::append(file, text);
}

// Whether whoever read our error output has gone: a pipe or socket whose reading end is closed.
bool callerHasGone() {
    pollfd p{STDERR_FILENO, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

// The outcome as lines of the program's log: the install's messages, then the result.
LogLines outcomeLines(const std::string& package, const std::string& messages, const std::optional<std::string>& failure,
                      bool callerGone) {
    LogLines lines;
    std::size_t start = 0;
    for (std::size_t end; start < messages.size(); start = end + 1) {
        end = messages.find('\n', start);
        if (end == std::string::npos) end = messages.size();
        if (end > start) lines.emplace_back(PLLogLevel::info, "upgrade install: " + messages.substr(start, end - start));
    }
    if (!failure)
        lines.emplace_back(PLLogLevel::info,
                           "upgrade installed " + package + (callerGone ? " after the program ended" : ""));
    lines.emplace_back(failure ? PLLogLevel::error : PLLogLevel::info,
                       "upgrade result:nil error:" + (failure ? *failure : std::string("nil")));
    return lines;
}

// The end of an upgrade: the install's messages, then the failure (none: it installed), on our
// caller's error output as any handler's. The upgrade quits its caller among the programs it
// replaces, and a fast failure comes back before the caller has ended, which then drops what it
// read (it writes its "upgrade result:" line to its standard error, not to its log). So once a
// running program was asked to quit, or the caller has gone, both go into the program's own log
// too, to be there at its next start. True once they reached the log, or, with nothing quit, the caller.
bool tellOutcome(const std::string& package, const std::string& messages, const std::optional<std::string>& failure,
                 bool quitAsked) {
    const auto tellCaller = [&] {
        return !callerHasGone() &&
               platform::writeAll(STDERR_FILENO, messages + (failure ? *failure + "\n" : std::string())) == 0;
    };
    if (!quitAsked && tellCaller()) return true;
    // The log first: a caller that holds its pipe open but no longer reads would hold us up.
    const bool logged = writeToProgramLog(outcomeLines(package, messages, failure, callerHasGone()));
    if (quitAsked) tellCaller();
    return logged;
}

std::string readAll(int fd) {
    std::string text;
    char buffer[16384];
    ssize_t got;
    for (off_t at = 0; (got = pread(fd, buffer, sizeof buffer, at)) > 0; at += got)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// Quits the programs, then installs the checked package through the privileged helper. Our error
// output is our caller's pipe, which closes when the caller quits: meanwhile the install's messages
// (the privileged helper's, the package tool's) go to `messagesFile`, or to /dev/null when it
// cannot be made, so that none of their writes meets a reader that has gone. Nothing is quit
// unless that is arranged. The messages are added to `messages`; the failure, if any, returned.
// `quitAsked` tells whether a running program was asked to quit.
std::optional<std::string> install(const fs::path& package, const std::string& md5,
                                   const std::vector<std::string>& identifiers, const fs::path& messagesFile,
                                   std::string& messages, bool& quitAsked) {
    // Read at once: building the text may change errno.
    const auto why = [](const char* what, int error = errno) { return what + std::string(": ") + std::strerror(error); };
    platform::UniqueFd callers(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    if (!callers.ok()) return why("cannot set our error output aside for the install");
    platform::UniqueFd kept(open(messagesFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    platform::UniqueFd sink;
    if (!kept.ok()) {
        const int error = errno;
        messages += "the install's messages go to /dev/null: cannot create " + messagesFile.string() + ": " +
                    std::strerror(error) + "\n";
        sink = platform::UniqueFd(open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!sink.ok()) return why("cannot open /dev/null for the install's messages");
    }
    if (dup2(kept.ok() ? kept.get() : sink.get(), STDERR_FILENO) < 0) return why("cannot redirect the install's messages");

    for (const auto& identifier : identifiers) {
        if (!platform::Workspace::isRunning(identifier)) continue;
        quitAsked = true;
        platform::Workspace::terminate(identifier);
    }
    const auto installed = elevator().run({"install-package", package.string(), md5});
    dup2(callers.get(), STDERR_FILENO);
    if (kept.ok()) messages += readAll(kept.get());

    const auto lines = installed ? platform::Elevator::answerLines(installed->output) : std::vector<std::string>{};
    if (!installed) return installed.error().message;
    if (lines.size() != 1) return "the privileged helper gave no answer (status " + std::to_string(installed->status) + ")";
    if (lines.front() != "ok") return package.filename().string() + ": " + lines.front();
    return std::nullopt;
}

int upgrade(Arguments& args) {
    const std::string url = args.text();
    const std::string name = args.text();
    const std::string md5 = args.text();
    const auto identifiers = args.list();
    args.text();  // prompt title: pkexec shows its own prompt
    args.end();
    if (!isPlainName(name)) return fail("not a package file name: " + name);
    // Without a real digest nothing proves the download is the package we were told of.
    if (md5.empty() || md5 == kEmptyInputMd5) return fail("no digest for the package");
    if (!isHttpsAddress(url)) return fail("not an HTTPS download address: " + url);
    auto& files = platform::FileManager::defaultManager();
    auto folder = files.createTemporaryDirectory("kxp-upgrade-");
    if (!folder) return fail(folder.error().description());
    const fs::path package = *folder / name;
    const fs::path messagesFile = *folder / "install-messages";
    std::string messages;
    std::optional<std::string> failure;
    bool quitAsked = false;
    if (auto failed = download(url, package)) {
        failure = "cannot download " + url + ": " + *failed;
    } else if (auto digest = platform::Digest::ofFile(platform::DigestAlgorithm::md5, package);
               !digest || platform::Digest::hex(*digest) != md5) {
        failure = "the download does not match its digest";
    } else {
        failure = install(package, md5, identifiers, messagesFile, messages, quitAsked);
    }
    // The messages stay until they reached the log (or, with nothing quit, the caller).
    if (tellOutcome(name, messages, failure, quitAsked) || !pathExists(messagesFile)) {
        files.removeItem(*folder);
    } else {
        files.removeItem(package);
        if (failure) platform::LogFile::append(messagesFile, *failure + "\n");
    }
    return failure ? 1 : 0;
}

// Replaces this process with the script, which then runs with the user's rights only.
int execScript(const fs::path& script) {
    std::string path = script.string();
    char* argv[] = {path.data(), nullptr};
    // The script starts with SIGPIPE at its default, which this process ignores (main).
    signal(SIGPIPE, SIG_DFL);
    execve(path.c_str(), argv, environ);
    const int error = errno;
    signal(SIGPIPE, SIG_IGN);
    return fail("cannot run " + path + ": " + std::strerror(error));
}

int executeBashScript(Arguments& args) {
    const std::string path = args.text();
    args.text();  // prompt message: nothing is elevated
    args.end();
    if (!isAbsolute(path)) return fail("not an absolute path: " + path);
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
    // We start with default signal actions, and our caller may be gone before we answer (a program
    // we quit, or one whose exit stopped waiting for a removal on a share whose server went away):
    // a write to its closed pipe then fails with EPIPE and never ends the work half-way.
    signal(SIGPIPE, SIG_IGN);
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
