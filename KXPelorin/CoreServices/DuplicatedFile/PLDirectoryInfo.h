#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Value.h"

class PLFileInfo;
class PLKeyedHasher;

// The duplicate scan's record of one folder. Its digest covers every entry it holds, sorted by
// name: the name, the kind, and the content (the whole-content digest of a file, the text of a
// symbolic link, the digest of a subfolder). A folder with an entry that could not be read has no
// digest and is never a duplicate. Records link to their parent weakly and own their children.
class PLDirectoryInfo : public std::enable_shared_from_this<PLDirectoryInfo> {
public:
    using Url = std::filesystem::path;

    PLDirectoryInfo(std::vector<std::shared_ptr<PLFileInfo>> subItems, Url path,
                    const std::shared_ptr<PLDirectoryInfo>& parent);
    PLDirectoryInfo(const PLDirectoryInfo&) = delete;
    PLDirectoryInfo& operator=(const PLDirectoryInfo&) = delete;

    // Every entry that is not a folder.
    std::vector<std::shared_ptr<PLFileInfo>> subItems;
    const Url path;
    std::optional<std::string> _hash;
    std::vector<std::shared_ptr<PLDirectoryInfo>> children;
    // An entry of this folder (or the folder itself) could not be read, or was left out of the
    // scan (a pseudo, remote or system folder mounted or placed inside it).
    bool hasUnreadableEntry = false;
    // The folder's own object, as the listing saw it.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    const std::vector<std::shared_ptr<PLFileInfo>>& files() const { return subItems; }

    std::shared_ptr<PLDirectoryInfo> parent() const { return parent_.lock(); }
    // Stores the parent weakly and, for a record, appends this folder to its children.
    void setParent(const std::shared_ptr<PLDirectoryInfo>& parent);
    void add(const std::shared_ptr<PLDirectoryInfo>& child);
    void addFile(std::shared_ptr<PLFileInfo> file);

    // No file with content anywhere below: empty files and symbolic links do not count.
    bool isEmptyDir() const;
    // The folder's own name.
    std::string name() const;

    // Computes the digest from the entries' digests; the subfolders' digests must be computed
    // first. False (and no digest) when an entry could not be read or has no digest.
    bool calculateDigest();
    const platform::Data& digest() const { return digest_; }
    // The keyed hash of the digest in decimal, computed on first read; empty without a digest.
    std::string hash();
    void hashInto(PLKeyedHasher& hasher) const;
    std::int64_t hashValue() const;

    // Equal digests; folders without a digest equal nothing.
    bool operator==(const PLDirectoryInfo& other) const;

private:
    std::weak_ptr<PLDirectoryInfo> parent_;
    platform::Data digest_;
};
