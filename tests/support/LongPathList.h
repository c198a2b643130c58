#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace kxptest {

// Files to remove whose paths, one a line, make a list of at least `bytes`: each path runs down a
// chain of folders with names as long as a folder allows, so a list of megabytes (beyond what an
// argument vector or a pipe holds) takes a thousand files, not hundreds of thousands. The files
// are hard links to one empty file, cheap to make; nothing else is left below the root.
struct LongPathList {
    LongPathList(const std::filesystem::path& root, std::size_t bytes);

    std::vector<std::filesystem::path> files;
    // The folders that hold the files, each empty once they are gone.
    std::vector<std::filesystem::path> folders;
    // The list's size, a newline after each path.
    std::size_t listBytes = 0;
};

}  // namespace kxptest
