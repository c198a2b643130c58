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

unsigned char* readBuffer() {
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

std::filesystem::path parentFolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::filesystem::path() : std::filesystem::path(path.substr(0, slash + 1));
}

}  // namespace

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
    if (!fd.ok()) {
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
    auto fd = openRegular(path);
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
    auto fd = openRegular(path);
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
