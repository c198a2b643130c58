// The removal half of PLCleanerViewModel: the clean, its outcome and the Trash watcher.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <utility>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroup.h"
#include "KXPelorin/Main/Cleaner/PLCleanerViewModel.h"
#include "KXPelorin/Main/Cleaner/PLJunkRemover.h"
#include "KXPelorin/Utils/Tools/PLRemovalReason.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Dispatch.h"
#include "Platform/ExitHolds.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "Platform/ScanFolders.h"
#include "Platform/Trash.h"
#include "Platform/UserScriptTask.h"

namespace fs = std::filesystem;

namespace {

// Flags reach the page in slices, so that no single turn of the main queue runs long.
constexpr std::size_t kMarksPerTurn = 2048;

std::shared_ptr<PLCategoryItem> asCategory(const std::shared_ptr<PLBaseCategoryItem>& item) {
    return std::dynamic_pointer_cast<PLCategoryItem>(item);
}

std::shared_ptr<PLCategorySubItem> asSubItem(const std::shared_ptr<PLBaseCategoryItem>& item) {
    return std::dynamic_pointer_cast<PLCategorySubItem>(item);
}

bool meansGone(const platform::Error& error) {
    return error.domain == platform::kCocoaErrorDomain && error.code == platform::kFileNoSuchFileErrorCode;
}

// Another user's file: never removed with administrator rights on this user's behalf.
constexpr const char* kOtherUserErrorDomain = PLRemovalReason::kOwnedByAnotherUserDomain;
constexpr std::int64_t kOwnedByAnotherUserCode = 1;

platform::Error ownedByAnotherUser(const std::string& path) {
    return platform::Error{kOtherUserErrorDomain, kOwnedByAnotherUserCode, path + ": belongs to another user"};
}

std::string failReason(const platform::Error& error) {
    if (error.isPermissionDenied()) return "本次清理失败，被清理的文件拒绝访问";
    if (error.domain == kOtherUserErrorDomain) return "本次清理失败，被清理的文件属于其他用户";
    // A reason the removal gave in words ("changed since the scan", a mount point left in place,
    // or what administrator rights could not do) is told as it is.
    if (const auto reason = platform::removalReason(error)) return "本次清理失败：" + *reason;
    return "本次清理失败" + error.domain + std::to_string(error.code);
}

// The entry of the Trash that `path` belongs to: the Trash's direct child above it, or the path
// itself when it is not in the Trash.
std::string trashEntryOf(const std::string& path, const std::string& trash) {
    if (!platform::ScanFolders::isStrictlyInside(path, trash)) return path;
    const fs::path folder = fs::path(trash).lexically_normal();
    const fs::path below = fs::path(path).lexically_normal().lexically_relative(folder);
    return (folder / *below.begin()).string();
}

bool isEntryOf(const std::string& path, const fs::path& trash) {
    return !trash.empty() && fs::path(path).parent_path() == trash;
}

// Caches and logs are junk by where they lie: one of their files that grew since the scan (a
// program still writing it) goes all the same, while the path names that very file.
bool growsInPlace(PLJunkGroupType type) { return type == PLJunkGroupType::cache || type == PLJunkGroupType::logs; }

template <class Add>
void forEachSelectedFile(const PLJunkGroup& group, const Add& add) {
    for (const auto& entry : group.selectedFiles()) {
        if (auto sub = asSubItem(entry)) {
            add(sub);
        } else if (auto category = asCategory(entry)) {
            for (const auto& item : category->selectedArray()) add(item);
        }
    }
}

}  // namespace

// One clean: what it tried and what is still there, with why.
struct PLCleanerViewModel::Clean {
    SubItemList items;
    mutable std::mutex mutex;
    std::map<const PLCategorySubItem*, platform::Error> errors;
    std::set<const PLCategorySubItem*> growsInPlace;  // files of the cache and log groups
    std::atomic<bool> retrying = false;  // a retry runs and has not told its outcome
    // Main thread.
    bool reported = false;   // the removal told its outcome
    bool completed = false;  // every item went and that was told
    bool open = true;        // the page shows its dialog

    std::uint64_t removedSize() const {
        std::lock_guard lock(mutex);
        std::uint64_t size = 0;
        for (const auto& item : items) {
            if (!errors.count(item.get())) size += item->size();
        }
        return size;
    }
    std::size_t failures() const {
        std::lock_guard lock(mutex);
        return errors.size();
    }
};

PLCleanerViewModel::SubItemList PLCleanerViewModel::selectedFiles() const {
    SubItemList items;
    for (const auto& group : selectedGroup()) forEachSelectedFile(*group, [&](const SubItem& item) { items.push_back(item); });
    return items;
}

void PLCleanerViewModel::removeSelectedFiles() {
    auto clean = std::make_shared<Clean>();
    for (const auto& group : selectedGroup()) {
        const bool grows = growsInPlace(group->type());
        forEachSelectedFile(*group, [&](const SubItem& item) {
            clean->items.push_back(item);
            if (grows) clean->growsInPlace.insert(item.get());
        });
    }
    std::weak_ptr<PLCleanerViewModel> weakSelf = weak_from_this();
    platform::dispatch::mainQueue()->async([weakSelf, clean] {
        if (auto self = weakSelf.lock()) self->clean_ = clean;
    });

    Marks marks;
    SubItemList rest;
    rest.reserve(clean->items.size());
    auto removing = remover();
    const fs::path trash = platform::Trash::filesFolder();
    bool swept = false;
    for (const auto& item : clean->items) {
        // Another user's file is theirs to remove: it never goes to the script, which may remove
        // as administrator.
        if (removing->ownedByAnotherUser(item->path())) {
            recordOutcome(clean, item, ownedByAnotherUser(item->path()), marks);
            continue;
        }
        // The Trash's own entries are erased with their information, never trashed again.
        if (isEntryOf(item->path(), trash)) {
            // What an ended move left is swept first, as the Trash's own emptying does: a second link
            // it left of an entry is told by the entry, and is never taken once the entry is erased.
            if (!swept) removing->removeTrashLeftovers();
            swept = true;
            auto erased = removing->eraseTrashEntry(*item);
            recordOutcome(clean, item, erased ? std::nullopt : std::optional(erased.error()), marks);
            continue;
        }
        rest.push_back(item);
    }
    // Outside the sandbox one item that needs rights sends everything through the script.
    const bool script = !PLFilePaths::shared().isSandboxed() &&
                        std::any_of(rest.begin(), rest.end(), [&](const auto& item) { return removing->needsElevation(*item); });
    if (script)
        removeByScript(clean, rest, std::move(marks));
    else
        removeByFileManager(clean, rest, std::move(marks));
}

void PLCleanerViewModel::removeByFileManager(const std::shared_ptr<Clean>& clean, const SubItemList& items,
                                             Marks marks) {
    marks.reserve(marks.size() + items.size());
    auto removing = remover();
    // One access per folder for a run of items in it: opening one costs a look through every
    // stored bookmark.
    std::optional<std::string> accessed;
    for (const auto& item : items) {
        const std::string path = item->path();
        std::string folder = fs::path(path).parent_path().string();
        if (folder != accessed) {
            if (accessed) removing->endAccess(*accessed);
            removing->beginAccess(folder);
            accessed = std::move(folder);
        }
        auto removed = removing->removeListedItem(*item, clean->growsInPlace.count(item.get()) > 0);
        recordOutcome(clean, item, removed ? std::nullopt : std::optional(removed.error()), marks);
    }
    if (accessed) removing->endAccess(*accessed);
    finishRemoval(clean, std::move(marks));
}

void PLCleanerViewModel::removeByScript(const std::shared_ptr<Clean>& clean, const SubItemList& items,
                                        Marks marks) {
    std::vector<std::string> paths;
    std::vector<std::optional<platform::ItemIdentity>> identities;
    paths.reserve(items.size());
    identities.reserve(items.size());
    for (const auto& item : items) {
        paths.push_back(item->path());
        identities.push_back(clean->growsInPlace.count(item.get()) ? PLJunkRemover::identityNow(*item)
                                                                   : item->scannedIdentity());
    }
    std::weak_ptr<PLCleanerViewModel> weakSelf = weak_from_this();
    auto earlier = std::make_shared<Marks>(std::move(marks));
    auto finish = [weakSelf, clean, items, earlier](PLJunkRemover::Outcomes outcomes,
                                                    std::optional<platform::Error> error) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (error) PLLog::error("脚本移除结果 " + error->description());
        Marks marks = std::move(*earlier);
        marks.reserve(marks.size() + items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            PLJunkRemover::Outcome outcome;
            if (outcomes.size() == items.size()) {
                outcome = outcomes[i];
            } else if (!PLJunkRemover::isGone(items[i]->path())) {
                // The script answered for nothing: whatever is still there failed with its error.
                outcome = error.value_or(platform::Error::fromErrno(EEXIST, items[i]->path()));
            }
            self->recordOutcome(clean, items[i], outcome, marks);
        }
        self->finishRemoval(clean, std::move(marks));
    };
    // A removal under way ends before the program does: held until the script has been asked, which
    // holds the exit from then on until its answer is read.
    auto removing = std::make_shared<const platform::dispatch::ExitHold>();
    platform::dispatch::nameExitHold(*removing, "the removal of " + std::to_string(paths.size()) +
                                                    " junk items through the script helper");
    platform::dispatch::globalQueue()->async([weakSelf, paths, identities, finish, removing] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (!self->remover()->removeListedWithScript(paths, identities, finish)) {
            finish({}, platform::Error{platform::kUserScriptTaskErrorDomain, 127,
                                       "the removal script could not be started"});
        }
    });
}

void PLCleanerViewModel::recordOutcome(const std::shared_ptr<Clean>& clean, const SubItem& item,
                                       const std::optional<platform::Error>& error,
                                       Marks& marks) {
    // Already gone counts as removed.
    const bool removed = !error || meansGone(*error);
    {
        std::lock_guard lock(clean->mutex);
        if (removed)
            clean->errors.erase(item.get());
        else
            clean->errors.insert_or_assign(item.get(), *error);
    }
    if (removed) {
        item->setRemoveFailReason({});
    } else {
        PLLog::info("remove file fail: " + error->description());
        item->setRemoveFailReason(failReason(*error));
    }
    marks.emplace_back(item, removed);
}

void PLCleanerViewModel::finishRemoval(const std::shared_ptr<Clean>& clean, Marks marks) {
    std::weak_ptr<PLCleanerViewModel> weakSelf = weak_from_this();
    auto shared = std::make_shared<Marks>(std::move(marks));
    for (std::size_t first = 0; first < shared->size(); first += kMarksPerTurn) {
        platform::dispatch::mainQueue()->async([shared, first] {
            const std::size_t last = std::min(shared->size(), first + kMarksPerTurn);
            for (std::size_t i = first; i < last; ++i) (*shared)[i].first->setIsRemoved((*shared)[i].second);
        });
    }
    // What this clean removed, also after failures.
    storeRemovedSize(clean->removedSize());
    platform::dispatch::mainQueue()->async([weakSelf, clean] {
        clean->retrying = false;
        auto self = weakSelf.lock();
        if (!self) return;
        // An answer for a clean the page closed, or that a later one replaced, has no dialog left
        // to go to, and the selection is another scan's by now.
        if (self->clean_ != clean || !clean->open) {
            PLLog::info("junk page: the outcome of a closed clean is dropped");
            return;
        }
        self->updateSelectedFilesRemoveState();
        self->reportOutcome(clean);
    });
}

void PLCleanerViewModel::reportOutcome(const std::shared_ptr<Clean>& clean) {
    clean->reported = true;
    // One outcome per clean: the Trash watcher may have completed it meanwhile.
    if (clean->completed) return;
    if (const auto failures = clean->failures(); failures > 0) {
        if (removeDelegate_) removeDelegate_->taskRemoveFail(static_cast<std::int64_t>(failures));
        return;
    }
    clean->completed = true;
    removeCache();
    if (removeDelegate_) removeDelegate_->taskRemoveSuccess(clean->removedSize());
}

void PLCleanerViewModel::updateSelectedFilesRemoveState() {
    for (const auto& group : selectedGroup()) {
        const auto entries = group->selectedFiles();
        for (const auto& entry : entries) {
            auto category = asCategory(entry);
            if (!category) continue;
            const auto selected = category->selectedArray();
            const auto removed = std::count_if(selected.begin(), selected.end(),
                                               [](const auto& item) { return item->isRemoved(); });
            category->setIsRemoved(static_cast<std::size_t>(removed) == category->subItems().size());
        }
        if (entries.size() == 1) group->setIsRemoved(entries.front()->isRemoved());
    }
}

void PLCleanerViewModel::removeCache() {
    // Each group's list is rebuilt once: dropping entries one by one costs a pass each.
    for (const auto& group : selectedGroup()) {
        bool changed = false;
        PLJunkGroup::ItemList kept;
        for (const auto& entry : group->files()) {
            if (auto category = asCategory(entry)) {
                auto subItems = category->subItems();
                const auto removed = std::remove_if(subItems.begin(), subItems.end(),
                                                    [](const auto& sub) { return sub->isRemoved(); });
                if (removed != subItems.end()) {
                    subItems.erase(removed, subItems.end());
                    category->removeAllSubItems();
                    category->addSubItems(subItems);
                    changed = true;
                }
            }
            if (entry->isRemoved()) {
                changed = true;
                continue;
            }
            kept.push_back(entry);
        }
        if (!changed) continue;
        const bool loaded = group->isLoaded();
        group->removAllFiles();
        group->addFiles(kept);
        group->setIsLoaded(loaded);
    }
}

std::optional<platform::Error> PLCleanerViewModel::removeError(const PLCategorySubItem& item) const {
    if (!clean_) return std::nullopt;
    std::lock_guard lock(clean_->mutex);
    auto found = clean_->errors.find(&item);
    if (found == clean_->errors.end()) return std::nullopt;
    return found->second;
}

std::int64_t PLCleanerViewModel::refusedCount() const {
    if (!clean_) return 0;
    std::int64_t count = 0;
    std::lock_guard lock(clean_->mutex);
    for (const auto& item : clean_->items) {
        auto found = clean_->errors.find(item.get());
        if (found != clean_->errors.end() && found->second.isPermissionDenied() && !item->isRemoved()) ++count;
    }
    return count;
}

void PLCleanerViewModel::retryRefusedWithScript() {
    auto clean = clean_;
    if (!clean || clean->completed) return;
    SubItemList refused;
    {
        std::lock_guard lock(clean->mutex);
        for (const auto& item : clean->items) {
            auto found = clean->errors.find(item.get());
            if (found != clean->errors.end() && found->second.isPermissionDenied() && !item->isRemoved())
                refused.push_back(item);
        }
    }
    if (refused.empty() || clean->retrying.exchange(true)) return;
    removeByScript(clean, refused, {});
}

bool PLCleanerViewModel::isRetrying() const { return clean_ && clean_->retrying; }

void PLCleanerViewModel::endClean() {
    if (clean_) clean_->open = false;
}

bool PLCleanerViewModel::isCleanOpen() const { return clean_ && clean_->open && !clean_->completed; }

void PLCleanerViewModel::handleTrashEvent(FileAction action, const std::string& path) {
    const std::string trash = platform::Trash::filesFolder().string();
    if (trash.empty()) return;
    if (!markFromTrash(action, trashEntryOf(path, trash))) return;
    updateSelectedFilesRemoveState();

    auto clean = clean_;
    const bool completes = clean && clean->reported && !clean->completed && clean->open &&
                           std::all_of(clean->items.begin(), clean->items.end(),
                                       [](const auto& item) { return item->isRemoved(); });
    if (!completes) {
        if (removedChanged) removedChanged();
        return;
    }
    clean->completed = true;
    {
        std::lock_guard lock(clean->mutex);
        clean->errors.clear();
    }
    const std::uint64_t size = clean->removedSize();
    storeRemovedSize(size);
    removeCache();
    if (removeDelegate_) removeDelegate_->taskRemoveSuccess(size);
}

bool PLCleanerViewModel::markFromTrash(FileAction action, const std::string& entry) {
    const std::string name = fs::path(entry).filename().string();
    if (name.empty()) return false;
    const bool linux = platform::Layout::kind() == platform::LayoutKind::linux;
    bool changed = false;
    const auto items = selectedFiles();

    if (action == FileAction::movedOut) {
        auto origin = trashedFrom_.find(name);
        if (origin == trashedFrom_.end()) return false;
        for (const auto& item : items) {
            // Back out only once it is there again.
            if (item->isRemoved() && platform::ScanFolders::isAtOrInside(item->path(), origin->second) &&
                !PLJunkRemover::isGone(item->path())) {
                item->setIsRemoved(false);
                changed = true;
            }
        }
        trashedFrom_.erase(origin);
        return changed;
    }

    // Where the entry came from; the macos layout keeps no record, only the name.
    std::optional<std::string> origin;
    if (linux) {
        if (auto original = platform::Trash::originalPath(name)) origin = original->string();
    }
    for (const auto& item : items) {
        if (item->isRemoved()) continue;
        const std::string own = item->path();
        bool matches = false;
        if (own == entry) {
            matches = true;  // an entry of the Trash group, erased from the Trash
        } else if (origin) {
            matches = platform::ScanFolders::isAtOrInside(own, *origin);
        } else if (!linux) {
            matches = fs::path(own).filename().string() == name;
        }
        if (!matches || !PLJunkRemover::isGone(own)) continue;
        item->setIsRemoved(true);
        changed = true;
        if (own != entry) trashedFrom_[name] = origin.value_or(own);
    }
    return changed;
}
