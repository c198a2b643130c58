#include "KXPelorin/CoreServices/Cleaner/PLLogsCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <system_error>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLFileType.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Dispatch.h"
#include "Platform/Layout.h"
#include "Platform/RemoteMounts.h"
#include "Platform/SafeRemoval.h"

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

bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "x.log", rotated "x.log.3" and "x.log.3.gz": what programs write and rotate as logs. Anything
// else in a state folder ("x.old" among them) is the program's state.
bool isLogFileName(std::string name) {
    if (name.empty() || name.front() == '.') return false;
    if (endsWith(name, ".gz")) {
        name.resize(name.size() - 3);
        const auto dot = name.rfind('.');
        if (dot == std::string::npos || !allDigits(name.substr(dot + 1))) return false;
    }
    if (endsWith(name, ".log")) return true;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || !allDigits(name.substr(dot + 1))) return false;
    return endsWith(name.substr(0, dot), ".log");
}

PLFileIcon folderIcon() { return PLFileIcon{{}, "folder"}; }

std::shared_ptr<PLCategorySubItem> makeSubItem(const fs::path& entry) {
    auto item = std::make_shared<PLCategorySubItem>();
    item->setPath(entry.string());
    item->setIcon(PLFileObject(entry.string()).fileIcon());
    item->setName(entry.filename().string());
    item->setSelected(true);
    return item;
}

// A regular file's icon follows its extension alone, so one look per extension is enough.
class IconsByExtension {
public:
    PLFileIcon iconOf(const std::string& file) {
        const std::string extension = PLFileTypePathExtension(file);
        auto found = icons_.find(extension);
        if (found == icons_.end()) found = icons_.emplace(extension, PLFileObject(file).fileIcon()).first;
        return found->second;
    }

private:
    std::map<std::string, PLFileIcon> icons_;
};

// A log file as the listing found it: its size is already known.
std::shared_ptr<PLCategorySubItem> makeLogItem(PLCleanSearch::Entry&& entry, IconsByExtension& icons) {
    auto item = std::make_shared<PLCategorySubItem>();
    item->setIcon(icons.iconOf(entry.path));
    item->setPath(std::move(entry.path), entry.attributes);
    item->setName(std::move(entry.name));
    item->setSelected(true);
    return item;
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
PLJunkItemList applicationLogFiles(const PLCleanSearch::Entry& application, PLCleanSearch& search) {
    PLJunkItemList files;
    IconsByExtension icons;
    std::vector<PLCleanSearch::Entry> logFolders;
    auto collect = [&](const PLCleanSearch::Entry& folder, bool top) {
        for (auto& entry : search.searchFileWithAttributes(folder, true)) {
            const std::string& name = entry.name;
            if (top && entry.attributes.isDirectory() && (name == "log" || name == "logs")) {
                logFolders.push_back(std::move(entry));
            } else if (entry.attributes.isRegularFile() && isLogFileName(name)) {
                files.push_back(makeLogItem(std::move(entry), icons));
            }
        }
    };
    collect(application, true);
    for (const auto& folder : logFolders) collect(folder, false);
    return files;
}

// The programs of this suite write their logs while they run: offered, such a log would always
// have changed by the time of the clean, and a clean could only fail on it. Their log folders are
// known by device and inode, so a home reached through a link hides none of them.
class ProgramLogFolders {
public:
    ProgramLogFolders() {
        add(PLLog::folder());
        fs::path root;
        try {
            root = platform::Layout::logRoot();
        } catch (const std::exception&) {
        }
        if (root.empty()) return;
        for (const auto& identifier : PLMacroDefines::allProgramIdentifiers()) add(root / identifier);
    }

    bool contains(dev_t device, ino_t inode) const {
        return std::find(folders_.begin(), folders_.end(), std::make_pair(device, inode)) != folders_.end();
    }
    bool contains(const PLCleanSearch::Entry& entry) const {
        return contains(entry.attributes.device, entry.attributes.inode);
    }
    bool contains(const fs::path& path) const {
        struct stat st {};
        return !folders_.empty() && ::lstat(path.c_str(), &st) == 0 && contains(st.st_dev, st.st_ino);
    }

private:
    void add(const fs::path& folder) {
        struct stat st {};
        if (!folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            folders_.emplace_back(st.st_dev, st.st_ino);
    }

    std::vector<std::pair<dev_t, ino_t>> folders_;
};

// Log files of every application folder of a state folder, in application order.
std::vector<std::pair<std::string, PLJunkItemList>> stateFolderLogs(const fs::path& state, PLCleanSearch& search,
                                                                    const ProgramLogFolders& programs) {
    std::vector<std::pair<std::string, PLJunkItemList>> result;
    if (!search.existsAt(state) || !isRealFolder(state)) return result;
    std::vector<PLCleanSearch::Entry> applications;
    for (auto& entry : search.searchFileWithAttributes(state.string(), true)) {
        if (entry.attributes.isDirectory() && !programs.contains(entry)) applications.push_back(std::move(entry));
    }
    // The programs' folders are independent of each other: they are listed side by side.
    std::vector<PLJunkItemList> files(applications.size());
    std::vector<PLUnreadablePlaces> unreadable(applications.size());
    platform::dispatch::concurrentPerform(applications.size(), [&](std::size_t index) {
        PLCleanSearch own(unreadable[index]);
        files[index] = applicationLogFiles(applications[index], own);
    });
    for (std::size_t index = 0; index < applications.size(); ++index) {
        for (const auto& place : unreadable[index]) search.noteUnreadable(place.path, place.error);
        if (!files[index].empty()) result.emplace_back(std::move(applications[index].name), std::move(files[index]));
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
    const ProgramLogFolders programs;
    for (const fs::path& entry : search.searchFile(folder.string(), true)) {
        if (entry.filename() == "Google" || programs.contains(entry)) continue;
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
    const ProgramLogFolders programs;
    if (linuxLayout()) {
        // The user's state folder may itself be a link to a folder elsewhere (a second disk, a
        // tmpfs): it is resolved once, here, and nothing below it is followed.
        const auto start = platform::removal::ScanRoot::of(paths.userLogs().string());
        const fs::path state = start.empty() ? paths.userLogs() : fs::path(start.resolved);
        for (auto& [application, files] : stateFolderLogs(state, search, programs)) {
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
        // Listed containers are spelled as the kernel spells them, as our mount table does: a logs
        // folder on another machine's mount is passed before anything on the way there is looked up.
        const auto remote = platform::RemoteMounts::below("/");
        for (const fs::path& container : search.searchFile(containers.string(), true)) {
            if (remote.passesOnTheWayFrom(container, relative)) continue;
            if (!PLCleanSearch::reachableWithoutLinks(container, relative)) continue;
            const fs::path logs = container / relative;
            if (!search.existsAt(logs) || !isRealFolder(logs)) continue;

            PLJunkItemList files;
            if (linuxLayout()) {
                for (auto& [application, found] : stateFolderLogs(logs, search, programs)) {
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
