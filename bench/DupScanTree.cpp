/*
 * Builds a seeded, repeatable folder tree for benchmarking duplicate finders, and deletes it again
 * when the object goes away. plan() decides everything up front from one Random driven by
 * Options::seed: every folder, every file path and every Content (size, stream seed, optional
 * flipped byte). It also records in duplicated_ the files that have identical twins, and sums all
 * sizes into bytes_. The constructor then checks free space, creates the folders, has write()
 * produce all files in parallel through writeFile(), and forces writeback. Since file bytes come
 * only from a Stream over Content::seed, entries that share a Content get identical bytes unless a
 * flip sets them apart.
 */
#include "DupScanTree.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace kxpbench {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;
// One I/O chunk, and the size of each thread's buffer. Because it is a multiple of 8, every chunk
// except a file's last uses whole stream words, so writing chunk by chunk gives the same bytes as
// one continuous fill.
constexpr std::size_t kChunk = kMiB;
constexpr std::uint64_t kSmallMin = kKiB;
constexpr std::uint64_t kSmallMax = 64 * kKiB;
// Large files start one byte above 2 MiB. This keeps the flip range used for large look-alikes,
// kMiB to size-1, non-empty and beyond the first MiB.
constexpr std::uint64_t kLargeMin = 2 * kMiB + 1;
constexpr std::uint64_t kLargeMax = 50 * kMiB;
// Assumed average large size, used only to estimate how many large files fit the byte budget.
constexpr std::uint64_t kLargeMean = 26 * kMiB;
constexpr std::size_t kAlbums = 2;
constexpr std::size_t kAlbumPhotos = 50;  // the last ten in a subfolder
// Room left beside the tree, so the run never fills the disk.
constexpr std::uint64_t kSpareBytes = 512 * kMiB;

// Drives every planning draw and seeds each Stream. Each next() moves the state on by a fixed step
// and scrambles the result, so the whole sequence depends only on the seed.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Inclusive on both ends: between(2, 4) gives 2, 3 or 4. It needs low <= high, and each call
    // uses one next(), so adding or reordering draws changes every later draw for a seed.
    std::uint64_t between(std::uint64_t low, std::uint64_t high) { return low + next() % (high - low + 1); }

private:
    std::uint64_t state_;
};

// xoshiro256**: the content stream of one seed, fast enough that writing is what costs.
class Stream {
public:
    explicit Stream(std::uint64_t seed) {
        Random seeder(seed);
        for (auto& word : s_) word = seeder.next();
    }
    // Copies each 64-bit word in host byte order. A tail shorter than 8 bytes drops the rest of
    // its word, so a later fill starts on a fresh word.
    void fill(unsigned char* out, std::size_t bytes) {
        std::size_t done = 0;
        while (done < bytes) {
            const std::uint64_t word = next();
            const std::size_t n = std::min<std::size_t>(sizeof word, bytes - done);
            std::memcpy(out + done, &word, n);
            done += n;
        }
    }

private:
    // k must lie between 1 and 63, because a shift by 64 is undefined.
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t next() {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }
    std::uint64_t s_[4]{};
};

// An unset or empty variable gives the fallback. Otherwise the text must be a whole decimal number
// above zero, with no trailing characters and no overflow: "0", "12x" and "abc" all throw, naming
// the variable.
std::uint64_t environmentNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno || *end || value == 0) throw std::runtime_error(std::string(name) + " is no positive number: " + text);
    return value;
}

// Runs `work(i)` for every i below n on a few threads; the first failure is rethrown.
void inParallel(std::size_t n, const std::function<void(std::size_t, std::vector<unsigned char>&)>& work) {
    // hardware_concurrency() may report 0, so the count is clamped to between 1 and 8 threads.
    const std::size_t threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::exception_ptr failure;
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            // Each thread reuses one kChunk buffer for all the items it takes, so the work
            // callbacks never allocate.
            std::vector<unsigned char> buffer(kChunk);
            // Threads claim indices from the shared counter, so each index below n runs exactly
            // once, in no fixed order across threads.
            for (std::size_t i; (i = next++) < n;) {
                try {
                    work(i, buffer);
                } catch (...) {
                    std::lock_guard lock(mutex);
                    if (!failure) failure = std::current_exception();
                    // Pushes the counter to n so that every thread stops after its current item.
                    // Only the first exception is kept; later ones are dropped.
                    next = n;
                }
            }
        });
    }
    for (auto& thread : pool) thread.join();
    // Rethrown only after every thread has joined, so no worker still touches the buffers or
    // captured state.
    if (failure) std::rethrow_exception(failure);
}

// Reads errno when it throws, so callers that run other system calls first must restore errno
// before calling.
[[noreturn]] void failWith(const std::string& what, const fs::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

}  // namespace

DuplicateTree::Options DuplicateTree::Options::fromEnvironment() {
    Options options;
    options.files = static_cast<std::size_t>(environmentNumber("KXP_BENCH_DUP_FILES", options.files));
    options.mebibytes = environmentNumber("KXP_BENCH_DUP_MIB", options.mebibytes);
    options.seed = environmentNumber("KXP_BENCH_DUP_SEED", options.seed);
    return options;
}

// mkdtemp swaps the six X's for a unique suffix and creates the folder, so two trees below one
// parent never collide.
DuplicateTree::DuplicateTree(const fs::path& parent, const Options& options) {
    std::string pattern = (parent / "dup-tree-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) failWith("cannot create", pattern);
    // Every planned path is built on this resolved absolute root, so duplicated() holds absolute
    // paths without symlink parts.
    root_ = fs::canonical(pattern);
    try {
        plan(options);
        // The space check needs bytes_, so it comes after plan() and before anything is written.
        // kSpareBytes is demanded on top.
        const auto space = fs::space(root_);
        if (space.available < bytes_ + kSpareBytes)
            throw std::runtime_error("the tree needs " + std::to_string((bytes_ + kSpareBytes) / kMiB) + " MiB in " +
                                     root_.string() + ", " + std::to_string(space.available / kMiB) + " MiB are free");
        // writeFile never creates parent folders, so every folder must exist before write()
        // starts.
        for (const auto& folder : folders_) fs::create_directories(folder);
        write();
        // Written back now, so no writeback competes with the measured runs.
        const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) failWith("cannot write back", root_);
        ::close(fd);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(root_, ec);
        throw;
    }
}

// Errors are swallowed through the error_code, so destruction never throws even if the tree was
// already removed.
DuplicateTree::~DuplicateTree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
}

// The grid has 10 areas with 7 boxes each and 7 sets per box, so 10 + 70 + 490 = 570 folders. The
// album folders are appended after these, which is what openFolders later relies on.
void DuplicateTree::plan(const Options& options) {
    Random random(options.seed);
    for (int a = 0; a < 10; ++a) {
        char name[32];
        std::snprintf(name, sizeof name, "area-%02d", a);
        const fs::path area = root_ / name;
        folders_.push_back(area);
        for (int b = 0; b < 7; ++b) {
            const fs::path box = area / ("box " + std::to_string(b));
            folders_.push_back(box);
            for (int c = 0; c < 7; ++c) folders_.push_back(box / ("set-" + std::to_string(c)));
        }
    }
    const auto smallSize = [&] { return random.between(kSmallMin, kSmallMax); };
    const auto fresh = [&](std::uint64_t size) { return Content{size, random.next(), -1}; };
    // Paths are normalized so that they compare equal to paths a scanner reports under root_.
    const auto markDuplicated = [&](const fs::path& path) { duplicated_.insert(path.lexically_normal().string()); };

    // Folders copied whole, each beside its copy.
    for (std::size_t k = 0; k < kAlbums; ++k) {
        // The albums go in area-00/box 1 and area-01/box 1. Each album sits next to its " copy"
        // folder.
        const fs::path parent = root_ / ("area-0" + std::to_string(k)) / "box 1";
        const fs::path album = parent / ("album-" + std::to_string(k));
        const fs::path copy = parent / ("album-" + std::to_string(k) + " copy");
        for (const auto& folder : {album, copy}) {
            folders_.push_back(folder);
            folders_.push_back(folder / "extra");
        }
        for (std::size_t i = 0; i < kAlbumPhotos; ++i) {
            char name[32];
            // Photos 0 to 39 go directly in the album, and photos 40 to 49 go in its extra/
            // subfolder, the same way in the copy. That gives 2 × 50 × 2 = 200 duplicated files.
            std::snprintf(name, sizeof name, "%sp%03zu.jpg", i < kAlbumPhotos - 10 ? "" : "extra/", i);
            const Content content = fresh(smallSize());
            for (const auto& folder : {album, copy}) {
                files_.push_back({folder / name, content});
                markDuplicated(folder / name);
            }
        }
    }

    // The rest: contents with how many copies each, then placed at random.
    struct Item {
        Content content;
        bool duplicated;
        bool large;
    };
    std::vector<Item> items;
    // Saturates at zero when the options ask for fewer files than the albums already take.
    const std::size_t rest = options.files > files_.size() ? options.files - files_.size() : 0;
    std::uint64_t albumBytes = 0;
    for (const auto& file : files_) albumBytes += file.content.size;
    const std::uint64_t budget = options.mebibytes * kMiB;
    // Small sizes are uniform between 1 and 64 KiB, so each averages (1024 + 65536) / 2 = 33280
    // bytes. With the defaults, rest = 29800 gives a guess of about 991.7 MB.
    const std::uint64_t smallGuess = rest * (kSmallMin + kSmallMax) / 2;
    const std::uint64_t largeBudget = budget > smallGuess + albumBytes ? budget - smallGuess - albumBytes : 0;
    // Rounds to the nearest count. With the defaults, about 1.69e9 bytes are left, and dividing by
    // 26 MiB gives 62 large files.
    const auto largeGuess = static_cast<std::size_t>((largeBudget + kLargeMean / 2) / kLargeMean);
    // At least 8 large files, but never more than half of the remaining files. With fewer than 16
    // remaining, this is rest/2 and may be 0.
    const std::size_t largeCount = std::min(std::max<std::size_t>(8, largeGuess), rest / 2);
    const std::uint64_t largeMean =
        largeCount ? std::max<std::uint64_t>(largeBudget / largeCount, kLargeMin) : kLargeMin;
    // Sizes are uniform from kLargeMin up to largeHigh, so setting largeHigh = 2·mean − kLargeMin
    // makes their average the planned mean. With the defaults this lands just under 50 MiB. The
    // lower clamp keeps the range at least 64 KiB wide.
    const std::uint64_t largeHigh = std::clamp<std::uint64_t>(2 * largeMean > kLargeMin ? 2 * largeMean - kLargeMin : 0,
                                                              kLargeMin + 64 * kKiB, kLargeMax);
    const auto largeSize = [&] { return random.between(kLargeMin, largeHigh); };

    // Large: pairs of copies (the first one a triple), pairs that agree in size and first MiB
    // but not later (the first one only in its last byte), a pair of equal size only, the rest unique.
    std::size_t placed = 0;
    // Adds either all copies of a content or none at all, so a group is never cut short by the
    // limit. It returns false when the group would pass the limit.
    const auto add = [&](const Content& content, std::size_t copies, bool duplicated, bool large, std::size_t limit) {
        if (placed + copies > limit) return false;
        for (std::size_t i = 0; i < copies; ++i) items.push_back({content, duplicated, large});
        placed += copies;
        return true;
    };
    const std::size_t largePairs = std::max<std::size_t>(1, largeCount / 10);
    // With 62 large files this makes 6 groups: one of 3 copies and five of 2, 13 files in all,
    // every one marked duplicated.
    for (std::size_t i = 0; i < largePairs; ++i) add(fresh(largeSize()), i == 0 ? 3 : 2, true, true, largeCount);
    for (std::size_t i = 0; i < largePairs; ++i) {
        Content head = fresh(largeSize());
        // The size draw above happens even when the loop breaks, which keeps the draw sequence
        // fixed for a given seed.
        if (placed + 2 > largeCount) break;
        Content tail = head;
        // Both halves share a seed, so they match up to the flip. The first pair differs only in
        // its last byte; the others differ somewhere at or beyond the first MiB, so they share
        // size and first chunk.
        tail.flip = static_cast<std::int64_t>(i == 0 ? head.size - 1 : random.between(kMiB, head.size - 1));
        add(head, 1, false, true, largeCount);
        add(tail, 1, false, true, largeCount);
    }
    {
        const std::uint64_t size = largeSize();
        // Two fresh seeds of one size, so the files match in length only. The second is added only
        // if the first fit.
        if (add(fresh(size), 1, false, true, largeCount)) add(fresh(size), 1, false, true, largeCount);
    }
    while (placed < largeCount) add(fresh(largeSize()), 1, false, true, largeCount);

    // Small: a fifth in groups of two to four copies, one in a hundred in pairs one byte apart,
    // the rest unique (many of them share a size by chance).
    placed = 0;
    const std::size_t smallCount = rest - largeCount;
    // Fills about a fifth of the small files with groups of 2 to 4 copies. The last group is cut
    // down to fit the quota, and a remainder of 1 ends the loop, because one copy is no duplicate.
    for (std::size_t members = 0; members + 2 <= smallCount / 5;) {
        const std::size_t copies = std::min<std::size_t>(random.between(2, 4), smallCount / 5 - members);
        if (copies < 2 || !add(fresh(smallSize()), copies, true, false, smallCount)) break;
        members += copies;
    }
    // With 29738 small files this makes 148 pairs, 296 files. Each pair shares a seed and has one
    // flipped byte anywhere in the file.
    for (std::size_t i = 0; i < smallCount / 200; ++i) {
        const Content first = fresh(smallSize());
        Content second = first;
        second.flip = static_cast<std::int64_t>(random.between(0, first.size - 1));
        if (!add(first, 1, false, false, smallCount) || !add(second, 1, false, false, smallCount)) break;
    }
    while (placed < smallCount) add(fresh(smallSize()), 1, false, false, smallCount);

    // Fisher–Yates shuffle, so groups and look-alikes end up scattered rather than stored next to
    // each other.
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[random.between(0, i - 1)]);
    static const char* const kSmallExtensions[] = {"txt", "jpg", "pdf", "csv", "png"};
    static const char* const kLargeExtensions[] = {"mp4", "iso", "zip"};
    // The album folders are the last eight entries of folders_, so indices below this reach only
    // the grid.
    const std::size_t openFolders = folders_.size() - 4 * kAlbums;  // the albums take no other files
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The first 570 items each take their own grid folder, so every grid folder holds a file
        // whenever there are enough items. The remaining items get random folders.
        const fs::path& folder = folders_[i < openFolders ? i : random.between(0, openFolders - 1)];
        const char* extension = items[i].large ? kLargeExtensions[random.between(0, 2)]
                                               : kSmallExtensions[random.between(0, 4)];
        char name[32];
        // The name comes from the item index, so names are unique across the tree. That also keeps
        // the O_EXCL open in writeFile from failing on a clash.
        std::snprintf(name, sizeof name, "f%06zu.%s", i, extension);
        files_.push_back({folder / name, items[i].content});
        if (items[i].duplicated) markDuplicated(folder / name);
    }
    for (const auto& file : files_) bytes_ += file.content.size;
}

void DuplicateTree::write() const {
    inParallel(files_.size(),
               [this](std::size_t i, std::vector<unsigned char>& buffer) { writeFile(files_[i], buffer); });
}

void DuplicateTree::writeFile(const File& file, std::vector<unsigned char>& buffer) {
    // O_EXCL refuses existing paths, so leftover files are never overwritten silently.
    const int fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) failWith("cannot create", file.path);
    Stream stream(file.content.seed);
    std::uint64_t offset = 0;
    while (offset < file.content.size) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, file.content.size - offset));
        stream.fill(buffer.data(), n);
        const std::int64_t flip = file.content.flip;
        // XOR with a nonzero byte always changes the stream byte, and only inside the chunk that
        // holds the flip offset.
        if (flip >= 0 && static_cast<std::uint64_t>(flip) >= offset && static_cast<std::uint64_t>(flip) < offset + n)
            buffer[static_cast<std::size_t>(static_cast<std::uint64_t>(flip) - offset)] ^= 0x5A;
        // Handles short writes and retries on EINTR until the whole chunk is written.
        for (std::size_t done = 0; done < n;) {
            const ssize_t wrote = ::write(fd, buffer.data() + done, n - done);
            if (wrote < 0) {
                if (errno == EINTR) continue;
                const int saved = errno;
                ::close(fd);
                // close() may overwrite errno, so the write error is put back for failWith.
                errno = saved;
                failWith("cannot write", file.path);
            }
            done += static_cast<std::size_t>(wrote);
        }
        offset += n;
    }
    if (::close(fd) != 0) failWith("cannot close", file.path);
}

// Reads each file to its end in chunks and throws the data away. A zero-length read ends the loop;
// only a real read error throws, after the descriptor is closed.
void DuplicateTree::warm() const {
    inParallel(files_.size(), [this](std::size_t i, std::vector<unsigned char>& buffer) {
        const int fd = ::open(files_[i].path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) failWith("cannot open", files_[i].path);
        while (true) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got > 0) continue;
            if (got < 0 && errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            if (got < 0) {
                errno = saved;
                failWith("cannot read", files_[i].path);
            }
            break;
        }
    });
}

}  // namespace kxpbench
