#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "Platform/FileManager.h"
#include "Platform/Value.h"

class PLKeyedHasher;
namespace platform {
class Digest;
}

// The duplicate scan's record of one entry that is not a folder. It holds the size, the kind of
// entry, the digest of the first MiB (the fast first test), the digest of the whole content once
// it is confirmed, and the identity text made of size and first-MiB digest. One thread prepares
// a record; afterwards it is only read.
class PLFileInfo {
public:
    using Url = std::filesystem::path;
    static constexpr std::size_t kChunkSize = 1'048'576;
    // The cheap first look: only narrows the files that go on to the first-MiB digest.
    static constexpr std::size_t kHeadSize = 4096;

    // A path text, not a parsed path: a scan makes one record per file and parsing costs.
    explicit PLFileInfo(std::string path);
    PLFileInfo(const PLFileInfo&) = delete;
    PLFileInfo& operator=(const PLFileInfo&) = delete;
    ~PLFileInfo();

    std::uint64_t size = 0;
    bool isSymbolicLink = false;
    // Digest of the first MiB through the keyed hasher, in decimal; empty until read.
    std::string _fileHash;
    std::optional<Url> _parent;
    std::optional<std::string> _hash;
    const std::string path;
    const platform::FileManager& fileManager;
    // Null until read, or when reading failed.
    std::unique_ptr<platform::FileAttributes> fileAttributes;

    // The kind of entry; a symbolic link is never followed.
    std::filesystem::file_type type = std::filesystem::file_type::none;
    // The object behind the path: two paths with the same device and inode are one file, never
    // copies of each other. `links` is the link count (0 when unknown).
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
    // The modification time when the entry was listed, before any content was read.
    std::int64_t modifiedSeconds = 0;
    std::uint32_t modifiedNanoseconds = 0;
    // The text a symbolic link holds.
    std::string linkTarget;
    // The entry, its link text or its content could not be read.
    bool readFailed = false;
    // SHA-512 of the first MiB, and of the whole content (empty until known).
    platform::Data prefixDigest;
    platform::Data contentDigest;
    // XXH3-128 of the first kHeadSize bytes; valid once readHead() succeeded. A file no longer
    // than the head also gets its digests from that one read.
    bool headRead = false;
    std::uint64_t headHash[2] = {0, 0};

    bool isRegularFile() const { return type == std::filesystem::file_type::regular; }
    // The last component of the path.
    std::string name() const;

    // The identity text, computed on first read.
    std::string hash();
    // The folder holding the file, computed on first read.
    Url parent();

    // Reads the entry's own attributes (links not followed): size, kind, link text.
    void getFileAttribute();
    void getFileParentPath();
    // Head hash; false and readFailed when the content cannot be read. With `folder`, an open
    // handle on the holding folder, only the last name is looked up.
    bool readHead(int folder = AT_FDCWD);
    // First-MiB digest; an empty text and readFailed when the content cannot be read. For a
    // longer file the digest state after the first MiB is kept for confirmContentDigest().
    void getFileHash();
    // Whole-content digest: reuses the first-MiB digest when that covered the whole file, and
    // goes on from the kept state after the first MiB when there is one.
    // False when the content cannot be read.
    bool confirmContentDigest();
    // Drops the kept state of a file that needs no confirmation.
    void releaseContinuation();
    // Files of one size read together, side by side and compared byte for byte, so that equal
    // content is hashed once: a file stops being read once no other file of the call agrees with
    // it, and then keeps no digest (it has no copy among them). Sets larger than a few dozen
    // files, and files with a digest from before, are read one by one as above.
    // getFileHashes: the first-MiB digests (and, for longer files, the state after them).
    static void getFileHashes(const std::vector<PLFileInfo*>& files);
    // confirmContentDigests: files over one MiB whose first-MiB digests agree, read on from there,
    // one digest state continued for each set of files that still agree.
    static void confirmContentDigests(const std::vector<PLFileInfo*>& files);
    void calculateFileObjHash();

    void hashInto(PLKeyedHasher& hasher) const;
    std::int64_t hashValue() const;

    // Size and identity text only; a record of size 0 equals nothing, not even itself.
    bool operator==(PLFileInfo& other);
    bool operator<(PLFileInfo& other);

    // The keyed hash of the SHA-512 of the file's first `chunkSize` bytes, in decimal.
    static platform::Result<std::string> sha512HashOfFile(const std::string& url, std::int64_t chunkSize);
    // SHA-512 of the first `limit` bytes (all of them without a limit), read with large buffers.
    // `bytesRead` receives how many bytes took part.
    static platform::Result<platform::Data> sha512DigestOfFile(const std::string& url,
                                                               std::optional<std::uint64_t> limit,
                                                               std::uint64_t* bytesRead = nullptr);
    // Up to `length` bytes of `fd` at `offset`, fewer only at the end of the file; -1 on an error.
    static ssize_t readFully(int fd, unsigned char* buffer, std::size_t length, std::uint64_t offset);
    // The keyed hash of a digest, in decimal.
    static std::string digestText(const platform::Data& digest);

private:
    // Bytes of the whole file that the first-MiB digest covered.
    std::uint64_t prefixBytes_ = 0;
    // SHA-512 state after the first prefixBytes_ bytes, for a file longer than them.
    std::unique_ptr<platform::Digest> continuation_;
};
