#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Layout.h"

namespace platform {

// Classes of files by name extension, a bit mask (the file records' types).
enum FileClass : std::uint32_t {
    documentClass = 1,
    imageClass = 2,
    audioClass = 4,
    videoClass = 8,
    archiveClass = 16,
    installerClass = 32,
};

// One extension: its classes in each layout and its metadata kind (empty when it has none).
// The `macos` classes are the original lists; the `linux` ones add what Linux users keep
// (packages, AppImages, modern audio, video and archive formats).
struct FileKind {
    const char* extension;  // lower case, except where the usual spelling is mixed ("AppImage")
    std::uint32_t macosClasses;
    std::uint32_t linuxClasses;
    const char* contentType;
};

// The one extension table of the system: the file records and the metadata query both read it.
class FileKinds {
public:
    static const std::vector<FileKind>& table();
    // The extensions of one class in a layout.
    static std::vector<std::string> extensionsOfClass(FileClass fileClass, LayoutKind layout);
    // The kind of an extension, ignoring case; empty when the table has none.
    static std::string contentTypeForExtension(const std::string& extension);
};

}  // namespace platform
