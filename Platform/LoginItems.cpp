/*
 * Registers a program to start at login by writing an autostart desktop entry named after its
 * identifier, removes that entry, and reports whether it is present and not hidden. registerItem
 * finds the bundle through Workspace, or else the companion executable that is expected to exist,
 * and writes Type, Name, Exec and TryExec. Only then does it start the program. The start is
 * retried on a utility queue while an instance with the same identifier is still running, up to
 * kQuitPolls times kQuitPollInterval. A failed start goes only to diagnostics.
 */
#include "Platform/LoginItems.h"

#include <cerrno>
#include <chrono>
#include <system_error>

#include "Platform/Bundle.h"
#include "Platform/DesktopEntry.h"
#include "Platform/Diagnostics.h"
#include "Platform/Dispatch.h"
#include "Platform/Layout.h"
#include "Platform/Workspace.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// A caller that has just asked the running instance to quit registers at once: the new one
// starts when the old one has let go of its name, or after this long at most.
constexpr std::chrono::milliseconds kQuitPollInterval{250};
// 20 polls 250 ms apart: the new instance waits 5 seconds at most.
constexpr int kQuitPolls = 20;

// Retries are scheduled, so the caller never blocks. Each retry captures its own copies of
// identifier and bundle. At zero polls left, the program is launched whether or not the old
// instance is still running.
void startItem(const std::string& identifier, const fs::path& bundle, int pollsLeft) {
    if (pollsLeft > 0 && Workspace::isRunning(identifier)) {
        dispatch::after(kQuitPollInterval, dispatch::globalQueue(dispatch::QoS::utility),
                        [identifier, bundle, pollsLeft] { startItem(identifier, bundle, pollsLeft - 1); });
        return;
    }
    auto started = Workspace::launchApplication(bundle, false);
    if (!started)
        diagnose(DiagnosticLevel::error,
                 "login item " + identifier + " is registered but did not start: " + started.error().description());
}

// Takes the first non-empty of the display name and the name, else the identifier. The result is
// only the entry's Name value, so it is not checked as a path component.
std::string displayName(const Bundle& bundle, const std::string& identifier) {
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        std::string name = bundle.objectForInfoDictionaryKey(key).toString();
        if (!name.empty()) return name;
    }
    return identifier;
}

}  // namespace

fs::path LoginItems::autostartFolder() { return Layout::xdgConfigHome() / "autostart"; }

// Rejecting '/', "." and ".." keeps the entry's file directly inside the autostart folder.
fs::path LoginItems::entryPath(const std::string& identifier) {
    if (identifier.empty() || identifier == "." || identifier == ".." || identifier.find('/') != std::string::npos)
        return {};
    return autostartFolder() / (identifier + ".desktop");
}

Result<void> LoginItems::registerItem(const std::string& identifier) {
    fs::path path = entryPath(identifier);
    if (path.empty()) return Error::fromErrno(EINVAL, "not a login item identifier: '" + identifier + "'");
    fs::path bundlePath = Workspace::urlForApplication(identifier);
    // An empty location means no bundle, and Bundle::at may also give none. Both fall through to
    // the companion branch.
    auto bundle = bundlePath.empty() ? nullptr : Bundle::at(bundlePath);
    fs::path executable;
    std::string name;
    if (bundle) {
        executable = bundle->executablePath();
        // A bundle that is found but has no executable fails here, without trying the companion.
        if (executable.empty()) return Error::fromErrno(ENOENT, bundlePath.string() + " has no executable");
        name = displayName(*bundle, identifier);
    } else {
        // Our companion is registered where it belongs even when this build lacks it: the entry
        // works once it is installed, and the start below fails and says so.
        executable = Workspace::expectedCompanionExecutable(identifier);
        if (executable.empty()) return Error::fromErrno(ENOENT, "no application with identifier " + identifier);
        name = executable.filename().string();
        // Three levels above the executable, e.g. /opt/Tool.app/Contents/MacOS/tool gives
        // /opt/Tool.app, which is what startItem launches.
        bundlePath = executable.parent_path().parent_path().parent_path();
    }

    DesktopEntry entry;
    entry.setString("Type", "Application");
    entry.setString("Name", name);
    entry.setString("Exec", DesktopEntry::execLine({executable.string()}));
    // The session skips the entry once the program has been removed.
    entry.setString("TryExec", executable.string());
    std::error_code ec;
    // An existing autostart folder is not an error for create_directories.
    fs::create_directories(autostartFolder(), ec);
    if (ec) return Error::fromErrno(ec.value(), autostartFolder().string());
    // A failed write returns before any start is tried.
    if (auto written = entry.write(path); !written) return written.error();

    // Runs only after the entry is written, and its outcome is not part of the result.
    startItem(identifier, bundlePath, kQuitPolls);
    return {};
}

Result<void> LoginItems::unregisterItem(const std::string& identifier) {
    fs::path path = entryPath(identifier);
    if (path.empty()) return Error::fromErrno(EINVAL, "not a login item identifier: '" + identifier + "'");
    std::error_code ec;
    // fs::remove reports no error for a file that is not there, so unregistering twice succeeds.
    fs::remove(path, ec);
    if (ec) return Error::fromErrno(ec.value(), path.string());
    return {};
}

LoginItems::Status LoginItems::status(const std::string& identifier) {
    fs::path path = entryPath(identifier);
    std::error_code ec;
    // A missing entry, a folder or any other non-regular file at the path counts as not
    // registered, and so does an error from the check.
    if (path.empty() || !fs::is_regular_file(path, ec)) return Status::notRegistered;
    auto entry = DesktopEntry::read(path);
    // An entry that cannot be parsed counts the same as one marked Hidden.
    if (!entry || entry->boolean("Hidden")) return Status::notRegistered;
    return Status::enabled;
}

}  // namespace platform
