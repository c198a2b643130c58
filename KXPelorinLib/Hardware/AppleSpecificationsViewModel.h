#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The operating system's family, name and version, the hardware model and the report
// language. On this platform the running system is described by <root>/etc/os-release; the
// other platform's name tables stay available as pure functions of a version.
class AppleSpecificationsViewModel {
public:
    static AppleSpecificationsViewModel& sharedInstance();

    // NAME, else PRETTY_NAME, else "Linux" (the os-release default).
    static std::string osType(const std::filesystem::path& root = "/");
    // VERSION_ID, else empty.
    static std::string osVersion(const std::filesystem::path& root = "/");
    // This platform has no marketing names: always empty.
    static std::string osName(const std::filesystem::path& root = "/");
    // The type, name and version joined by single blanks, empty parts left out.
    static std::string osDescription(const std::filesystem::path& root = "/");
    // "major.minor.patch": VERSION_ID padded with zeros ("22.04" gives "22.4.0"), else the first
    // three numbers of the kernel release (<root>/proc/sys/kernel/osrelease), else empty.
    static std::string systemVersion(const std::filesystem::path& root = "/");

    static std::string osType(long major, long minor);
    static std::string osName(long major, long minor);
    static std::string osVersion(long major, long minor, long patch);

    static std::string modelName() { return {}; }
    // The DMI product name, else empty.
    static std::string modelSpecifier(const std::filesystem::path& root = "/");
    static std::string modelSpecifierDescription() { return {}; }
    // Reports always speak English; the system always has some language.
    static std::optional<std::string> currentPreferredLanguage() { return std::string("en"); }

    // One value of <root>/etc/os-release (else <root>/usr/lib/os-release), unquoted.
    static std::optional<std::string> osReleaseValue(const std::string& key, const std::filesystem::path& root = "/");
};
