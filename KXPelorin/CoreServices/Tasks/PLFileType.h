#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

enum class PLFileType : std::int64_t {
    other = 0,
    document = 1,
    image = 2,
    audio = 3,
    video = 4,
    archive = 5,
    folder = 6,
    unclassified = 7,  // a valid raw value that no rule yields
};
std::optional<PLFileType> PLFileTypeFromRaw(std::int64_t raw);

// Lower-case extensions without the dot; built once, on first use.
using PLFileTypeRules = std::unordered_set<std::string>;
const PLFileTypeRules& PLFileType_Document_Rules();
const PLFileTypeRules& PLFileType_Image_Rules();
const PLFileTypeRules& PLFileType_Audio_Rules();
const PLFileTypeRules& PLFileType_Video_Rules();
const PLFileTypeRules& PLFileType_Archive_Rules();

// The extension of the path's last component, lower-cased: "gz" for "a.tar.gz", empty for
// ".profile", "name." or "name".
std::string PLFileTypePathExtension(const std::string& path);
// folder for a directory whatever its name; else the first rule set (document, image, archive,
// audio, video) holding the extension; else other.
PLFileType PLComputedFileType(const std::string& path, bool isDirectory);
