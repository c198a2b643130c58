/*
 * Builds fake application bundles for tests: a Contents folder with an Info.plist holding the
 * given identifier and, when a marker is given, a shell script executable that records how it was
 * started. waitForFile polls for such a marker under a real-time limit. A failed setup throws
 * std::runtime_error.
 */
#include "support/AppBundleFixture.h"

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
    // Set after copying keys, so the identifier overrides any CFBundleIdentifier they carry.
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
    // The marker path goes inside single quotes in the script, and a quote in it would end them
    // early.
    if (marker.string().find('\'') != std::string::npos) throw std::runtime_error("marker path with a quote");
    fs::path executable = app / "Contents/MacOS" / name;
    // The script prints $0 and each argument on its own line into a .part file, then renames it
    // into place, so a waiter never sees a half-written marker.
    std::ofstream(executable) << "#!/bin/sh\n"
                              << "printf '%s\\n' \"$0\" \"$@\" > '" << marker.string() << ".part' && mv '"
                              << marker.string() << ".part' '" << marker.string() << "'\n";
    fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    return app;
}

testing::AssertionResult waitForFile(const fs::path& path, std::chrono::milliseconds realLimit) {
    // The error code keeps a failing existence check from throwing; it simply counts as not yet
    // present.
    return RealTimeWait(realLimit).until([&] {
        std::error_code ec;
        return fs::exists(path, ec);
    }) << " waiting for " << path;
}

}  // namespace kxptest
