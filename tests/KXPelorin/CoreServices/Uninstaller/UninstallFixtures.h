#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Tasks/PLTaskInterfaces.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakApp.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstallation.h"
#include "Platform/Bundle.h"
#include "Platform/Layout.h"
#include "Platform/PropertyList.h"
#include "Platform/UniqueFd.h"
#include "Platform/Value.h"
#include "support/TestEnvironment.h"

namespace kxptest {

// What a task told its listener, in order.
struct TaskRecorder : PLTaskListener {
    std::vector<std::string> calls;
    void taskReady(PLTaskAction&) override { calls.push_back("ready"); }
    void taskStart(PLTaskAction&) override { calls.push_back("start"); }
    void taskFinished(PLTaskAction&, const std::shared_ptr<PLTaskException>& e) override {
        calls.push_back(e ? "failed" : "finished");
    }
};

inline void useLayout(const char* name) { setenv("KXP_SETTING_LAYOUT", name, 1); }

// <folder>/<name>.app with Contents/Info.plist (identifier, name, executable, versions and
// `keys`) in the given format, and its executable Contents/MacOS/<name>.
inline std::filesystem::path writeApp(const std::filesystem::path& folder, const std::string& name,
                                      const std::string& identifier, platform::Dict keys = {},
                                      platform::PropertyList::Format format = platform::PropertyList::Format::xml) {
    const auto app = folder / (name + ".app");
    std::filesystem::create_directories(app / "Contents/MacOS");
    if (!identifier.empty()) keys.emplace("CFBundleIdentifier", identifier);
    keys.emplace("CFBundleExecutable", name);
    if (!platform::PropertyList::writeFile(app / "Contents/Info.plist", platform::Value(keys), format))
        throw std::runtime_error("cannot write " + app.string());
    std::ofstream(app / "Contents/MacOS" / name) << "#!/bin/sh\n";
    return app;
}

inline std::filesystem::path uninstallFixtures() {
    return TestEnvironment::sourceDir() / "tests/KXPelorin/CoreServices/Uninstaller/fixtures";
}

// The installations made by fixtures/make-flatpak-fixtures.sh, copied to where the linux layout
// looks: the user's under $XDG_DATA_HOME/flatpak, the system's under <system root>/var/lib/flatpak.
inline void installFlatpakFixtures() {
    namespace fs = std::filesystem;
    const auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
    const fs::path user = platform::Layout::xdgDataHome() / "flatpak";
    const fs::path system = TestEnvironment::current().systemRoot() / "var/lib/flatpak";
    fs::create_directories(user.parent_path());
    fs::create_directories(system.parent_path());
    fs::copy(uninstallFixtures() / "flatpak/user", user, options);
    fs::copy(uninstallFixtures() / "flatpak/system", system, options);
}

// The user installation's application `id` of the recorded fixtures, in the linux layout; null
// when it is not there.
inline std::shared_ptr<PLFlatpakApp> installedFlatpakFixtureApp(const std::string& id) {
    useLayout("linux");
    installFlatpakFixtures();
    for (const auto& app : PLFlatpakInstallation::installations()[0].applications())
        if (app->identifier() == id) return app;
    return nullptr;
}

// A Flatpak instance folder under $XDG_RUNTIME_DIR/.flatpak naming `id`. Live while the returned
// descriptor holds its .ref lock (as the sandbox does); a stale one has nobody holding it. With an
// installation folder, its `info` names a deploy of that installation as the app path it runs.
inline platform::UniqueFd makeFlatpakInstance(const std::string& instance, const std::string& id, pid_t childPid,
                                              bool live, const std::filesystem::path& installation = {}) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(std::getenv("XDG_RUNTIME_DIR")) / ".flatpak" / instance;
    fs::create_directories(folder);
    std::ofstream info(folder / "info");
    info << "[Application]\nname=" << id << "\nruntime=runtime/org.kxp.Platform/x86_64/1\n\n"
         << "[Instance]\ninstance-id=" << instance << "\n";
    if (!installation.empty())
        info << "app-path=" << (installation / "app" / id / "x86_64/stable/0123abcd/files").string() << "\n";
    info.close();
    std::ofstream(folder / "bwrapinfo.json") << "{\n    \"child-pid\": " << childPid << ",\n    \"mnt-namespace\": 4026532\n}\n";
    platform::UniqueFd fd(::open((folder / ".ref").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!live) return {};
    // An open-file-description lock: a process-wide one would go as soon as this process closed
    // any descriptor of the file, which the check under test does.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) throw std::runtime_error("cannot lock " + folder.string());
    return fd;
}

// A main bundle whose Rules hold the given extras resource (nothing: no resource at all).
inline std::filesystem::path useExtrasResource(const std::optional<std::string>& json) {
    const auto bundle = TestEnvironment::current().root() / "ExtrasBundle.app";
    std::filesystem::create_directories(bundle / "Contents/Resources/Rules");
    std::ofstream(bundle / "Contents/Info.plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                                  << "<key>CFBundleIdentifier</key><string>com.orb.solvane.web</string>"
                                                  << "</dict></plist>";
    const auto file = bundle / "Contents/Resources/Rules/PLAppRelatedFilesTask.json";
    std::filesystem::remove(file);
    if (json) std::ofstream(file) << *json;
    platform::Bundle::setMainForTesting(bundle);
    return file;
}

}  // namespace kxptest
