/*
 * Wraps a platform file-system event stream. watch creates and starts it with the kept callback,
 * pause and resume stop and start it, and path changes tear it down and rebuild it through
 * restart. The stream's lambda captures this and reaches innerCallback through the stored function
 * pointer, which turns platform events into FileEvent lists for the user callback.
 */
#include "PLLib/Utility/PLFSWatcher.h"

#include <utility>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"
#include "Platform/FileSystemEvents.h"

FileEvent::FileEvent(std::string path, std::uint32_t flag, std::uint64_t id)
    : eventPath(std::move(path)), eventFlag(flag), eventId(id) {}

PLFSWatcher::PLFSWatcher() : innerEventCallback(&PLFSWatcher::innerCallback) {}

PLFSWatcher::PLFSWatcher(std::vector<std::string> paths, Scope scope)
    : watchingPaths_(std::move(paths)), scope_(scope), innerEventCallback(&PLFSWatcher::innerCallback) {}

PLFSWatcher::~PLFSWatcher() {
    // The stream calls into this object: it ends before the object does.
    stream.reset();
}

std::optional<std::vector<std::string>> PLFSWatcher::watchingPaths() const { return watchingPaths_; }

void PLFSWatcher::setWatchingPaths(std::optional<std::vector<std::string>> paths) {
    watchingPaths_ = std::move(paths);
    restart();
}

void PLFSWatcher::modifyWatchingPaths(const std::function<void(std::optional<std::vector<std::string>>&)>& change) {
    change(watchingPaths_);
    restart();
}

// Only a live stream is rebuilt; with none, new paths wait for the next watch. onChangeCallback is
// copied into watch's parameter before being moved back.
void PLFSWatcher::restart() {
    if (!stream) return;
    stream->stop();
    stream.reset();
    watch(onChangeCallback);
}

void PLFSWatcher::watch(Callback callback) {
    if (!watchingPaths_ || stream) return;
    onChangeCallback = std::move(callback);
    std::vector<std::filesystem::path> paths(watchingPaths_->begin(), watchingPaths_->end());
    auto created = std::make_unique<platform::FileSystemEventStream>(
        std::move(paths), platform::dispatch::mainQueue(),
        [this](const std::vector<platform::FileSystemEvent>& events) { innerEventCallback(this, events); },
        scope_ == Scope::topLevel ? platform::FileSystemEventStream::Depth::topLevel
                                  : platform::FileSystemEventStream::Depth::recursive);
    // On a failed start the stream is dropped, so hasStream stays false and a later watch can try
    // again; the callback stays kept.
    if (auto started = created->start(); !started) {
        PLLog::error("cannot watch the file system: " + started.error().description());
        return;
    }
    stream = std::move(created);
}

void PLFSWatcher::resume() {
    if (!stream) return;
    if (auto started = stream->start(); !started)
        PLLog::error("cannot resume watching the file system: " + started.error().description());
}

// Keeps the stream so that resume or restart can use it again.
void PLFSWatcher::pause() {
    if (stream) stream->stop();
}

void PLFSWatcher::innerCallback(PLFSWatcher* info, const std::vector<platform::FileSystemEvent>& events) {
    std::vector<FileEvent> list;
    list.reserve(events.size());
    for (const auto& e : events) list.emplace_back(e.path, e.flags, e.id);
    // A copy: the callback may rewrite the paths (replacing the kept callback) or end the watcher.
    auto callback = info->onChangeCallback;
    if (callback) callback(list);
}
