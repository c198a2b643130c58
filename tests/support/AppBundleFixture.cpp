#include "support/AppBundleFixture.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include "Platform/PropertyList.h"
#include "Platform/Value.h"
#include "support/RealTimeWait.h"

namespace kxptest {
namespace fs = std::filesystem;

fs::path writeInfoPlist(const fs::path& bundle, const std::string& identifier, const platform::Dict& keys) {
    fs::create_directories(bundle / "Contents");
    platform::Dict info = keys;
    info["CFBundleIdentifier"] = identifier;
    if (!platform::PropertyList::writeFile(bundle / "Contents/Info.plist", platform::Value(info)))
        throw std::runtime_error("cannot write the Info.plist of " + bundle.string());
    return bundle;
}

fs::path makeAppBundle(const fs::path& folder, const std::string& name, const std::string& identifier,
                       const fs::path& marker) {
    fs::path app = folder / (name + ".app");
    fs::create_directories(app / "Contents/MacOS");
    writeInfoPlist(app, identifier,
                   {{"CFBundleExecutable", name},
                    {"CFBundleName", name},
                    {"CFBundleDisplayName", name},
                    {"CFBundlePackageType", "APPL"}});
    if (marker.empty()) return app;
    if (marker.string().find('\'') != std::string::npos) throw std::runtime_error("marker path with a quote");
    fs::path executable = app / "Contents/MacOS" / name;
    std::ofstream(executable) << "#!/bin/sh\n"
                              << "printf '%s\\n' \"$0\" \"$@\" > '" << marker.string() << ".part' && mv '"
                              << marker.string() << ".part' '" << marker.string() << "'\n";
    fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    return app;
}

bool waitForFile(const fs::path& path, std::chrono::milliseconds realLimit) {
    int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) throw std::runtime_error("inotify_init1 failed");
    inotify_add_watch(fd, path.parent_path().c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
    auto deadline = std::chrono::steady_clock::now() + scaled(realLimit);
    std::error_code ec;
    bool found = fs::exists(path, ec);
    while (!found) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) > 0) {
            char events[4096];
            while (read(fd, events, sizeof events) > 0) {
            }
        }
        found = fs::exists(path, ec);
    }
    close(fd);
    return found;
}

}  // namespace kxptest
