/*
 * Builds a folder's content digest from its files and child folders, so folders with equal content
 * compare equal. calculateDigest sorts the entries by name and feeds SHA-512 with the entry count,
 * each name, a type letter with size, content digest or link target, and each child folder's own
 * digest, so children must be digested before their parent. hash and hashValue then fold that
 * digest through PLKeyedHasher.
 */
#include "KXPelorin/CoreServices/DuplicatedFile/PLDirectoryInfo.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "KXPelorin/CoreServices/DuplicatedFile/PLFileInfo.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLKeyedHasher.h"
#include "Platform/Digest.h"

namespace {

// Eight bytes, low byte first, so a number feeds the same bytes on every platform.
void feedNumber(platform::Digest& digest, std::uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    digest.update(bytes, sizeof bytes);
}

// Length-prefixed so entry boundaries are unambiguous: "ab" then "c" feeds differently from "a"
// then "bc".
void feedText(platform::Digest& digest, std::string_view text) {
    feedNumber(digest, text.size());
    digest.update(text);
}

// One entry as the folder digest sees it.
struct Entry {
    std::string name;
    const PLFileInfo* file = nullptr;
    const PLDirectoryInfo* folder = nullptr;
};

}  // namespace

PLDirectoryInfo::PLDirectoryInfo(std::vector<std::shared_ptr<PLFileInfo>> subItems, Url path,
                                 const std::shared_ptr<PLDirectoryInfo>& parent)
    : subItems(std::move(subItems)), path(std::move(path)), parent_(parent) {}

// Also registers with the parent's children; shared_from_this needs this object to be owned by a
// shared_ptr already.
void PLDirectoryInfo::setParent(const std::shared_ptr<PLDirectoryInfo>& parent) {
    parent_ = parent;
    if (parent) parent->add(shared_from_this());
}

void PLDirectoryInfo::add(const std::shared_ptr<PLDirectoryInfo>& child) { children.push_back(child); }

void PLDirectoryInfo::addFile(std::shared_ptr<PLFileInfo> file) { subItems.push_back(std::move(file)); }

// Empty means no non-empty regular file at any depth; empty files, links and other entries do not
// count.
bool PLDirectoryInfo::isEmptyDir() const {
    for (const auto& file : subItems)
        if (file->isRegularFile() && file->size > 0) return false;
    for (const auto& child : children)
        if (!child->isEmptyDir()) return false;
    return true;
}

std::string PLDirectoryInfo::name() const {
    auto trimmed = path;
    // A path ending in a separator has no filename, so the parent path is taken first; e.g.
    // "/a/b/" gives "b".
    if (!trimmed.has_filename()) trimmed = trimmed.parent_path();
    return trimmed.filename().string();
}

bool PLDirectoryInfo::calculateDigest() {
    // Cleared first so any early false leaves no stale digest or cached hash, and operator== then
    // fails.
    digest_.clear();
    _hash.reset();
    if (hasUnreadableEntry) return false;

    std::vector<Entry> entries;
    entries.reserve(subItems.size() + children.size());
    for (const auto& file : subItems) entries.push_back({file->name(), file.get(), nullptr});
    for (const auto& child : children) entries.push_back({child->name(), nullptr, child.get()});
    // Sorting by name makes the digest independent of the order the entries were listed in.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    platform::Digest digest(platform::DigestAlgorithm::sha512);
    feedNumber(digest, entries.size());
    for (const auto& entry : entries) {
        feedText(digest, entry.name);
        if (entry.folder) {
            // A child without a digest, not yet computed or failed, fails the parent too.
            if (entry.folder->digest_.empty()) return false;
            // The type letters keep a folder and a file with the same name and bytes apart.
            digest.update("d");
            digest.update(entry.folder->digest_.data(), entry.folder->digest_.size());
            continue;
        }
        const PLFileInfo& file = *entry.file;
        if (file.readFailed) return false;
        switch (file.type) {
        case std::filesystem::file_type::regular:
            // An empty file has nothing to read: its size says it all.
            if (file.size > 0 && file.contentDigest.empty()) return false;
            digest.update("f");
            feedNumber(digest, file.size);
            if (file.size > 0) digest.update(file.contentDigest.data(), file.contentDigest.size());
            break;
        case std::filesystem::file_type::symlink:
            digest.update("l");
            feedText(digest, file.linkTarget);
            break;
        case std::filesystem::file_type::fifo: digest.update("p"); break;
        case std::filesystem::file_type::socket: digest.update("s"); break;
        case std::filesystem::file_type::block: digest.update("b"); break;
        case std::filesystem::file_type::character: digest.update("c"); break;
        // Any other file type gives no digest.
        default: return false;
        }
    }
    digest_ = digest.finish();
    return !digest_.empty();
}

std::string PLDirectoryInfo::hash() {
    // Computed once and kept until the next calculateDigest; empty text when there is no digest.
    if (!_hash) _hash = digest_.empty() ? std::string() : PLKeyedHasher::decimal(hashValue());
    return *_hash;
}

void PLDirectoryInfo::hashInto(PLKeyedHasher& hasher) const { hasher.combineBytes(digest_.data(), digest_.size()); }

std::int64_t PLDirectoryInfo::hashValue() const {
    PLKeyedHasher hasher;
    hashInto(hasher);
    return hasher.finalize();
}

bool PLDirectoryInfo::operator==(const PLDirectoryInfo& other) const {
    // Folders without a digest never compare equal, not even to themselves.
    return !digest_.empty() && digest_ == other.digest_;
}
