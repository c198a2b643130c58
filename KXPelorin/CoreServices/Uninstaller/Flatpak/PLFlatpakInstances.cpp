#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstances.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLKeyFile.h"
#include "Platform/FileManager.h"
#include "Platform/UniqueFd.h"

namespace {

namespace fs = std::filesystem;

// Another process holds a lock on the file. An open-file-description query also sees a lock
// this very process holds through another descriptor.
bool isLocked(const fs::path& file) {
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.ok()) return false;
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_GETLK, &query) != 0) return false;
    return query.l_type != F_UNLCK;
}

std::optional<pid_t> childPid(const fs::path& instance) {
    std::ifstream in(instance / "bwrapinfo.json", std::ios::binary);
    if (!in) return std::nullopt;
    const auto document = nlohmann::json::parse(in, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto pid = document.find("child-pid");
    if (pid == document.end() || !pid->is_number_integer()) return std::nullopt;
    const auto value = pid->get<long long>();
    if (value <= 1) return std::nullopt;
    return static_cast<pid_t>(value);
}

// The installation holding the deploy `appPath` of the application `id`: "<installation>/app/<id>/
// <arch>/<branch>/<commit>/files"; empty when the path has another shape.
fs::path installationOf(const fs::path& appPath, const std::string& id) {
    fs::path bundle = appPath.lexically_normal();
    for (int i = 0; i < 4; ++i) bundle = bundle.parent_path();
    if (!appPath.is_absolute() || bundle.filename() != id || bundle.parent_path().filename() != "app") return {};
    return bundle.parent_path().parent_path();
}

bool isSameFolder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::is_directory(a, ec) && platform::FileManager::isSamePlace(a, b);
}

int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// A pidfd turns readable once its process has ended.
bool hasEnded(const platform::UniqueFd& pidfd) {
    pollfd poller{pidfd.get(), POLLIN, 0};
    return ::poll(&poller, 1, 0) != 0;
}

struct ProcessStatus {
    pid_t parent = 0;
    uid_t user = 0;  // the real user
    // Its pid in the innermost PID namespace it is in (NSpid's last field; nothing when the kernel
    // does not tell): 1 for a namespace's init.
    std::optional<pid_t> innermostPid;
};

template <typename Number>
std::optional<Number> leadingNumber(const std::string& text) {
    std::istringstream fields(text);
    std::string first;
    fields >> first;
    Number value{};
    const auto end = first.data() + first.size();
    const auto [stop, error] = std::from_chars(first.data(), end, value);
    if (first.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<ProcessStatus> readStatus(const fs::path& proc, pid_t pid) {
    std::ifstream in(proc / std::to_string(pid) / "status");
    std::optional<pid_t> parent;
    std::optional<uid_t> user;
    std::optional<pid_t> innermost;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("PPid:", 0) == 0) parent = leadingNumber<pid_t>(line.substr(5));
        if (line.rfind("Uid:", 0) == 0) user = leadingNumber<uid_t>(line.substr(4));
        if (line.rfind("NSpid:", 0) == 0) {
            const auto last = line.find_last_of(" \t");
            if (last != std::string::npos) innermost = leadingNumber<pid_t>(line.substr(last + 1));
        }
    }
    if (!parent || !user) return std::nullopt;
    return ProcessStatus{*parent, *user, innermost};
}

// The processes whose parent is `parent`, as /proc lists them.
std::vector<pid_t> childrenOf(const fs::path& proc, pid_t parent) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (fs::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
        const auto pid = leadingNumber<pid_t>(it->path().filename().string());
        if (!pid || *pid <= 0) continue;
        const auto status = readStatus(proc, *pid);
        if (status && status->parent == parent) children.push_back(*pid);
    }
    return children;
}

}  // namespace

fs::path PLFlatpakInstances::folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return {};
    return fs::path(runtime) / ".flatpak";
}

std::vector<PLFlatpakInstances::Instance> PLFlatpakInstances::live(const fs::path& folder) {
    std::vector<Instance> found;
    if (folder.empty()) return found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type;
        if (!it->is_directory(type) || it->is_symlink(type)) continue;
        const auto info = PLKeyFile::read(it->path() / "info");
        const auto id = info.string("Application", "name");
        if (!id || id->empty() || !isLocked(it->path() / ".ref")) continue;
        auto appPath = info.string("Instance", "original-app-path");
        if (!appPath || appPath->empty()) appPath = info.string("Instance", "app-path");
        found.push_back({*id, it->path(), childPid(it->path()), appPath.value_or(std::string())});
    }
    std::sort(found.begin(), found.end(), [](const Instance& a, const Instance& b) { return a.folder < b.folder; });
    return found;
}

bool PLFlatpakInstances::isRunning(const std::string& id) {
    const auto instances = live();
    return std::any_of(instances.begin(), instances.end(), [&id](const Instance& each) { return each.id == id; });
}

std::size_t PLFlatpakInstances::terminate(const std::string& id, const fs::path& installation, const fs::path& root) {
    const fs::path proc = root / "proc";
    std::size_t signalled = 0;
    for (const auto& instance : live()) {
        if (instance.id != id || !instance.childPid) continue;
        if (!isSameFolder(installationOf(instance.appPath, id), installation)) continue;
        const pid_t init = *instance.childPid;
        platform::UniqueFd initFd(openPidfd(init));
        if (!initFd.ok()) continue;
        // With the process pinned, a still-held lock means the pid was not reused meanwhile.
        if (!isLocked(instance.folder / ".ref")) continue;
        const auto initStatus = readStatus(proc, init);
        if (!initStatus || hasEnded(initFd)) continue;
        if (initStatus->innermostPid != 1) {
            // No namespace of its own: the program itself, which hears the request.
            if (initStatus->user == ::getuid() &&
                ::syscall(SYS_pidfd_send_signal, initFd.get(), SIGTERM, nullptr, 0) == 0)
                ++signalled;
            continue;
        }
        bool asked = false;
        for (const pid_t pid : childrenOf(proc, init)) {
            platform::UniqueFd process(openPidfd(pid));
            if (!process.ok()) continue;
            // Read again once pinned: the pid the scan saw may belong to another process by now.
            const auto status = readStatus(proc, pid);
            if (!status || status->parent != init || status->user != ::getuid()) continue;
            // The init still running after that read means the parent it named was the init.
            if (hasEnded(initFd)) break;
            if (::syscall(SYS_pidfd_send_signal, process.get(), SIGTERM, nullptr, 0) == 0) asked = true;
        }
        if (asked) ++signalled;
    }
    return signalled;
}
