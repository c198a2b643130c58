/*
 * Describes one discovered application bundle. Its shown name drops the ".app" suffix, it counts
 * as running while any process runs from inside its folder, and its last-run date comes from the
 * executable's timestamps. The process lookup goes through a replaceable probe guarded by a mutex,
 * so a test can swap it while other threads query.
 */
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleFile.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <mutex>
#include <utility>

#include "Platform/Bundle.h"
#include "Platform/RunningApplications.h"

namespace {

namespace fs = std::filesystem;

std::mutex probeMutex;
// A function-local static, so the probe exists before any caller uses it; read and write it only
// under probeMutex.
PLAppBundleFile::ProcessProbe& probeOverride() {
    static PLAppBundleFile::ProcessProbe probe;
    return probe;
}

platform::Date dateOf(const timespec& time) {
    return platform::Date{static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9};
}

// Copies the probe under the lock and calls it outside the lock, so a slow lookup never holds the
// mutex. An empty probe falls back to the platform lookup.
std::vector<pid_t> processesRunningFrom(const fs::path& folder) {
    PLAppBundleFile::ProcessProbe probe;
    {
        std::lock_guard lock(probeMutex);
        probe = probeOverride();
    }
    return probe ? probe(folder) : platform::RunningApplications::processesRunningFrom(folder);
}

}  // namespace

PLAppBundleFile::PLAppBundleFile(std::string filePath) : PLAppObject(std::move(filePath)) {}

std::string PLAppBundleFile::displayName() const {
    std::string name = fileName();
    // "Editor.app" becomes "Editor"; a name of exactly ".app" is kept, since the check needs more
    // than four characters.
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
    // Only a regular file counts: no executable path, a failed stat or a folder all give none.
    if (executable.empty() || ::stat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    struct statvfs volume {};
    // Where the mount has ST_NOATIME the access time does not follow use, so the modification time
    // is used instead; a failed statvfs falls through to the access time.
    if (::statvfs(executable.c_str(), &volume) == 0 && (volume.f_flag & ST_NOATIME)) return dateOf(st.st_mtim);
    return dateOf(st.st_atim);
}

void PLAppBundleFile::setProcessProbeForTesting(ProcessProbe probe) {
    std::lock_guard lock(probeMutex);
    probeOverride() = std::move(probe);
}
