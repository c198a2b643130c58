/*
 * Builds selection fixtures for the uninstaller tests: entry makes one file record with a
 * selection flag and a size, and group fills a typed group with one entry per flag, then
 * recomputes the group's flag from those entries.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileAttr.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppInfo.h"

namespace legacy {

inline std::shared_ptr<PLAppFileAttr> entry(const std::string& path, bool selected = false, std::uint64_t size = 0) {
    auto file = std::make_shared<PLAppFileAttr>(path);
    file->setIsSelected(selected);
    file->setSize(size);
    return file;
}

// A group of the type holding one entry per flag (true: selected).
inline std::shared_ptr<PLAppFileGroup> group(std::uint64_t type, const std::vector<bool>& selected,
                                             const std::string& prefix = "/f") {
    auto made = PLAppFileGroup::fileGroupWithType(type);
    // Each path joins the prefix, the type and the index, e.g. type 2, index 1 gives "/f2-1", so
    // paths in one group never repeat.
    for (std::size_t i = 0; i < selected.size(); ++i)
        made->addFile(entry(prefix + std::to_string(type) + "-" + std::to_string(i), selected[i]));
    made->updateGroupSelectedStatus();
    return made;
}

}  // namespace legacy
