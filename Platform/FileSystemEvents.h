#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dispatch.h"
#include "Error.h"

namespace platform {

// Flag bits of an event, with the values of the macOS file-system event stream.
namespace fsevent_flag {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t mustScanSubDirs = 0x1;
inline constexpr std::uint32_t kernelDropped = 0x4;
inline constexpr std::uint32_t rootChanged = 0x20;
inline constexpr std::uint32_t itemCreated = 0x100;
inline constexpr std::uint32_t itemRemoved = 0x200;
inline constexpr std::uint32_t itemInodeMetaMod = 0x400;
inline constexpr std::uint32_t itemRenamed = 0x800;
inline constexpr std::uint32_t itemModified = 0x1000;
inline constexpr std::uint32_t itemIsFile = 0x10000;
inline constexpr std::uint32_t itemIsDir = 0x20000;
inline constexpr std::uint32_t itemIsSymlink = 0x40000;
}  // namespace fsevent_flag

struct FileSystemEvent {
    std::string path;    // full path of the item, below one of the watched paths (or one of them)
    std::uint32_t flags = 0;
    std::uint64_t id = 0;  // increases with every event of the process
};

// A watch (inotify) of a list of paths, reporting changes from start() on. Each batch read from
// the kernel goes to `queue` as one call of the callback, in the order of the changes. Recursive:
// folders that appear below a watched path are watched too. Top level: only the watched folders'
// own entries, one watch each, whatever lies below. An item moved (or copied) straight into the
// Trash's entries folder is reported as renamed, like any other move into a folder. Paths that do
// not exist are skipped; the others are still watched, and a watched path that is removed and
// made again is watched again. The watches are set up on the stream's own thread, never on the
// caller's: a large tree costs the caller nothing.
class FileSystemEventStream {
public:
    using Callback = std::function<void(const std::vector<FileSystemEvent>&)>;
    enum class Depth { recursive, topLevel };

    FileSystemEventStream(std::vector<std::filesystem::path> paths, dispatch::QueuePtr queue, Callback callback,
                          Depth depth = Depth::recursive);
    // Stops first: no callback runs once the destructor has returned.
    ~FileSystemEventStream();
    FileSystemEventStream(const FileSystemEventStream&) = delete;
    FileSystemEventStream& operator=(const FileSystemEventStream&) = delete;

    // Starts watching (since now). Fails only when no inotify instance can be had; nothing when
    // already running. A stopped stream may start again, again since now.
    Result<void> start();
    // Ends the event source and waits for it; afterwards no callback starts, and a callback running
    // on another thread has finished. May be called from inside the callback.
    void stop();
    bool isRunning() const;

    const std::vector<std::filesystem::path>& paths() const { return paths_; }

    // The identifier the next event will get.
    static std::uint64_t nextEventId();
    // Waits until every stream started so far has set up its watches (changes from then on are
    // reported); false when `limit` passed first.
    static bool waitUntilWatching(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The kernel watches the whole process holds now, every inotify instance counted (the limit
    // fs.inotify.max_user_watches is shared by all of the user's programs).
    static std::size_t processWatchCount();

private:
    struct Delivery;
    class Reader;

    std::vector<std::filesystem::path> paths_;
    Depth depth_;
    dispatch::QueuePtr queue_;
    std::shared_ptr<Delivery> delivery_;
    std::unique_ptr<Reader> reader_;
};

}  // namespace platform
