#pragma once

#include <cstdint>
#include <string>

// Recursive sizes of files and folders. Symbolic links count with their own size and are never
// followed; items that cannot be read add nothing.
class NSFileManagerExtension {
public:
    NSFileManagerExtension() = delete;

    // Logical sizes.
    static std::uint64_t pl_fileSizeAtPath(const std::string& path);
    static std::uint64_t pl_diskSizeAtPath(const std::string& path);
    // Logical sizes, or allocated sizes (512-byte blocks) in disk mode.
    static std::uint64_t sizeAtPath(const std::string& path, bool diskMode);
};
