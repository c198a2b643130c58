#include "UserScriptTask.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Bundle.h"
#include "Dispatch.h"
#include "Layout.h"

extern char** environ;

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kOutputLimit = 1 << 20;

struct Outcome {
    int status = 127;  // exit status; 127 when the program could not start
    std::string output;
    std::string errorOutput;
};

// Runs `argv` (argv[0] is the program) with stdin from /dev/null and both outputs captured.
Outcome run(const std::vector<std::string>& arguments) {
    Outcome outcome;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        outcome.errorOutput = std::strerror(errno);
        return outcome;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        outcome.errorOutput = std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return outcome;
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    int rc = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        outcome.errorOutput = "cannot start " + arguments[0] + ": " + std::strerror(rc);
        close(out[0]);
        close(err[0]);
        return outcome;
    }

    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.output, &outcome.errorOutput};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            // Past the limit the rest is read and dropped, so the child never blocks on a full pipe.
            if (sinks[i]->size() < kOutputLimit)
                sinks[i]->append(buffer, std::min<std::size_t>(got, kOutputLimit - sinks[i]->size()));
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    else
        outcome.status = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return outcome;
}

void trimTrailingNewlines(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

Result<void> flatten(const AppleEventDescriptor& descriptor, std::vector<std::string>& into) {
    switch (descriptor.kind()) {
    case AppleEventDescriptor::Kind::text:
        into.push_back(*descriptor.stringValue());
        return {};
    case AppleEventDescriptor::Kind::list:
        into.push_back(std::to_string(descriptor.numberOfItems()));
        for (long i = 1; i <= descriptor.numberOfItems(); ++i)
            if (auto done = flatten(*descriptor.descriptorAtIndex(i), into); !done) return done;
        return {};
    default:
        return Error{kUserScriptTaskErrorDomain, EINVAL, "a handler argument must be a text or a list"};
    }
}

}  // namespace

AppleEventDescriptor AppleEventDescriptor::descriptorWithString(std::string text) {
    AppleEventDescriptor d;
    d.kind_ = Kind::text;
    d.text_ = std::move(text);
    return d;
}

AppleEventDescriptor AppleEventDescriptor::listDescriptor() {
    AppleEventDescriptor d;
    d.kind_ = Kind::list;
    return d;
}

AppleEventDescriptor AppleEventDescriptor::processSerialNumber(std::uint32_t lowLongOfPSN) {
    AppleEventDescriptor d;
    d.kind_ = Kind::processSerialNumber;
    d.psnLow_ = lowLongOfPSN;
    return d;
}

AppleEventDescriptor AppleEventDescriptor::appleEventWithEventClass(FourCharCode eventClass, FourCharCode eventID,
                                                                   const AppleEventDescriptor& target, int returnID,
                                                                   int transactionID) {
    AppleEventDescriptor d;
    d.kind_ = Kind::appleEvent;
    d.eventClass_ = eventClass;
    d.eventID_ = eventID;
    d.items_.push_back(target);
    d.returnID_ = returnID;
    d.transactionID_ = transactionID;
    return d;
}

std::optional<std::string> AppleEventDescriptor::stringValue() const {
    if (kind_ != Kind::text) return std::nullopt;
    return text_;
}

void AppleEventDescriptor::insertDescriptor(const AppleEventDescriptor& descriptor, long index) {
    if (kind_ != Kind::list) return;
    if (index < 1 || index > static_cast<long>(items_.size()))
        items_.push_back(descriptor);
    else
        items_.insert(items_.begin() + (index - 1), descriptor);
}

long AppleEventDescriptor::numberOfItems() const {
    return kind_ == Kind::list ? static_cast<long>(items_.size()) : 0;
}

const AppleEventDescriptor* AppleEventDescriptor::descriptorAtIndex(long index) const {
    if (kind_ != Kind::list || index < 1 || index > static_cast<long>(items_.size())) return nullptr;
    return &items_[index - 1];
}

void AppleEventDescriptor::setParamDescriptor(const AppleEventDescriptor& descriptor, FourCharCode keyword) {
    if (kind_ == Kind::appleEvent) params_.insert_or_assign(keyword, descriptor);
}

const AppleEventDescriptor* AppleEventDescriptor::paramDescriptorForKeyword(FourCharCode keyword) const {
    auto it = params_.find(keyword);
    return it == params_.end() ? nullptr : &it->second;
}

Result<std::shared_ptr<UserScriptTask>> UserScriptTask::create(const fs::path& url) {
    const std::string identifier = Bundle::main()->identifier();
    const fs::path folder = identifier.empty() ? fs::path() : Layout::scriptsFolder(identifier);
    if (folder.empty() || url.parent_path().lexically_normal() != folder.lexically_normal())
        return Error{kUserScriptTaskErrorDomain, EPERM, url.string() + " is not in the scripts folder"};
    struct stat st {};
    if (lstat(url.c_str(), &st) != 0) return Error::fromErrno(errno, url.string());
    if (!S_ISREG(st.st_mode)) return Error{kUserScriptTaskErrorDomain, EINVAL, url.string() + " is not a script file"};
    return std::make_shared<UserScriptTask>(url);
}

fs::path UserScriptTask::scriptHelperPath() { return Bundle::main()->helpersPath() / "kxp-script-helper"; }

Result<std::vector<std::string>> UserScriptTask::argumentsForEvent(const AppleEventDescriptor& event) {
    if (event.kind() != AppleEventDescriptor::Kind::appleEvent || event.eventClass() != kAppleScriptSuite ||
        event.eventID() != kASSubroutineEvent)
        return Error{kUserScriptTaskErrorDomain, EINVAL, "not a subroutine call"};
    const AppleEventDescriptor* name = event.paramDescriptorForKeyword(keyASSubroutineName);
    if (!name || !name->stringValue() || name->stringValue()->empty())
        return Error{kUserScriptTaskErrorDomain, EINVAL, "no subroutine name"};
    std::vector<std::string> arguments{*name->stringValue()};
    if (const AppleEventDescriptor* direct = event.paramDescriptorForKeyword(keyDirectObject)) {
        // The direct object's items are the handler's arguments; lists inside it are count + items.
        if (direct->kind() != AppleEventDescriptor::Kind::list)
            return Error{kUserScriptTaskErrorDomain, EINVAL, "the direct object must be a list"};
        for (long i = 1; i <= direct->numberOfItems(); ++i)
            if (auto done = flatten(*direct->descriptorAtIndex(i), arguments); !done) return done.error();
    }
    return arguments;
}

void UserScriptTask::executeWithAppleEvent(const AppleEventDescriptor& event, CompletionHandler handler) {
    auto arguments = argumentsForEvent(event);
    fs::path script = url_;
    dispatch::globalQueue()->async([script, arguments, handler = std::move(handler)] {
        std::optional<AppleEventDescriptor> result;
        std::optional<Error> error;
        if (!arguments) {
            error = arguments.error();
        } else {
            std::vector<std::string> argv{script.string(), scriptHelperPath().string()};
            argv.insert(argv.end(), arguments->begin(), arguments->end());
            Outcome outcome = run(argv);
            trimTrailingNewlines(outcome.output);
            trimTrailingNewlines(outcome.errorOutput);
            if (outcome.status != 0) {
                std::string message = outcome.errorOutput.empty()
                                          ? script.filename().string() + " failed with status " +
                                                std::to_string(outcome.status)
                                          : outcome.errorOutput;
                error = Error{kUserScriptTaskErrorDomain, outcome.status, message};
            } else if (!outcome.output.empty()) {
                result = AppleEventDescriptor::descriptorWithString(outcome.output);
            }
        }
        if (handler) handler(std::move(result), std::move(error));
    });
}

}  // namespace platform
