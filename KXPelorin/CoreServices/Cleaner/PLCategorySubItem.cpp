#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "PLLib/Extension/NSFileManagerExtension.h"
#include "Platform/Dispatch.h"
#include "Platform/ThreadPool.h"

namespace {

void loadSize(PLCategorySubItem& item, const std::string& path) {
    PLFilePermission::beginAccessingPath(path);
    item.setSize(NSFileManagerExtension::pl_fileSizeAtPath(path));
    PLFilePermission::endAccessingPath(path);
    // After the size, so that whoever sees sizeLoaded sees the final size.
    item.setSizeLoaded(true);
}

// A scan assigns paths by the thousand: the sizes are loaded by a few drain blocks on the global
// queue, each taking what is queued in small batches and waiting a moment for more before it
// ends, instead of one block (and one hand-over between threads) per path.
class SizeLoader {
public:
    static SizeLoader& shared() {
        // Never destroyed: drain blocks may still run while the program exits.
        static auto* loader = new SizeLoader;
        return *loader;
    }

    void add(std::shared_ptr<PLCategorySubItem> item, std::string path) {
        bool start = false;
        {
            std::lock_guard lock(mutex_);
            pending_.push_back({std::move(item), std::move(path)});
            queued_.store(pending_.size(), std::memory_order_relaxed);
            // Another drainer only once the ones there are fall behind.
            if (drainers_ == 0 || (drainers_ < maxDrainers_ && pending_.size() > drainers_ * kBacklogPerDrainer)) {
                ++drainers_;
                start = true;
            }
        }
        if (start) platform::dispatch::globalQueue()->async([this] { drain(); });
    }

private:
    struct Job {
        std::shared_ptr<PLCategorySubItem> item;
        std::string path;
    };

    static constexpr std::size_t kBacklogPerDrainer = 64;
    static constexpr std::size_t kBatch = 32;
    static constexpr auto kLinger = std::chrono::microseconds(200);

    SizeLoader() : maxDrainers_(std::max(1u, std::thread::hardware_concurrency())) {}

    void drain() {
        std::vector<Job> batch;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (pending_.empty()) {
                    lock.unlock();
                    const auto until = std::chrono::steady_clock::now() + kLinger;
                    while (queued_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                    lock.lock();
                    if (pending_.empty()) {
                        --drainers_;
                        return;
                    }
                }
                const std::size_t take = std::min(kBatch, pending_.size());
                for (std::size_t i = 0; i < take; ++i) {
                    batch.push_back(std::move(pending_.front()));
                    pending_.pop_front();
                }
                queued_.store(pending_.size(), std::memory_order_relaxed);
            }
            for (auto& job : batch) platform::dispatch::runBlock([&job] { loadSize(*job.item, job.path); });
            batch.clear();
        }
    }

    std::mutex mutex_;
    std::deque<Job> pending_;
    std::atomic<std::size_t> queued_{0};
    std::size_t drainers_ = 0;
    const std::size_t maxDrainers_;
};

// What `lstat` would have told of the entry, from the listing's own look at it.
platform::ItemIdentity identityOf(const platform::FileAttributes& attributes) {
    using std::filesystem::file_type;
    platform::ItemIdentity identity;
    switch (attributes.type) {
    case file_type::regular: identity.type = S_IFREG; break;
    case file_type::directory: identity.type = S_IFDIR; break;
    case file_type::symlink: identity.type = S_IFLNK; break;
    case file_type::block: identity.type = S_IFBLK; break;
    case file_type::character: identity.type = S_IFCHR; break;
    case file_type::fifo: identity.type = S_IFIFO; break;
    case file_type::socket: identity.type = S_IFSOCK; break;
    default: break;  // matches nothing: never removed as what the scan saw
    }
    identity.device = attributes.device;
    identity.inode = attributes.inode;
    identity.size = attributes.size;
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(attributes.modified.time_since_epoch());
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    identity.modifiedSeconds = seconds.count();
    identity.modifiedNanoseconds = (since - seconds).count();
    return identity;
}

}  // namespace

void PLCategorySubItem::setSelected(bool selected) {
    storeSelected(selected);
    stateValue_.store(selected ? 1 : 0);
}

std::optional<platform::ItemIdentity> PLCategorySubItem::scannedIdentity() const {
    std::lock_guard lock(identityMutex_);
    return scannedIdentity_;
}

void PLCategorySubItem::recordIdentity(const std::string& path) {
    auto identity = platform::FileManager::defaultManager().identityOfItem(path);
    storeIdentity(identity ? std::optional(*identity) : std::nullopt);
}

void PLCategorySubItem::storeIdentity(std::optional<platform::ItemIdentity> identity) {
    std::lock_guard lock(identityMutex_);
    scannedIdentity_ = identity;
}

void PLCategorySubItem::setPath(std::string path, const platform::FileAttributes& attributes) {
    storeIdentity(identityOf(attributes));
    if (attributes.isDirectory()) {
        storePath(path);
        loadSizeInBackground(path);
        return;
    }
    storePath(std::move(path));
    setSize(attributes.size);
    setSizeLoaded(true);
}

void PLCategorySubItem::setPath(std::string path, std::uint64_t knownSize) {
    recordIdentity(path);
    storePath(std::move(path));
    setSize(knownSize);
    setSizeLoaded(true);
}

void PLCategorySubItem::setPath(std::string path) {
    recordIdentity(path);
    storePath(path);
    loadSizeInBackground(path);
}

void PLCategorySubItem::loadSizeInBackground(const std::string& path) {
    auto self = std::static_pointer_cast<PLCategorySubItem>(weak_from_this().lock());
    if (!self) {
        // Not a shared object: nothing could keep it alive for a background task.
        loadSize(*this, path);
        return;
    }
    SizeLoader::shared().add(std::move(self), path);
}
