#include "Platform/FileSystemEvents.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "Platform/Diagnostics.h"
#include "Platform/ScanFolders.h"
#include "Platform/Trash.h"
#include "Platform/UniqueFd.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> nextId{1};

// Streams whose watches are still being set up on their threads.
struct Setups {
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
};
Setups& setups() {
    static auto* const instance = new Setups;
    return *instance;
}

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;
// Below a watched path links are never followed: they may lead anywhere.
constexpr std::uint32_t kFolderMask = kMask | IN_ONLYDIR | IN_DONT_FOLLOW;
// On the nearest folder above a missing watched path: tells when a step toward it appears or the
// folder itself goes. Added to whatever else watches that folder.
constexpr std::uint32_t kGuardMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

fs::path normalised(const fs::path& p) {
    std::error_code ec;
    fs::path n = fs::absolute(p, ec).lexically_normal();
    while (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
    return n;
}

std::uint32_t kindFlag(const fs::path& path, bool isDir) {
    if (isDir) return fsevent_flag::itemIsDir;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return fsevent_flag::itemIsSymlink;
        if (S_ISDIR(st.st_mode)) return fsevent_flag::itemIsDir;
    }
    return fsevent_flag::itemIsFile;
}

}  // namespace

struct FileSystemEventStream::Delivery {
    // Held while the callback runs, so stop() can wait for a running callback; recursive, so the
    // callback itself may stop its stream.
    std::recursive_mutex mutex;
    bool stopped = false;
    Callback callback;
};

class FileSystemEventStream::Reader {
public:
    Reader(const std::vector<fs::path>& roots, dispatch::QueuePtr queue, std::shared_ptr<Delivery> delivery,
           Depth depth)
        : queue_(std::move(queue)), delivery_(std::move(delivery)), recursive_(depth == Depth::recursive) {
        for (const auto& r : roots)
            if (!r.empty()) roots_.push_back(normalised(r));
    }

    ~Reader() {
        if (thread_.joinable()) {
            std::uint64_t one = 1;
            while (::write(wakeFd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
            }
            thread_.join();
        }
    }

    Result<void> open() {
        inotifyFd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!inotifyFd_.ok()) return Error::fromErrno(errno, "cannot watch the file system");
        wakeFd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wakeFd_.ok()) return Error::fromErrno(errno, "cannot watch the file system");
        trashFolder_ = Trash::filesFolder();
        {
            std::lock_guard lock(setups().mutex);
            ++setups().pending;
        }
        thread_ = std::thread([this] {
            setUp();
            run();
        });
        return {};
    }

private:
    struct Watch {
        fs::path path;
        bool isRoot = false;
        bool isDir = true;
        bool isTrash = false;  // the Trash's entries folder
    };

    using Batch = std::vector<FileSystemEvent>;

    // A large tree takes a while to walk: here, off the thread that started the stream.
    void setUp() {
        struct stat st {};
        if (!trashFolder_.empty() && ::stat(trashFolder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            trashDevice_ = st.st_dev;
            trashInode_ = st.st_ino;
            hasTrash_ = true;
        }
        for (const auto& root : roots_) addRoot(root, nullptr);
        std::lock_guard lock(setups().mutex);
        --setups().pending;
        setups().done.notify_all();
    }

    void run() {
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{inotifyFd_.get(), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                diagnose(DiagnosticLevel::error, std::string("file-system watch ends: ") + std::strerror(errno));
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            ssize_t n = ::read(inotifyFd_.get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                diagnose(DiagnosticLevel::error, std::string("file-system watch ends: ") + std::strerror(errno));
                return;
            }
            Batch batch;
            for (char* p = buffer; p < buffer + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                handle(*ev, batch);
                p += sizeof(inotify_event) + ev->len;
            }
            // A folder moved away from every watched path is no longer ours to follow.
            for (const auto& [cookie, path] : movedAway_) removeTree(path);
            movedAway_.clear();
            post(std::move(batch));
        }
    }

    void post(Batch batch) {
        if (batch.empty()) return;
        for (auto& e : batch) e.id = nextId.fetch_add(1);
        queue_->async([delivery = delivery_, batch = std::move(batch)] {
            std::lock_guard lock(delivery->mutex);
            if (delivery->stopped || !delivery->callback) return;
            delivery->callback(batch);
        });
    }

    void push(Batch& batch, const fs::path& path, std::uint32_t flags) {
        // Writes come in many small steps; one report per run of them is enough.
        if ((flags & fsevent_flag::itemModified) && !batch.empty() && batch.back().path == path.string() &&
            batch.back().flags == flags)
            return;
        batch.push_back({path.string(), flags, 0});
    }

    void handle(const inotify_event& ev, Batch& batch) {
        if (ev.mask & IN_Q_OVERFLOW) {
            for (const auto& root : roots_)
                push(batch, root, fsevent_flag::mustScanSubDirs | fsevent_flag::kernelDropped);
            return;
        }
        if (auto guard = guards_.find(ev.wd); guard != guards_.end() && !(ev.mask & IN_Q_OVERFLOW)) {
            // A step toward a missing watched path appeared, or the guarded folder went: look again.
            const std::vector<fs::path> waiting = std::move(guard->second);
            guards_.erase(guard);
            if (!(ev.mask & IN_IGNORED) && !watches_.count(ev.wd)) ::inotify_rm_watch(inotifyFd_.get(), ev.wd);
            for (const auto& root : waiting) addRoot(root, &batch);
            if (!watches_.count(ev.wd)) return;
        }
        auto it = watches_.find(ev.wd);
        if (it == watches_.end()) return;
        if (ev.mask & IN_IGNORED) {
            const Watch gone = it->second;
            watches_.erase(it);
            // A watched path that was removed is watched again once it is made again.
            if (gone.isRoot) addRoot(gone.path, &batch);
            return;
        }
        const Watch watch = it->second;
        if (ev.len == 0 || ev.name[0] == '\0') {
            handleSelf(ev, watch, batch);
            return;
        }
        const fs::path path = watch.path / ev.name;
        const bool isDir = (ev.mask & IN_ISDIR) != 0;
        const std::uint32_t kind = kindFlag(path, isDir);
        if (ev.mask & IN_CREATE) {
            std::uint32_t flags = fsevent_flag::itemCreated | kind;
            // Whatever appears in the Trash's entries folder was put there: a copy counts as a move.
            if (watch.isTrash) flags |= fsevent_flag::itemRenamed;
            push(batch, path, flags);
            // What was made inside before the watch took hold would be missed otherwise.
            if (isDir && recursive_) addTree(path, &batch);
        }
        if (ev.mask & IN_DELETE) push(batch, path, fsevent_flag::itemRemoved | kind);
        if (ev.mask & IN_MOVED_FROM) {
            push(batch, path, fsevent_flag::itemRenamed | kind);
            if (isDir && recursive_) movedAway_.emplace(ev.cookie, path);
        }
        if (ev.mask & IN_MOVED_TO) {
            push(batch, path, fsevent_flag::itemRenamed | kind);
            if (isDir && recursive_) {
                movedAway_.erase(ev.cookie);
                // Watches of a folder moved within the tree are kept; adding them again updates their paths.
                addTree(path, nullptr);
            }
        }
        if (ev.mask & IN_MODIFY) push(batch, path, fsevent_flag::itemModified | kind);
        if (ev.mask & IN_ATTRIB) push(batch, path, fsevent_flag::itemInodeMetaMod | kind);
    }

    // Events about a watched item itself; for a folder below a root its parent reports them.
    void handleSelf(const inotify_event& ev, const Watch& watch, Batch& batch) {
        if (!watch.isRoot) return;
        const std::uint32_t kind = watch.isDir ? fsevent_flag::itemIsDir : fsevent_flag::itemIsFile;
        if (ev.mask & IN_DELETE_SELF) push(batch, watch.path, fsevent_flag::itemRemoved | kind);
        if (ev.mask & IN_MOVE_SELF) {
            push(batch, watch.path, fsevent_flag::itemRenamed | kind);
            // The watch follows the item, the stream follows the path: what happens at the new place is not ours.
            removeTree(watch.path);
            addRoot(watch.path, &batch);
        }
        if (ev.mask & IN_MODIFY) push(batch, watch.path, fsevent_flag::itemModified | kind);
        if (ev.mask & IN_ATTRIB) push(batch, watch.path, fsevent_flag::itemInodeMetaMod | kind);
    }

    // Watches a watched path, or, while it is missing, the nearest folder above it. With `appeared`,
    // a path found again is reported as created.
    void addRoot(const fs::path& root, Batch* appeared) {
        for (int attempt = 0; attempt < 64; ++attempt) {
            struct stat st {};
            if (::stat(root.c_str(), &st) == 0) {
                const bool isDir = S_ISDIR(st.st_mode);
                int wd = ::inotify_add_watch(inotifyFd_.get(), root.c_str(), isDir ? (kMask | IN_ONLYDIR) : kMask);
                if (wd < 0) {
                    if (errno == ENOENT) continue;  // gone again meanwhile
                    reportWatchFailure(root);
                    return;
                }
                // The Trash made again is a new folder at the same place.
                if (isDir && !trashFolder_.empty() && root == normalised(trashFolder_)) {
                    trashDevice_ = st.st_dev;
                    trashInode_ = st.st_ino;
                    hasTrash_ = true;
                }
                const bool trash = isTrash(st);
                watches_[wd] = Watch{root, true, isDir, trash};
                if (appeared)
                    push(*appeared, root, fsevent_flag::itemCreated | (isDir ? fsevent_flag::itemIsDir : fsevent_flag::itemIsFile));
                // Found again: what was put inside before the watch took hold is reported as well.
                if (isDir && (recursive_ || appeared)) addChildren(root, trash, appeared);
                return;
            }
            fs::path above = root.parent_path();
            int wd = -1;
            while (!above.empty()) {
                wd = ::inotify_add_watch(inotifyFd_.get(), above.c_str(), kGuardMask);
                if (wd >= 0 || errno != ENOENT || above == above.root_path()) break;
                above = above.parent_path();
            }
            if (wd < 0) return;
            auto& waiting = guards_[wd];
            if (std::find(waiting.begin(), waiting.end(), root) == waiting.end()) waiting.push_back(root);
            // Made between the look and the guard: the guard never hears of it.
            if (::stat(root.c_str(), &st) != 0) return;
            waiting.erase(std::find(waiting.begin(), waiting.end(), root));
            if (waiting.empty()) {
                guards_.erase(wd);
                if (!watches_.count(wd)) ::inotify_rm_watch(inotifyFd_.get(), wd);
            }
        }
    }

    // Watches `folder` and every folder below it; with `found`, reports what is inside as created.
    void addTree(const fs::path& folder, Batch* found) {
        int wd = ::inotify_add_watch(inotifyFd_.get(), folder.c_str(), kFolderMask);
        if (wd < 0) {
            if (errno != ENOENT && errno != ENOTDIR) reportWatchFailure(folder);
            return;
        }
        struct stat st {};
        bool trash = ::stat(folder.c_str(), &st) == 0 && isTrash(st);
        auto existing = watches_.find(wd);
        watches_[wd] = Watch{folder, existing != watches_.end() && existing->second.isRoot, true, trash};
        addChildren(folder, trash, found);
    }

    void addChildren(const fs::path& folder, bool inTrash, Batch* found) {
        std::vector<fs::path> folders;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return;
        while (dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            fs::path child = folder / entry->d_name;
            bool isDir = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                isDir = ::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (found) {
                std::uint32_t flags = fsevent_flag::itemCreated | kindFlag(child, isDir);
                if (inTrash) flags |= fsevent_flag::itemRenamed;
                push(*found, child, flags);
            }
            if (isDir) folders.push_back(child);
        }
        ::closedir(dir);
        if (!recursive_) return;
        for (const auto& f : folders) addTree(f, found);
    }

    // Drops the watches of `folder` and of everything below it.
    void removeTree(const fs::path& folder) {
        for (auto it = watches_.begin(); it != watches_.end();) {
            if (ScanFolders::isAtOrInside(it->second.path, folder)) {
                ::inotify_rm_watch(inotifyFd_.get(), it->first);
                it = watches_.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool isTrash(const struct stat& st) const {
        return hasTrash_ && st.st_dev == trashDevice_ && st.st_ino == trashInode_;
    }

    void reportWatchFailure(const fs::path& path) {
        int err = errno;
        if (err == ENOSPC && !reportedLimit_) {
            reportedLimit_ = true;
            diagnose(DiagnosticLevel::warning,
                     "file-system watch limit reached (fs.inotify.max_user_watches); not watching " + path.string());
        } else if (err != ENOSPC) {
            diagnose(DiagnosticLevel::warning, "cannot watch " + path.string() + ": " + std::strerror(err));
        }
    }

    std::vector<fs::path> roots_;
    dispatch::QueuePtr queue_;
    std::shared_ptr<Delivery> delivery_;
    bool recursive_;
    fs::path trashFolder_;
    // Folders above missing watched paths, with the paths each waits for.
    std::unordered_map<int, std::vector<fs::path>> guards_;
    UniqueFd inotifyFd_;
    UniqueFd wakeFd_;
    std::thread thread_;
    std::unordered_map<int, Watch> watches_;
    std::map<std::uint32_t, fs::path> movedAway_;
    bool hasTrash_ = false;
    dev_t trashDevice_ = 0;
    ino_t trashInode_ = 0;
    bool reportedLimit_ = false;
};

FileSystemEventStream::FileSystemEventStream(std::vector<fs::path> paths, dispatch::QueuePtr queue, Callback callback,
                                             Depth depth)
    : paths_(std::move(paths)), depth_(depth), queue_(std::move(queue)) {
    delivery_ = std::make_shared<Delivery>();
    delivery_->callback = std::move(callback);
}

FileSystemEventStream::~FileSystemEventStream() { stop(); }

Result<void> FileSystemEventStream::start() {
    if (reader_) return {};
    // A fresh delivery: batches still queued from an earlier run stay undelivered.
    auto delivery = std::make_shared<Delivery>();
    delivery->callback = delivery_->callback;
    auto reader = std::make_unique<Reader>(paths_, queue_, delivery, depth_);
    if (auto opened = reader->open(); !opened) return opened;
    delivery_ = std::move(delivery);
    reader_ = std::move(reader);
    return {};
}

void FileSystemEventStream::stop() {
    // The source first: once the reader has ended nothing new is queued.
    reader_.reset();
    std::lock_guard lock(delivery_->mutex);
    delivery_->stopped = true;
}

bool FileSystemEventStream::isRunning() const { return reader_ != nullptr; }

std::uint64_t FileSystemEventStream::nextEventId() { return nextId.load(); }

std::size_t FileSystemEventStream::processWatchCount() {
    std::size_t count = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fdinfo", ec), end; !ec && it != end; it.increment(ec)) {
        FILE* info = std::fopen(it->path().c_str(), "re");
        if (!info) continue;
        char line[512];
        while (std::fgets(line, sizeof line, info))
            if (std::strncmp(line, "inotify wd:", 11) == 0) ++count;
        std::fclose(info);
    }
    return count;
}

bool FileSystemEventStream::waitUntilWatching(std::chrono::milliseconds limit) {
    std::unique_lock lock(setups().mutex);
    return setups().done.wait_for(lock, limit, [] { return setups().pending == 0; });
}

}  // namespace platform
