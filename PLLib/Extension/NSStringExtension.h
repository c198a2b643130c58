#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class Bundle;
}

// Text helpers shared by the three programs: sandbox-aware paths, versions, size texts, pinyin and
// localised lookups. Every operation takes the text it works on as its first argument.
class NSStringExtension {
public:
    NSStringExtension() = delete;

    // Localisation table names, made once on first use. `default` is a C++ keyword, hence `default_`.
    static const std::string& overview();
    static const std::string& cleanUp();
    static const std::string& uninstall();
    static const std::string& largeFiles();
    static const std::string& dupFile();
    static const std::string& popovers();
    static const std::string& tessarin();
    static const std::string& default_();

    // A leading "~" becomes the user's home; in the sandbox the real one, not the container's.
    static std::string pl_stringByExpandingTildeInPath(const std::string& path);
    // Cuts the text at its last "/" `count` times; stops early when no "/" is left.
    static std::string pl_stringByDeletingLastPathComponentWithDeleteCount(const std::string& path,
                                                                           std::size_t count);

    // The first run of digits with any "." digit groups after it.
    static std::optional<std::string> pl_versionString(const std::string& text);
    // The version inside the first "(" … last ")" of a line.
    static std::optional<std::string> pl_buildVersionString(const std::string& text);
    // True when `version` is newer than `other`, component by component.
    static bool pl_compareVersion(const std::string& version, const std::string& other);

    // Toneless pinyin without spaces for a text made only of CJK ideographs; any other text unchanged.
    static std::string pl_transformChineseToPinyin(const std::string& text);

    // Lookups with the language in force; a missing key gives the key back.
    static std::string localized(const std::string& key);
    static std::string localized(const std::string& key, const std::string& table);  // empty: the default table
    // A null bundle means the main bundle.
    static std::string localizedUsing(const std::string& key, const std::string& table,
                                      const std::shared_ptr<const platform::Bundle>& bundle);

    // "<number><divider><unit>", with units of 1000 (1024 in disk mode) and two decimals unless told otherwise.
    static std::string pl_stringFromDiskSize(double size);
    static std::string pl_stringFromDiskSize(double size, const std::string& divider);
    static std::string pl_stringFromDiskSize(double size, bool diskMode, const std::string& divider);
    static std::string pl_stringFromDiskSize(double size, bool diskMode, const std::string& divider,
                                             unsigned long precision);
    // {"size": number text, "unit": unit text}.
    static std::map<std::string, std::string> friendlyMemSizeNumberWithUnit(double size, bool diskMode);
    static std::map<std::string, std::string> friendlyMemSizeNumberWithUnit(double size, bool diskMode,
                                                                           unsigned long precision);
};
