#include "KXPelorin/CoreServices/Cleaner/PLLogsCache.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Layout.h"

namespace fs = std::filesystem;

namespace {

bool linuxLayout() { return platform::Layout::kind() == platform::LayoutKind::linux; }

bool isRealFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}


bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "x.log", "x.log.3", "x.log.gz", "x.old": what programs write and rotate as logs.
bool isLogFileName(const std::string& name) {
    if (name.empty() || name.front() == '.') return false;
    if (endsWith(name, ".log") || endsWith(name, ".log.gz") || endsWith(name, ".old")) return true;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return false;
    const std::string number = name.substr(dot + 1);
    if (!std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
    return endsWith(name.substr(0, dot), ".log");
}

PLFileIcon folderIcon() { return PLFileIcon{{}, "folder"}; }

std::shared_ptr<PLCategorySubItem> makeSubItem(const fs::path& entry, const PLFileObject& file) {
    auto item = std::make_shared<PLCategorySubItem>();
    item->setPath(entry.string());
    item->setIcon(file.fileIcon());
    item->setName(entry.filename().string());
    item->setSelected(true);
    return item;
}

std::shared_ptr<PLCategorySubItem> makeSubItem(const fs::path& entry) {
    return makeSubItem(entry, PLFileObject(entry.string()));
}

std::shared_ptr<PLCategoryItem> makeCategory(const std::string& name, const PLJunkItemList& subItems) {
    auto category = std::make_shared<PLCategoryItem>();
    category->setIcon(folderIcon());
    category->setName(name);
    category->setIsExpand(true);
    category->setConfirmIsExpanded(true);
    PLCategoryItem::SubItemList list;
    for (const auto& item : subItems) list.push_back(std::static_pointer_cast<PLCategorySubItem>(item));
    category->addSubItems(list);
    return category;
}

// The log files of one application folder of a state folder: directly inside it or inside its
// "log" or "logs" folder. Folders reached through a link are not entered.
PLJunkItemList applicationLogFiles(const fs::path& application, PLCleanSearch& search) {
    PLJunkItemList files;
    if (!isRealFolder(application)) return files;
    std::vector<fs::path> folders{application};
    for (const char* sub : {"log", "logs"}) {
        if (isRealFolder(application / sub)) folders.push_back(application / sub);
    }
    for (const auto& folder : folders) {
        for (const fs::path& entry : search.searchFile(folder.string(), true)) {
            if (!isLogFileName(entry.filename().string())) continue;
            // The object's own attributes tell a real file (links are not followed there).
            const PLFileObject file(entry.string());
            const auto& attributes = file.fileAttributes();
            if (attributes && attributes->isRegularFile()) files.push_back(makeSubItem(entry, file));
        }
    }
    return files;
}

// Log files of every application folder of a state folder, in application order.
std::vector<std::pair<std::string, PLJunkItemList>> stateFolderLogs(const fs::path& state, PLCleanSearch& search) {
    std::vector<std::pair<std::string, PLJunkItemList>> result;
    if (!search.existsAt(state) || !isRealFolder(state)) return result;
    for (const fs::path& application : search.searchFile(state.string(), true)) {
        PLJunkItemList files = applicationLogFiles(application, search);
        if (!files.empty()) result.emplace_back(application.filename().string(), std::move(files));
    }
    return result;
}

// A lone file stands for itself under its owner's name; more become one category.
void appendGrouped(PLJunkItemList& into, const std::string& owner, PLJunkItemList files) {
    if (files.empty()) return;
    if (files.size() == 1) {
        files.front()->setName(owner);
        into.push_back(files.front());
        return;
    }
    into.push_back(makeCategory(owner, files));
}

// The logs folder of one container, relative to the container folder.
fs::path containerLogs() { return linuxLayout() ? fs::path(".local/state") : fs::path("Data/Library/Logs"); }

}  // namespace

PLLogsCache::PLLogsCache() : regex_("/Containers/(.*?)/Data") {}

PLCleanerRule& PLLogsCache::rule() {
    if (!rule_) rule_ = std::make_unique<PLCleanerRule>();
    return *rule_;
}

std::optional<std::string> PLLogsCache::extractSubstring(const std::string& inputString) const {
    std::smatch match;
    if (!std::regex_search(inputString, match, regex_) || !match[1].matched) return std::nullopt;
    return match[1].str();
}

PLJunkItemList PLLogsCache::featchSubItems(const fs::path& folder, PLCleanSearch& search) {
    PLJunkItemList items;
    if (!search.existsAt(folder)) return items;
    for (const fs::path& entry : search.searchFile(folder.string(), true)) {
        if (entry.filename() == "Google") continue;
        items.push_back(makeSubItem(entry));
    }
    return items;
}

void PLLogsCache::startWith(const std::string& path, const PLJunkScanCompletion& complete) {
    auto& paths = PLFilePaths::shared();
    PLFilePermission::beginAccessingPath(path);
    PLUnreadablePlaces unreadable;
    PLCleanSearch search(unreadable);

    PLJunkItemList flat;
    if (linuxLayout()) {
        for (auto& [application, files] : stateFolderLogs(paths.userLogs(), search)) {
            appendGrouped(flat, application, files);
        }
    } else {
        flat = featchSubItems(paths.userLogs(), search);
        PLJunkItemList crashes = featchSubItems(
            platform::Layout::derive(paths.userLibraryURL(), "Application Support/CrashReporter"), search);
        flat.insert(flat.end(), crashes.begin(), crashes.end());
    }

    PLJunkItemList containerPart;
    const fs::path containers = paths.sandboxContainer();
    if (search.existsAt(containers)) {
        const fs::path relative = containerLogs();
        for (const fs::path& container : search.searchFile(containers.string(), true)) {
            if (!PLCleanSearch::reachableWithoutLinks(container, relative)) continue;
            const fs::path logs = container / relative;
            if (!search.existsAt(logs) || !isRealFolder(logs)) continue;

            PLJunkItemList files;
            if (linuxLayout()) {
                for (auto& [application, found] : stateFolderLogs(logs, search)) {
                    files.insert(files.end(), found.begin(), found.end());
                }
            } else {
                std::error_code ec;
                if (fs::directory_iterator(logs, ec) == fs::directory_iterator() && !ec) continue;
            }
            if (linuxLayout() && files.empty()) continue;

            const auto& excluded = rule().logExcludeList();
            if (!excluded) continue;
            const std::string containerPath = container.string();
            if (std::any_of(excluded->begin(), excluded->end(), [&](const std::string& fragment) {
                    return containerPath.find(fragment) != std::string::npos;
                })) {
                continue;
            }

            if (linuxLayout()) {
                appendGrouped(containerPart, container.filename().string(), std::move(files));
                continue;
            }
            files = featchSubItems(logs, search);
            if (files.empty()) continue;
            if (files.size() == 1) {
                if (auto name = extractSubstring(logs.string() + "/")) files.front()->setName(*name);
                containerPart.push_back(files.front());
            } else {
                containerPart.push_back(makeCategory(container.filename().string(), files));
            }
        }
    }

    PLFilePermission::endAccessingPath(path);

    flat.insert(flat.end(), containerPart.begin(), containerPart.end());
    complete(PLCleanSearch().descSortedArrayItems(flat), std::move(unreadable));
}
