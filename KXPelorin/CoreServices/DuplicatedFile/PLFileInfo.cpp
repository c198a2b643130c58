#include "KXPelorin/CoreServices/DuplicatedFile/PLFileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>

#include "KXPelorin/CoreServices/DuplicatedFile/PLKeyedHasher.h"
#include "Platform/Digest.h"
#include "Platform/UniqueFd.h"

namespace {

// Small enough to stay in the cache while it is hashed; one per worker thread, never cleared:
// every byte hashed was just read into it.
constexpr std::size_t kReadBuffer = 256 * 1024;
// Files read side by side at most, one descriptor each (a few hundred open at once over all
// workers); larger sets are read one by one.
constexpr std::size_t kMaxTogether = 32;

unsigned char* readBuffer() {
    thread_local auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kReadBuffer);
    return buffer.get();
}

// A second one, for comparing two files chunk by chunk.
unsigned char* compareBuffer() {
    thread_local auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kReadBuffer);
    return buffer.get();
}

// Read-only, links not followed, a FIFO never blocks; the access time is left alone where the
// owner allows it.
int openForReading(const char* path, int folder = AT_FDCWD) {
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::openat(folder, path, kFlags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::openat(folder, path, kFlags);
    return fd;
}

// A regular file only: a device or FIFO planted in the tree is never read.
platform::Result<platform::UniqueFd> openRegular(const std::string& path) {
    platform::UniqueFd fd(openForReading(path.c_str()));
    if (!fd.ok()) return platform::Error::fromErrno(errno, path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return platform::Error::fromErrno(errno, path);
    if (!S_ISREG(info.st_mode)) return platform::Error::fromErrno(EINVAL, path);
    if (info.st_size > static_cast<off_t>(kReadBuffer)) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// Feeds `digest` from `offset` on, up to `limit` bytes or the end; the bytes taken.
platform::Result<std::uint64_t> feed(int fd, std::uint64_t offset, std::uint64_t limit, platform::Digest& digest,
                                     const std::string& path) {
    unsigned char* buffer = readBuffer();
    std::uint64_t total = 0;
    while (total < limit) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBuffer, limit - total));
        const ssize_t got = ::pread(fd, buffer, want, static_cast<off_t>(offset + total));
        if (got < 0) {
            if (errno == EINTR) continue;
            return platform::Error::fromErrno(errno, path);
        }
        if (got == 0) break;
        digest.update(buffer, static_cast<std::size_t>(got));
        total += static_cast<std::uint64_t>(got);
    }
    return total;
}

// Reads the files side by side over [from, to) or to their end, a chunk at a time, each compared
// with the first of its set: one digest state, the common content's, is continued per set of files
// that still agree. Files that go another way at a chunk go on as a set of their own from that
// point; a file that no other matches any longer is read no further. `agreed(members, state, end)`
// is told of every set of two or more that agreed all the way; `failed(member)` of a read error.
template <typename Agreed, typename Failed>
void readTogether(const std::vector<platform::UniqueFd>& fds, std::uint64_t from, std::uint64_t to,
                  std::unique_ptr<platform::Digest> state, Agreed agreed, Failed failed) {
    struct Run {
        std::vector<std::size_t> members;
        std::uint64_t offset = 0;
        std::unique_ptr<platform::Digest> state;
    };
    std::vector<Run> runs(1);
    for (std::size_t i = 0; i < fds.size(); ++i) runs.front().members.push_back(i);
    runs.front().offset = from;
    runs.front().state = std::move(state);
    unsigned char* lead = readBuffer();
    unsigned char* other = compareBuffer();
    while (!runs.empty()) {
        Run run = std::move(runs.back());
        runs.pop_back();
        while (run.members.size() >= 2) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBuffer, to - run.offset));
            const std::size_t leader = run.members.front();
            const ssize_t got = want == 0 ? 0 : PLFileInfo::readFully(fds[leader].get(), lead, want, run.offset);
            if (got < 0) {
                failed(leader);
                run.members.erase(run.members.begin());
                continue;
            }
            std::vector<std::size_t> same{leader}, apart;
            for (std::size_t m = 1; m < run.members.size(); ++m) {
                const std::size_t member = run.members[m];
                const ssize_t mine = want == 0 ? 0 : PLFileInfo::readFully(fds[member].get(), other, want, run.offset);
                if (mine < 0) failed(member);
                else if (mine == got && std::equal(lead, lead + got, other)) same.push_back(member);
                else apart.push_back(member);
            }
            if (apart.size() >= 2) runs.push_back({std::move(apart), run.offset, run.state->clone()});
            run.members = std::move(same);
            if (got == 0) {
                if (run.members.size() >= 2) agreed(run.members, *run.state, run.offset);
                break;
            }
            run.state->update(lead, static_cast<std::size_t>(got));
            run.offset += static_cast<std::uint64_t>(got);
        }
    }
}

// The listed file and no other: a file replaced after the listing (same name, another inode, or
// another size) is not read in its place. Records made without a listing have no inode to check.
bool isListed(const PLFileInfo& file, const struct stat& info) {
    if (file.inode == 0) return true;
    return static_cast<std::uint64_t>(info.st_dev) == file.device && static_cast<std::uint64_t>(info.st_ino) == file.inode &&
           static_cast<std::uint64_t>(info.st_size) == file.size;
}

platform::Result<platform::UniqueFd> openListed(const PLFileInfo& file) {
    auto fd = openRegular(file.path);
    if (!fd) return fd;
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0) return platform::Error::fromErrno(errno, file.path);
    if (!isListed(file, info)) return platform::Error::fromErrno(ESTALE, file.path);
    return fd;
}

// The files that open for reading, with their handles; `failed` is told of the others.
template <typename File, typename Failed>
std::pair<std::vector<File*>, std::vector<platform::UniqueFd>> openEach(const std::vector<File*>& files,
                                                                        Failed failed) {
    std::pair<std::vector<File*>, std::vector<platform::UniqueFd>> out;
    for (File* file : files) {
        auto fd = openListed(*file);
        if (!fd) {
            failed(*file);
            continue;
        }
        out.first.push_back(file);
        out.second.push_back(std::move(*fd));
    }
    return out;
}

std::filesystem::path parentFolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::filesystem::path() : std::filesystem::path(path.substr(0, slash + 1));
}

}  // namespace

ssize_t PLFileInfo::readFully(int fd, unsigned char* buffer, std::size_t length, std::uint64_t offset) {
    std::size_t total = 0;
    while (total < length) {
        const ssize_t got = ::pread(fd, buffer + total, length - total, static_cast<off_t>(offset + total));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(total);
}

PLFileInfo::PLFileInfo(std::string path)
    : path(std::move(path)), fileManager(platform::FileManager::defaultManager()) {}

PLFileInfo::~PLFileInfo() = default;

std::string PLFileInfo::name() const {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PLFileInfo::hash() {
    if (!_hash) _hash = PLKeyedHasher::decimal(hashValue());
    return *_hash;
}

PLFileInfo::Url PLFileInfo::parent() {
    if (!_parent) _parent = parentFolderOf(path);
    return *_parent;
}

void PLFileInfo::getFileAttribute() {
    auto attributes = fileManager.attributesOfItem(path, false);
    if (!attributes) {
        fileAttributes.reset();
        size = 0;
        readFailed = true;
        return;
    }
    fileAttributes = std::make_unique<platform::FileAttributes>(*attributes);
    size = attributes->size;
    type = attributes->type;
    device = static_cast<std::uint64_t>(attributes->device);
    inode = static_cast<std::uint64_t>(attributes->inode);
    if (attributes->isSymlink()) {
        isSymbolicLink = true;
        std::error_code ec;
        auto target = std::filesystem::read_symlink(path, ec);
        if (ec) readFailed = true;
        else linkTarget = target.string();
    }
}

void PLFileInfo::getFileParentPath() { _parent = parentFolderOf(path); }

bool PLFileInfo::readHead(int folder) {
    const auto slash = path.find_last_of('/');
    const bool relative = folder != AT_FDCWD && slash != std::string::npos;
    platform::UniqueFd fd(relative ? openForReading(path.c_str() + slash + 1, folder) : openForReading(path.c_str()));
    struct stat info {};
    if (!fd.ok() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || !isListed(*this, info)) {
        readFailed = true;
        return false;
    }
    unsigned char head[kHeadSize];
    std::size_t total = 0;
    while (total < kHeadSize) {
        const ssize_t got = ::pread(fd.get(), head + total, kHeadSize - total, static_cast<off_t>(total));
        if (got < 0) {
            if (errno == EINTR) continue;
            readFailed = true;
            return false;
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    const XXH128_hash_t hash = XXH3_128bits(head, total);
    headHash[0] = hash.low64;
    headHash[1] = hash.high64;
    headRead = true;
    // The head was the whole file (its end seen): its digests come from these bytes, no second read.
    unsigned char beyond = 0;
    const bool ended = total < kHeadSize || ::pread(fd.get(), &beyond, 1, static_cast<off_t>(total)) == 0;
    if (size > 0 && total == size && ended && prefixDigest.empty()) {
        prefixDigest = platform::Digest::of(platform::DigestAlgorithm::sha512, head, total);
        prefixBytes_ = total;
        _fileHash = digestText(prefixDigest);
        contentDigest = prefixDigest;
    }
    return true;
}

void PLFileInfo::getFileHash() {
    continuation_.reset();
    auto fail = [this] {
        _fileHash.clear();
        prefixDigest.clear();
        readFailed = true;
    };
    auto fd = openListed(*this);
    if (!fd) return fail();
    auto digest = std::make_unique<platform::Digest>(platform::DigestAlgorithm::sha512);
    auto read = feed(fd->get(), 0, kChunkSize, *digest, path);
    if (!read) return fail();
    prefixBytes_ = *read;
    if (prefixBytes_ == kChunkSize) {
        // The file may go on: the whole-content digest continues from here.
        prefixDigest = digest->clone()->finish();
        continuation_ = std::move(digest);
    } else {
        prefixDigest = digest->finish();
    }
    _fileHash = digestText(prefixDigest);
}

bool PLFileInfo::confirmContentDigest() {
    if (!contentDigest.empty()) return true;
    if (readFailed) return false;
    // The first-MiB read saw the whole file when it ended before the chunk did.
    if (!prefixDigest.empty() && prefixBytes_ == size && size <= kChunkSize) {
        contentDigest = prefixDigest;
        continuation_.reset();
        return true;
    }
    auto fd = openListed(*this);
    if (!fd) {
        continuation_.reset();
        readFailed = true;
        return false;
    }
    std::unique_ptr<platform::Digest> digest = std::move(continuation_);
    std::uint64_t offset = prefixBytes_;
    if (!digest) {
        digest = std::make_unique<platform::Digest>(platform::DigestAlgorithm::sha512);
        offset = 0;
    }
    auto read = feed(fd->get(), offset, UINT64_MAX, *digest, path);
    if (!read) {
        readFailed = true;
        return false;
    }
    contentDigest = digest->finish();
    return true;
}

void PLFileInfo::releaseContinuation() { continuation_.reset(); }

void PLFileInfo::getFileHashes(const std::vector<PLFileInfo*>& files) {
    if (files.size() < 2 || files.size() > kMaxTogether) {
        for (PLFileInfo* file : files) file->getFileHash();
        return;
    }
    for (PLFileInfo* file : files) file->continuation_.reset();
    auto [open, fds] = openEach(files, [](PLFileInfo& file) {
        file._fileHash.clear();
        file.prefixDigest.clear();
        file.readFailed = true;
    });
    if (open.size() == 1) open.front()->getFileHash();
    if (open.size() < 2) return;
    readTogether(
        fds, 0, kChunkSize, std::make_unique<platform::Digest>(platform::DigestAlgorithm::sha512),
        [&](const std::vector<std::size_t>& members, platform::Digest& state, std::uint64_t end) {
            const platform::Data digest = state.clone()->finish();
            const std::string text = digestText(digest);
            for (std::size_t member : members) {
                PLFileInfo& file = *open[member];
                file.prefixDigest = digest;
                file.prefixBytes_ = end;
                file._fileHash = text;
                // The file may go on: its whole-content digest continues from here.
                if (end == kChunkSize) file.continuation_ = state.clone();
            }
        },
        [&](std::size_t member) { open[member]->readFailed = true; });
}

void PLFileInfo::confirmContentDigests(const std::vector<PLFileInfo*>& files) {
    std::vector<PLFileInfo*> unconfirmed;
    bool confirmedBefore = false;
    for (PLFileInfo* file : files) {
        if (!file->contentDigest.empty()) confirmedBefore = true;
        else if (!file->readFailed) unconfirmed.push_back(file);
    }
    // A file may agree with one confirmed before, which is not read again: each goes alone then.
    if (confirmedBefore || unconfirmed.size() < 2 || unconfirmed.size() > kMaxTogether) {
        for (PLFileInfo* file : unconfirmed) file->confirmContentDigest();
        return;
    }
    // A state let go earlier is made again from the first MiB.
    for (PLFileInfo* file : unconfirmed)
        if (!file->continuation_ || file->prefixBytes_ != kChunkSize) file->getFileHash();
    std::erase_if(unconfirmed, [](PLFileInfo* file) { return !file->continuation_; });
    auto [open, fds] = openEach(unconfirmed, [](PLFileInfo& file) {
        file.readFailed = true;
        file.continuation_.reset();
    });
    if (open.size() == 1) open.front()->confirmContentDigest();
    if (open.size() < 2) return;
    readTogether(
        fds, kChunkSize, UINT64_MAX, std::move(open.front()->continuation_),
        [&](const std::vector<std::size_t>& members, platform::Digest& state, std::uint64_t) {
            const platform::Data digest = state.finish();
            for (std::size_t member : members) open[member]->contentDigest = digest;
        },
        [&](std::size_t member) { open[member]->readFailed = true; });
    for (PLFileInfo* file : open) file->continuation_.reset();
}

void PLFileInfo::calculateFileObjHash() { _hash = PLKeyedHasher::decimal(hashValue()); }

void PLFileInfo::hashInto(PLKeyedHasher& hasher) const {
    hasher.combine(static_cast<std::uint64_t>(size));
    hasher.combine(std::string_view(_fileHash));
}

std::int64_t PLFileInfo::hashValue() const {
    PLKeyedHasher hasher;
    hashInto(hasher);
    return hasher.finalize();
}

bool PLFileInfo::operator==(PLFileInfo& other) {
    if (size == 0 || other.size == 0) return false;
    return hash() == other.hash();
}

bool PLFileInfo::operator<(PLFileInfo& other) { return hash() < other.hash(); }

platform::Result<std::string> PLFileInfo::sha512HashOfFile(const std::string& url, std::int64_t chunkSize) {
    auto digest = sha512DigestOfFile(url, static_cast<std::uint64_t>(std::max<std::int64_t>(chunkSize, 0)));
    if (!digest) return digest.error();
    return digestText(*digest);
}

platform::Result<platform::Data> PLFileInfo::sha512DigestOfFile(const std::string& url,
                                                                std::optional<std::uint64_t> limit,
                                                                std::uint64_t* bytesRead) {
    auto fd = openRegular(url);
    if (!fd) return fd.error();
    platform::Digest digest(platform::DigestAlgorithm::sha512);
    auto read = feed(fd->get(), 0, limit.value_or(UINT64_MAX), digest, url);
    if (!read) return read.error();
    if (bytesRead) *bytesRead = *read;
    return digest.finish();
}

std::string PLFileInfo::digestText(const platform::Data& digest) {
    PLKeyedHasher hasher;
    hasher.combineBytes(digest.data(), digest.size());
    return PLKeyedHasher::decimal(hasher.finalize());
}
