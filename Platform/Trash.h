#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Error.h"
#include "FileManager.h"

namespace platform {

// The only way anything reaches the Trash. linux layout: the freedesktop.org Trash
// ($XDG_DATA_HOME/Trash/{files,info}, 0700), an item whose folder lies on another mount, or shows
// another device (a btrfs subvolume), goes to its file system's $topdir/.Trash-$uid or fails — never
// a silent delete. macos layout: ~/.Trash, entries moved in
// directly without info files.
class Trash {
public:
    // Layout::trashFiles(); empty when the layout has none.
    static std::filesystem::path filesFolder();
    // linux: creates files/ and info/ when missing; macos: nothing to do.
    static Result<void> ensureFolders();
    // Moves the item into the Trash under a free name; the entry's path in the Trash. The path is
    // opened as FileManager::removeItem opens it (from `root`, no link followed below it); with
    // `expected`, the item moves only while it is still what the scan saw.
    static Result<std::filesystem::path> trash(const std::filesystem::path& path);
    static Result<std::filesystem::path> trash(const std::filesystem::path& path,
                                               const std::optional<ItemIdentity>& expected,
                                               const std::filesystem::path& root = {});
    // The item a scan listed: opened from the folder the scan started at (resolved when it
    // started), moved only while it is still what the scan saw.
    static Result<std::filesystem::path> trash(const std::filesystem::path& path, const removal::Record& record);
    // Removes the entry `name` of the home Trash and its info file.
    static Result<void> erase(const std::string& name);
    // Removes the information file of the entry `name` once the entry itself is gone, and only while
    // it is `information`, the file as it was looked at before the entry went: another program's
    // information for a new entry of that name stays.
    static Result<void> eraseInformation(const std::string& name, const ItemIdentity& information);
    // Where the entry `name` came from (from its info file); nothing in the macos layout.
    static std::optional<std::filesystem::path> originalPath(const std::string& name);
    // Removes every entry of the home Trash, information files whose entry is gone, and what a
    // move or an erase whose process ended left under its private name.
    static Result<void> empty();
    // Removes what a move or an erase whose process ended left under a private name, in the
    // entries' folder and the information folder; a running process's may be under way and stays.
    // In the entries' folder only a second link of a file still there under another name goes: a
    // file's only link stays. A file of the user's that a move or an erase could not put back
    // does not stay under a private name: it becomes an entry of its own, from where it was.
    static Result<void> removeAbandoned();
    // A name the Trash holds an item under only while it moves or goes: never an entry.
    static bool isPrivateName(const std::string& name);

    // The information file of the entry `name` of the home Trash; empty in the macos layout.
    static std::filesystem::path informationFile(const std::string& name);
    // Removes the entry `name` of the home Trash and its information file only while they are what
    // a scan saw: the entry `entry` and the information file `information` (nothing: there was
    // none). Otherwise both stay and the call fails "changed since the scan".
    static Result<void> eraseListed(const std::string& name, const ItemIdentity& entry,
                                    const std::optional<ItemIdentity>& information);
};

}  // namespace platform
