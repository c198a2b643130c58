#include "KXPelorin/CoreServices/DuplicatedFile/IdenticalFiles.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "KXPelorin/CoreServices/DuplicatedFile/PLFileInfo.h"
#include "Platform/Dispatch.h"

namespace dispatch = platform::dispatch;

namespace {

// Heads are read in runs of this many files per worker, in inode order: on a cold cache that
// order follows the disk more closely than the order of the names.
constexpr std::size_t kHeadRun = 32;

std::size_t countOf(const IdenticalFiles::Groups& groups) {
    std::size_t count = 0;
    for (const auto& group : groups) count += group.size();
    return count;
}

// Splits every group by `key` and keeps the parts of two or more; files that failed to read
// leave. The parts keep the order of their files.
template <typename Key, typename KeyOf>
IdenticalFiles::Groups split(const IdenticalFiles::Groups& groups, KeyOf keyOf) {
    IdenticalFiles::Groups out;
    for (const auto& group : groups) {
        std::map<Key, IdenticalFiles::Files> parts;
        for (PLFileInfo* file : group)
            if (!file->readFailed) parts[keyOf(*file)].push_back(file);
        for (auto& [key, part] : parts)
            if (part.size() >= 2) out.push_back(std::move(part));
    }
    return out;
}

std::string bytesOf(const platform::Data& data) { return std::string(data.begin(), data.end()); }

// The groups without the files that have no such digest: read side by side, a file that no
// other matched stopped early and has none.
IdenticalFiles::Groups withDigest(const IdenticalFiles::Groups& groups, platform::Data PLFileInfo::*digest) {
    IdenticalFiles::Groups out;
    for (const auto& group : groups) {
        IdenticalFiles::Files known;
        for (PLFileInfo* file : group)
            if (!(file->*digest).empty()) known.push_back(file);
        out.push_back(std::move(known));
    }
    return out;
}

}  // namespace

namespace IdenticalFiles {

Groups bySize(const Files& files) {
    std::unordered_map<std::uint64_t, Files> bySize;
    bySize.reserve(files.size());
    for (PLFileInfo* file : files)
        if (!file->readFailed && file->size > 0) bySize[file->size].push_back(file);
    Groups out;
    for (auto& [size, group] : bySize) {
        if (group.size() < 2) continue;
        // One record per object: the path that sorts first stands for the others (an unknown
        // inode, 0, stands for itself).
        std::sort(group.begin(), group.end(), [](const PLFileInfo* a, const PLFileInfo* b) {
            return std::tie(a->device, a->inode, a->path) < std::tie(b->device, b->inode, b->path);
        });
        group.erase(std::unique(group.begin(), group.end(),
                                [](const PLFileInfo* a, const PLFileInfo* b) {
                                    return a->inode != 0 && a->device == b->device && a->inode == b->inode;
                                }),
                    group.end());
        if (group.size() >= 2) out.push_back(std::move(group));
    }
    return out;
}

Groups byHead(const Groups& groups) {
    Files unread;
    for (const auto& group : groups)
        for (PLFileInfo* file : group)
            if (!file->headRead && !file->readFailed) unread.push_back(file);
    std::sort(unread.begin(), unread.end(), [](const PLFileInfo* a, const PLFileInfo* b) {
        return std::tie(a->device, a->inode) < std::tie(b->device, b->inode);
    });
    const std::size_t runs = (unread.size() + kHeadRun - 1) / kHeadRun;
    dispatch::concurrentPerform(runs, [&](std::size_t run) {
        const std::size_t end = std::min(unread.size(), (run + 1) * kHeadRun);
        for (std::size_t i = run * kHeadRun; i < end; ++i) unread[i]->readHead();
    });
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    return split<Key>(groups, [](const PLFileInfo& file) { return Key{file.headHash[0], file.headHash[1]}; });
}

Groups byFirstMiB(const Groups& groups) {
    // A group's files are read side by side, so each set of equal first MiBs is hashed once.
    dispatch::concurrentPerform(groups.size(), [&](std::size_t i) {
        Files unread;
        bool readBefore = false;
        for (PLFileInfo* file : groups[i]) {
            if (file->readFailed) continue;
            if (file->prefixDigest.empty()) unread.push_back(file);
            else readBefore = true;
        }
        // A file may agree with one read before, which is not read again: each goes alone then.
        if (readBefore)
            for (PLFileInfo* file : unread) file->getFileHash();
        else
            PLFileInfo::getFileHashes(unread);
    });
    auto out = split<std::string>(withDigest(groups, &PLFileInfo::prefixDigest),
                                  [](const PLFileInfo& file) { return bytesOf(file.prefixDigest); });
    // A file that left its group keeps no digest state waiting for the rest of its content.
    std::unordered_set<PLFileInfo*> kept;
    for (const auto& group : out) kept.insert(group.begin(), group.end());
    for (const auto& group : groups)
        for (PLFileInfo* file : group)
            if (!kept.count(file)) file->releaseContinuation();
    return out;
}

Groups byWholeContent(const Groups& groups) {
    // A group's files are read side by side, so each set of copies is hashed once; the groups
    // with the longest files start first, so the short ones fill in around them.
    std::vector<const Files*> order;
    for (const auto& group : groups) order.push_back(&group);
    std::sort(order.begin(), order.end(), [](const Files* a, const Files* b) { return a->front()->size > b->front()->size; });
    dispatch::concurrentPerform(order.size(), [&](std::size_t i) {
        const Files& group = *order[i];
        if (group.front()->size > PLFileInfo::kChunkSize) {
            PLFileInfo::confirmContentDigests(group);
            return;
        }
        // The first MiB was all of it.
        for (PLFileInfo* file : group) file->confirmContentDigest();
    });
    return split<std::string>(withDigest(groups, &PLFileInfo::contentDigest),
                              [](const PLFileInfo& file) { return bytesOf(file.contentDigest); });
}

Groups find(const Files& files, const Settled& settled) {
    std::size_t before = files.size();
    auto step = [&](Groups groups) {
        const std::size_t after = countOf(groups);
        if (settled && before > after) settled(before - after);
        before = after;
        return groups;
    };
    Groups groups = step(bySize(files));
    groups = step(byHead(groups));
    groups = step(byFirstMiB(groups));
    groups = step(byWholeContent(groups));
    if (settled && before > 0) settled(before);
    return groups;
}

}  // namespace IdenticalFiles
