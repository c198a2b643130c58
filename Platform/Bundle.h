#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Value.h"

namespace platform {

// An application bundle: <name>.app/Contents/{Info.plist, MacOS, Frameworks, Helpers, Resources}.
// A bare executable (the installer tool) is a bundle without Info.plist whose location is its folder.
class Bundle {
public:
    // The running program's bundle, resolved from /proc/self/exe (never from the environment).
    static std::shared_ptr<Bundle> main();
    // Replaces the main bundle for this process; an empty path goes back to /proc/self/exe.
    static void setMainForTesting(const std::filesystem::path& bundlePath);
    // The bundle an executable belongs to: <X>.app for <X>.app/Contents/MacOS/<exe>, else its folder.
    static std::shared_ptr<Bundle> forExecutable(const std::filesystem::path& executable);
    // nullptr when the folder does not exist.
    static std::shared_ptr<Bundle> at(const std::filesystem::path& bundlePath);
    // Another program's bundle, as at(): nothing below its folder is read through a link (its
    // Info.plist, strings tables and resources), as no .app check follows one.
    static std::shared_ptr<Bundle> withoutLinksBelow(const std::filesystem::path& bundlePath);

    const std::filesystem::path& bundlePath() const { return path_; }
    std::filesystem::path contentsPath() const;
    std::filesystem::path resourcePath() const;
    std::filesystem::path frameworksPath() const;
    std::filesystem::path helpersPath() const;
    // The program that was started for main(); else Contents/MacOS/<CFBundleExecutable or name>,
    // empty for a folder that is not a .app bundle.
    std::filesystem::path executablePath() const;
    bool hasInfoPlist() const;

    std::string identifier() const;  // empty when there is none
    const Dict& infoDictionary() const;
    Value objectForInfoDictionaryKey(const std::string& key) const;

    // Resources/<subdirectory>/<name>.<extension>, when the file exists.
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& extension,
                                                         const std::string& subdirectory = {}) const;

    // The bytes of the resource pathForResource finds, read through the same checks in one open;
    // none when it is not a regular file or is larger than `maxBytes`.
    std::optional<std::string> contentsOfResource(const std::string& name, const std::string& extension,
                                                  const std::string& subdirectory, std::uint64_t maxBytes) const;

    // Resources/Localization/<language>/<table>.json; a missing key (or table) yields the key.
    // A locale name ("en_US.UTF-8", "zh_CN") selects its language folder; any zh_* is "zh-Hans".
    std::string localizedString(const std::string& key, const std::string& table, const std::string& language) const;
    std::vector<std::string> localizations() const;

    explicit Bundle(std::filesystem::path path, bool linksBelow = true);

private:
    // Whether `relative` (below the bundle's folder) is there, of the kind `folder` asks.
    bool hasBelow(const std::filesystem::path& relative, bool folder) const;
    // The contents of the file `relative` below the bundle's folder; none when it cannot be read or
    // is larger than `maxBytes`.
    std::optional<std::string> readBelow(const std::filesystem::path& relative,
                                         std::uint64_t maxBytes = UINT64_MAX) const;

    std::filesystem::path path_;
    bool linksBelow_ = true;
    std::filesystem::path executable_;
    Dict info_;
    bool hasInfo_ = false;
    mutable std::mutex tablesMutex_;
    mutable std::map<std::string, Dict> tables_;  // "<language>/<table>" → strings
};

}  // namespace platform
