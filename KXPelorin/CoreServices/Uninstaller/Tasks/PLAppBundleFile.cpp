#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleFile.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <mutex>
#include <utility>

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "Platform/Bundle.h"

namespace {

namespace fs = std::filesystem;

std::mutex probeMutex;
PLAppBundleFile::ProcessProbe& probeOverride() {
    static PLAppBundleFile::ProcessProbe probe;
    return probe;
}

platform::Date dateOf(const timespec& time) {
    return platform::Date{static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9};
}

// Stand-in until the platform layer answers this itself: the processes whose executable link
// in <procRoot>/proc points inside `folder` (whole path components).
std::vector<pid_t> standInProcessesRunningFrom(const fs::path& folder, const fs::path& procRoot = "/") {
    std::error_code ec;
    const std::string inside = fs::weakly_canonical(folder, ec).string() + "/";
    std::vector<pid_t> found;
    const fs::path proc = procRoot / "proc";
    DIR* dir = ::opendir(proc.c_str());
    if (!dir) return found;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (!end || *end || pid <= 0) continue;
        char target[PATH_MAX];
        const ssize_t length = ::readlink((proc / entry->d_name / "exe").c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        if (std::string(target, static_cast<std::size_t>(length)).rfind(inside, 0) == 0)
            found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(dir);
    return found;
}

std::vector<pid_t> processesRunningFrom(const fs::path& folder) {
    PLAppBundleFile::ProcessProbe probe;
    {
        std::lock_guard lock(probeMutex);
        probe = probeOverride();
    }
    return probe ? probe(folder) : standInProcessesRunningFrom(folder);
}

}  // namespace

PLAppBundleFile::PLAppBundleFile(std::string filePath) : PLAppObject(std::move(filePath)) {}

std::string PLAppBundleFile::displayName() const {
    std::string name = fileName();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) name.resize(name.size() - 4);
    return name.empty() ? filePath() : name;
}

bool PLAppBundleFile::isRunning() const {
    if (filePath().empty()) return false;
    return !processesRunningFrom(filePath()).empty();
}

std::optional<platform::Date> PLAppBundleFile::lastRunDate(const PLAppObject& application) {
    const auto bundle = application.bundle();
    if (!bundle) return std::nullopt;
    const fs::path executable = bundle->executablePath();
    struct stat st {};
    if (executable.empty() || ::stat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    struct statvfs volume {};
    if (::statvfs(executable.c_str(), &volume) == 0 && (volume.f_flag & ST_NOATIME)) return dateOf(st.st_mtim);
    return dateOf(st.st_atim);
}

void PLAppBundleFile::setProcessProbeForTesting(ProcessProbe probe) {
    std::lock_guard lock(probeMutex);
    probeOverride() = std::move(probe);
}
