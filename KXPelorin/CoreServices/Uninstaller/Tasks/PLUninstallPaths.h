#pragma once

#include <filesystem>

// Path rules the uninstaller's searches share.
class PLUninstallPaths {
public:
    PLUninstallPaths() = delete;

    // `path` is `folder` or lies below it, compared by whole components; an empty folder holds
    // nothing.
    static bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
        if (folder.empty()) return false;
        auto p = path.begin();
        for (auto f = folder.begin(); f != folder.end(); ++f) {
            if (f->empty()) continue;  // a trailing separator
            if (p == path.end() || *p != *f) return false;
            ++p;
        }
        return true;
    }
};
