/*
 * Decides, right before a removal, which selected copies may still be moved. stateOf compares one
 * copy with what the scan saw: a PLDupFileObject through its scan record, any other copy through
 * the attributes stored on it against a fresh read. split goes through each group and sorts its
 * copies into selected and others. It holds back a selected copy that changed or is gone, or whose
 * group keeps no unselected copy that is still unchanged. selectedGroups is the cheap filter that
 * picks the groups to hand to split.
 */
#include "PLDupFileChangeCheck.h"

#include <algorithm>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "Platform/FileManager.h"

PLDupFileChangeCheck::State PLDupFileChangeCheck::stateOf(const PLFileObject& file) {
    // A copy found by the scan is judged only by its record; the attribute comparison below serves
    // copies made some other way.
    if (const auto* found = dynamic_cast<const PLDupFileObject*>(&file)) {
        switch (found->copyRecord().stateOnDisk(file.filePath())) {
        case PLDupFileScanRecord::State::unchanged: return State::unchanged;
        case PLDupFileScanRecord::State::changed: return State::changed;
        case PLDupFileScanRecord::State::gone: return State::gone;
        }
    }
    const auto& seen = file.fileAttributes();
    // No attributes were stored when the object was made, so there is nothing to compare against:
    // a present copy counts as changed, never unchanged.
    if (!seen) return file.exists() ? State::changed : State::gone;
    // A fresh read of the attributes; when it fails, existence alone decides between changed and
    // gone.
    const auto now = platform::FileManager().attributesOfItem(file.filePath(), false);
    if (!now) return file.exists() ? State::changed : State::gone;
    // Kind, inode, device and modification time must all match. Any difference, such as a file
    // replaced by another under the same path, is a change.
    if (now->type != seen->type || now->inode != seen->inode || now->device != seen->device ||
        now->modified != seen->modified)
        return State::changed;
    // A folder without the scan's record of its entries cannot be told unchanged.
    if (now->isDirectory()) return State::changed;
    // Size is compared last, and only for an entry that is not a folder.
    return now->size == seen->size ? State::unchanged : State::changed;
}

std::vector<std::shared_ptr<PLDupFileModel>> PLDupFileChangeCheck::selectedGroups(
    const std::vector<std::shared_ptr<PLDupFileModel>>& groups) {
    std::vector<std::shared_ptr<PLDupFileModel>> chosen;
    for (const auto& group : groups)
        if (std::any_of(group->items().begin(), group->items().end(),
                        [](const auto& file) { return file->isSelected(); }))
            chosen.push_back(group);
    return chosen;
}

PLDupFileChangeCheck::Split PLDupFileChangeCheck::split(const std::vector<std::shared_ptr<PLDupFileModel>>& groups) {
    Split result;
    for (const auto& group : groups) {
        std::vector<std::shared_ptr<PLFileObject>> selected;
        std::vector<std::shared_ptr<PLFileObject>> others;
        for (const auto& file : group->items()) (file->isSelected() ? selected : others).push_back(file);
        // A group with nothing selected adds nothing to either list.
        if (selected.empty()) continue;
        // Every copy chosen: the user was asked before the last one was marked, and said so.
        const bool keepsNoneByChoice = others.empty();
        // True when at least one unselected copy is still present and unchanged; each one is read
        // from disk again here. Example: copies A (selected), B and C; if B was edited and C
        // deleted, keptCopy is false and A is held as noCopyKept.
        const bool keptCopy = std::any_of(others.begin(), others.end(),
                                          [](const auto& file) { return stateOf(*file) == State::unchanged; });
        for (auto& file : selected) {
            const State state = stateOf(*file);
            // A copy's own state comes first: a gone or changed copy gets that reason even when an
            // unchanged copy is kept.
            if (state == State::gone) result.held.push_back({std::move(file), Reason::gone});
            else if (state == State::changed) result.held.push_back({std::move(file), Reason::changed});
            else if (!keepsNoneByChoice && !keptCopy) result.held.push_back({std::move(file), Reason::noCopyKept});
            else result.movable.push_back(std::move(file));
        }
    }
    return result;
}

std::string PLDupFileChangeCheck::reasonText(Reason reason) {
    switch (reason) {
    case Reason::changed: return "changed since the scan";
    case Reason::gone: return "gone";
    case Reason::noCopyKept: return "no unchanged copy kept";
    }
    // Reached only for a value outside the enum.
    return {};
}
