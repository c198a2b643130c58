#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class FileSystemEventStream;
struct FileSystemEvent;
}  // namespace platform

// One event of a batch: the item's full path, its event-stream flag bits and identifier.
class FileEvent {
public:
    FileEvent(std::string path, std::uint32_t flag, std::uint64_t id);
    FileEvent() = delete;

    std::optional<std::string> eventPath;
    std::optional<std::uint32_t> eventFlag;
    std::optional<std::uint64_t> eventId;
};

// A file-system event stream over a list of paths (one event per item, from `watch` on, no
// latency). Batches reach the callback on the main queue, one at a time, in order. Recursive, or
// the paths' own entries only (a folder's top level, one kernel watch each, whatever lies below:
// what the Trash watchers need). The watches are set up off the calling thread. Destroying the
// watcher ends its stream first: no callback runs afterwards.
class PLFSWatcher {
public:
    using Callback = std::function<void(const std::vector<FileEvent>&)>;
    enum class Scope { recursive, topLevel };
    // The function the stream calls, with the watcher it was made for.
    using InnerEventCallback = void (*)(PLFSWatcher* info, const std::vector<platform::FileSystemEvent>& events);

    PLFSWatcher();  // no paths: `watch` does nothing
    explicit PLFSWatcher(std::vector<std::string> paths, Scope scope = Scope::recursive);
    virtual ~PLFSWatcher();
    PLFSWatcher(const PLFSWatcher&) = delete;
    PLFSWatcher& operator=(const PLFSWatcher&) = delete;

    virtual std::optional<std::vector<std::string>> watchingPaths() const;
    // Both writes restart a running stream on the new paths with the kept callback.
    virtual void setWatchingPaths(std::optional<std::vector<std::string>> paths);
    virtual void modifyWatchingPaths(const std::function<void(std::optional<std::vector<std::string>>&)>& change);
    // Starts the stream and keeps the callback (empty: none); nothing without paths or when a
    // stream exists, and then the callback is not kept either.
    virtual void watch(Callback callback);
    // Restarts / stops event delivery of an existing stream; events while paused are not reported.
    virtual void resume();
    virtual void pause();

    bool hasStream() const { return stream != nullptr; }

private:
    static void innerCallback(PLFSWatcher* info, const std::vector<platform::FileSystemEvent>& events);
    void restart();

    std::unique_ptr<platform::FileSystemEventStream> stream;
    Callback onChangeCallback;
    std::optional<std::vector<std::string>> watchingPaths_;
    Scope scope_ = Scope::recursive;
    const InnerEventCallback innerEventCallback;
};
