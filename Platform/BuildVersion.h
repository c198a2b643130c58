#pragma once

#include <array>
#include <string>

namespace platform {

// The version of this build, set in one place (the project's version in the build files) and
// shared by the bundles' Info.plist, the Debian package, the windows and the update check.
class BuildVersion {
public:
    BuildVersion() = delete;

    // Major, minor, patch and the build number.
    static const std::array<unsigned, 4>& numbers();
    // "major.minor.patch": the release the update check compares with what the server offers.
    static const std::string& release();
    // "major.minor.patch.build": the release and the build number, as the windows show it.
    static const std::string& full();
};

}  // namespace platform
