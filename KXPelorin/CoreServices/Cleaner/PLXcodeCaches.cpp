#include "KXPelorin/CoreServices/Cleaner/PLXcodeCaches.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "PLLib/Utility/PLFilePaths.h"

namespace fs = std::filesystem;

namespace {

struct DeveloperFolder {
    fs::path path;
    const char* name;
};

PLFileIcon iconOf(const fs::path& path) {
    if (path.empty()) return PLFileIcon{{}, "folder"};
    return PLFileObject(path.string()).fileIcon();
}

}  // namespace

void PLXcodeCaches::startWithComplete(const std::string& path, const PLJunkScanCompletion& complete) {
    auto& paths = PLFilePaths::shared();
    const std::vector<DeveloperFolder> folders = {
        {paths.derivedData(), "Xcode Derived Data"},
        {paths.macOSDeviceSupport(), "macOS Device Support"},
        {paths.coreSimulatorCachesURL(), "Xcode Caches"},
        {paths.xcodeDocumentationCache(), "Xcode Documentation Cache"},
        {paths.iOSDeviceLogs(), "iOS Device Logs"},
        {paths.archives(), "Archives"},
    };
    const fs::path archives = paths.archives();

    PLFilePermission::beginAccessingPath(path);
    PLJunkItemList result;
    PLUnreadablePlaces unreadable;
    for (const auto& folder : folders) {
        auto category = std::make_shared<PLCategoryItem>();
        category->setPath(folder.path.string());
        category->setIsExpand(true);
        category->setConfirmIsExpanded(true);
        category->setIcon(iconOf(folder.path));
        category->setName(folder.name);
        // Archives keep their bundles one level down, inside date folders.
        const long depth = !archives.empty() && folder.path == archives ? 2 : 1;
        category->addSubItems(fetchSubItemsFromFilePath(folder.path, depth, &unreadable));
        result.push_back(std::move(category));
    }
    PLFilePermission::endAccessingPath(path);
    if (complete) complete(std::move(result), std::move(unreadable));
}

PLCategoryItem::SubItemList PLXcodeCaches::fetchSubItemsFromFilePath(const fs::path& filePath, long depth,
                                                                     PLUnreadablePlaces* unreadable) {
    PLCategoryItem::SubItemList items;
    std::error_code ec;
    PLUnreadablePlaces ignored;
    PLCleanSearch search(unreadable ? *unreadable : ignored);
    // An empty location (the layout has none) is never taken as a relative path.
    if (filePath.empty() || !filePath.is_absolute() || !search.existsAt(filePath)) return items;
    long searchDepth = depth;
    for (const auto& entry : search.searchFile(filePath.string(), searchDepth, true)) {
        // A link could lead out of the developer folder: removing or sizing it is not ours to offer.
        if (fs::is_symlink(fs::symlink_status(entry, ec))) continue;
        auto item = std::make_shared<PLCategorySubItem>();
        item->setPath(entry.string());
        item->setIcon(PLFileObject(entry.string()).fileIcon());
        item->setName(filterFilePath(entry));
        item->setSelected(false);
        items.push_back(std::move(item));
    }
    return descSortedArrayItems(items);
}

std::string PLXcodeCaches::filterFilePath(const fs::path& url) {
    const std::string text = url.string();
    std::string last;
    for (std::size_t start = 0; start <= text.size();) {
        const auto slash = text.find('/', start);
        const auto piece = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty()) last = piece;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    const auto dash = last.find('-');
    if (text.find("/Library/Developer/Xcode/DerivedData/") != std::string::npos && dash != std::string::npos)
        return last.substr(0, dash);
    return last;
}

PLCategoryItem::SubItemList PLXcodeCaches::descSortedArrayItems(const PLCategoryItem::SubItemList& items) {
    return PLCleanSearch::largestFirst(items, [](const auto& item) { return item ? item->size() : 0; });
}
