#include "Elevator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include "Diagnostics.h"
#include "Subprocess.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

Error unavailable(const std::string& why) {
    diagnose(DiagnosticLevel::error, std::string(kElevationUnavailable) + ": " + why);
    return Error{kElevatorErrorDomain, 1, kElevationUnavailable};
}

}  // namespace

Elevator::Elevator(fs::path helper, fs::path pkexec) : helper_(std::move(helper)), pkexec_(std::move(pkexec)) {}

Result<void> Elevator::checkRootOwned(const fs::path& path) {
    if (!path.is_absolute()) return Error{kElevatorErrorDomain, EINVAL, path.string() + " is not absolute"};
    for (fs::path p = path;; p = p.parent_path()) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0) return Error::fromErrno(errno, p.string());
        if (S_ISLNK(st.st_mode)) return Error{kElevatorErrorDomain, EPERM, p.string() + " is a symbolic link"};
        if (st.st_uid != 0) return Error{kElevatorErrorDomain, EPERM, p.string() + " is not owned by root"};
        const bool shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // Others may write into a sticky folder but cannot replace root's entries in it.
        if (shared && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && p != path))
            return Error{kElevatorErrorDomain, EPERM, p.string() + " is writable by others"};
        if (p == p.parent_path()) break;
    }
    return {};
}

std::string Elevator::removalInput(const std::vector<std::string>& paths, const std::vector<std::string>& identities) {
    std::string input;
    subprocess::appendList(input, paths);
    subprocess::appendList(input, identities);
    subprocess::endLists(input);
    return input;
}

std::vector<std::string> Elevator::answerLines(std::string_view output) {
    auto value = [](char digit) -> int {
        if (digit >= '0' && digit <= '9') return digit - '0';
        if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
        return -1;
    };
    std::vector<std::string> lines;
    for (std::size_t end; (end = output.find('\n')) != std::string_view::npos; output.remove_prefix(end + 1)) {
        const std::string_view line = output.substr(0, end);
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const bool escape = line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x' &&
                                value(line[i + 2]) >= 0 && value(line[i + 3]) >= 0;
            if (!escape) {
                text += line[i];
                continue;
            }
            text += static_cast<char>(value(line[i + 2]) * 16 + value(line[i + 3]));
            i += 3;
        }
        lines.push_back(std::move(text));
    }
    return lines;
}

Result<Elevator::Outcome> Elevator::run(const std::vector<std::string>& arguments,
                                        std::optional<std::string_view> input) {
    // The checked path is the one we run, so a link cannot be switched in between.
    char resolved[PATH_MAX];
    if (helper_.empty() || !realpath(helper_.c_str(), resolved))
        return unavailable("no helper at " + helper_.string());
    const fs::path helper = resolved;
    if (auto trusted = checkRootOwned(helper); !trusted) return unavailable(trusted.error().message);

    std::vector<std::string> argv;
    if (geteuid() != 0) {
        if (auto trusted = checkRootOwned(pkexec_); !trusted) return unavailable(trusted.error().message);
        argv.push_back(pkexec_.string());
    }
    argv.push_back(helper.string());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The helper's error output stays shared with ours, so its messages reach our log. Our exit
    // ends a password prompt still waiting, never privileged work under way (see AtExit). As root
    // there is no prompt: the helper runs in a session of its own from the start, out of reach of
    // whatever ends our caller's group.
    const auto atExit = argv.front() == pkexec_.string() ? subprocess::AtExit::endUnlessPrivileged
                                                         : subprocess::AtExit::leave;
    auto ran = subprocess::run(argv, subprocess::ErrorOutput::shared, std::numeric_limits<std::size_t>::max(), input,
                               group_, atExit);
    if (!ran && ran.error().domain == kPosixErrorDomain && ran.error().code == ECANCELED)
        return Error{kElevatorErrorDomain, ECANCELED, kElevationCancelled};
    if (!ran) return unavailable(ran.error().description());
    return Outcome{ran->status, std::move(ran->output)};
}

}  // namespace platform
