/*
 * Walks one folder tree with 2 to 8 workers that share a stack of folders still to read. Each
 * worker takes a folder, opens it from its parent's kept descriptor, lists it, and under one mutex
 * adds the large files it found and pushes its subfolders back. Workers wait on one condition
 * variable, and the walk ends when the stack is empty and no worker is still reading, since only a
 * reader can add folders. The start is opened by path, every other folder with openat and
 * O_NOFOLLOW. Results are sorted once every worker has returned.
 */
#include "KXPelorin/CoreServices/BigFile/PLLargeFileWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "Platform/Dispatch.h"
#include "Platform/FileSystemClass.h"
#include "Platform/UniqueFd.h"

namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

// A folder waiting to be read, opened relative to its parent so no link on the way is followed.
struct Folder {
    // Shared by every sibling and kept open until the last of them has been opened from it.
    std::shared_ptr<UniqueFd> parent;  // null for the start
    std::string name;
    fs::path path;
    dev_t parentDevice = 0;
    bool parentIsMountRoot = false;
};

class Walk {
public:
    Walk(const PLLargeFileWalker::Options& options, const platform::RemoteMounts& passed,
         const std::atomic<bool>& cancelled)
        : options_(options), passed_(passed), cancelled_(cancelled) {
        // Kept as strings so a child's joined path is matched exactly, with no normalising at
        // lookup.
        for (const auto& folder : options.excluded) excluded_.insert(folder.string());
    }

    PLLargeFileWalker::Outcome run(const fs::path& start) {
        pending_.push_back({nullptr, {}, start, 0, false});
        // A hardware_concurrency of 0 (unknown) gives 2 workers, and 16 gives 8. concurrentPerform
        // returns only after every worker has left work().
        const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
        platform::dispatch::concurrentPerform(workers, [this](std::size_t) { work(); });

        PLLargeFileWalker::Outcome outcome;
        outcome.found = std::move(found_);
        std::sort(outcome.found.begin(), outcome.found.end());
        std::sort(unreadable_.begin(), unreadable_.end());
        outcome.unreadableCount = unreadable_.size();
        // E.g. 25 unreadable folders give a count of 25 and the first 10 paths in sorted order.
        const auto listed = std::min(unreadable_.size(), PLLargeFileWalker::kUnreadableListed);
        outcome.unreadableFolders.assign(unreadable_.begin(), unreadable_.begin() + static_cast<long>(listed));
        return outcome;
    }

private:
    // Takes folders off the shared stack until none is left and nobody can add more.
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // An empty stack with reading_ at 0 means nobody can push more, so the loop ends;
            // while a folder is still being read, an idle worker waits for its children.
            changed_.wait(lock, [this] { return cancelled_ || !pending_.empty() || reading_ == 0; });
            if (cancelled_ || pending_.empty()) break;
            Folder folder = std::move(pending_.back());
            pending_.pop_back();
            ++reading_;
            lock.unlock();
            read(folder);
            lock.lock();
            --reading_;
            changed_.notify_all();
        }
        // Wakes the others so they too see the empty stack or the cancel and leave.
        changed_.notify_all();
    }

    std::shared_ptr<UniqueFd> open(const Folder& folder, dev_t& device) {
        UniqueFd fd(folder.parent ? ::openat(folder.parent->get(), folder.name.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                  : ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.ok()) {
            // Gone or turned into a link since it was listed: nothing to read, nothing to report.
            if (folder.parent && errno != ENOENT && errno != ELOOP && errno != ENOTDIR) noteUnreadable(folder.path);
            return nullptr;
        }
        struct stat info {};
        // A folder whose identity cannot be read is skipped without being reported.
        if (::fstat(fd.get(), &info) != 0) return nullptr;
        const PLLargeFileWalker::FolderId id{info.st_dev, info.st_ino};
        if (options_.neverEntered.count(id)) return nullptr;
        // The file-system kind is looked up only for the start and where the device changes, so
        // once for each mount met.
        if (!folder.parent || info.st_dev != folder.parentDevice) {
            const auto kind = platform::fileSystemClassOf(fd.get());
            // The start may be a network share the user chose; such mounts below it are not entered.
            if (kind == platform::FileSystemClass::pseudo || (folder.parent && kind == platform::FileSystemClass::remote))
                return nullptr;
        }
        {
            std::lock_guard lock(mutex_);
            if (!visited_.insert(id).second) return nullptr;  // met again through a bind mount
        }
        device = info.st_dev;
        return std::make_shared<UniqueFd>(fd.release());
    }

    void read(const Folder& folder) {
        dev_t device = 0;
        auto fd = open(folder, device);
        if (!fd) return;
        const bool isRoot = folder.parent ? device != folder.parentDevice : PLLargeFileWalker::isMountRoot(folder.path);
        // fdopendir owns the descriptor it is given and closedir closes it, so it gets a duplicate
        // and the shared one stays open for the children's openat.
        DIR* listing = ::fdopendir(::dup(fd->get()));
        if (!listing) {
            noteUnreadable(folder.path);
            return;
        }
        std::vector<Folder> children;
        std::vector<fs::path> found;
        const auto* passed = passed_.namesIn(folder.path);
        while (const dirent* entry = ::readdir(listing)) {
            if (cancelled_) break;
            const char* name = entry->d_name;
            if (name[0] == '.') continue;  // hidden, and "." and ".."
            if (passed && passed->count(std::string_view(name))) continue;
            unsigned char type = entry->d_type;
            struct stat info {};
            // Folders are taken from d_type without a stat; regular files are stat'ed for their
            // size, and unknown types to learn what they are. Links and other kinds fall through
            // unreported.
            if (type == DT_UNKNOWN || type == DT_REG) {
                if (::fstatat(fd->get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_REG) {
                if (static_cast<std::uint64_t>(info.st_size) >= options_.threshold) found.push_back(folder.path / name);
            } else if (type == DT_DIR) {
                fs::path path = folder.path / name;
                if (excluded_.count(path.string())) continue;
                if (isRoot && std::string_view(name) == "lost+found") continue;
                // Each child carries its parent's descriptor and device, so its own read tells a
                // mount crossing by comparing devices.
                children.push_back({fd, name, std::move(path), device, isRoot});
            }
        }
        ::closedir(listing);

        std::lock_guard lock(mutex_);
        found_.insert(found_.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        // Reversed, so the first child is read next and few folders stay open at once.
        pending_.insert(pending_.end(), std::make_move_iterator(children.rbegin()),
                        std::make_move_iterator(children.rend()));
        changed_.notify_all();
    }

    void noteUnreadable(const fs::path& path) {
        std::lock_guard lock(mutex_);
        unreadable_.push_back(path.string());
    }

    const PLLargeFileWalker::Options& options_;
    const platform::RemoteMounts& passed_;
    const std::atomic<bool>& cancelled_;
    std::unordered_set<std::string> excluded_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Folder> pending_;
    std::size_t reading_ = 0;
    // Device and inode pairs already entered; a folder reached a second way is read once.
    std::set<PLLargeFileWalker::FolderId> visited_;
    std::vector<fs::path> found_;
    std::vector<std::string> unreadable_;
};

}  // namespace

bool PLLargeFileWalker::isMountRoot(const fs::path& folder) {
    struct stat self {}, above {};
    if (::stat(folder.c_str(), &self) != 0 || ::stat((folder / "..").c_str(), &above) != 0) return false;
    // A different device means a mount point; the same device and inode as the folder above
    // happens only at "/".
    return self.st_dev != above.st_dev || self.st_ino == above.st_ino;
}

PLLargeFileWalker::Outcome PLLargeFileWalker::walk(const fs::path& start, const std::atomic<bool>& cancelled) const {
    // The temporary mount list lives until walk returns, which Walk needs since it keeps only a
    // reference.
    return walk(start, platform::RemoteMounts::below(start), cancelled);
}

PLLargeFileWalker::Outcome PLLargeFileWalker::walk(const fs::path& start, const platform::RemoteMounts& passed,
                                                   const std::atomic<bool>& cancelled) const {
    return Walk(options_, passed, cancelled).run(start);
}
