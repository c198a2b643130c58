/*
 * Finds duplicate files in three stages: a breadth-first walk hands each regular, non-empty file
 * to a concurrent queue, where the policy filter buckets accepted files by size; sizes held by one
 * file are dropped; the rest are hashed on the calling thread and each hash bucket is split by a
 * byte-for-byte comparison. Progress runs 0 to 25 while counting and 25 to 100 while hashing,
 * through one progress object that the filter workers also update. Folders and files are tracked
 * by device and inode, so bind mounts and hard links count once.
 */
#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicatedScanningTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <xxhash.h>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicatedScanningPolicy.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLFileInfo.h"
#include "KXPelorin/CoreServices/DuplicatedFile/ScanBoundary.h"
#include "KXPelorin/CoreServices/Tasks/PLRunningScans.h"
#include "KXPelorinLib/File/SimpleFile.h"
#include "KXPelorinLib/Misc/tr.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/FileManager.h"
#include "Platform/RemoteMounts.h"
#include "Platform/UniqueFd.h"

namespace fs = std::filesystem;
namespace dispatch = platform::dispatch;

namespace {

// Read size for hashing and comparing, 64 KiB; kLargeFile is 1 GiB, above which every hashed file
// reports progress.
constexpr std::size_t kBlockSize = 65'536;
constexpr std::uint64_t kLargeFile = 1'073'741'824;
constexpr XXH64_hash_t kSeed = 4627;

// "." followed by the extension, just "." when there is none.
std::string extensionText(const std::string& name) {
    // fs::path gives the suffix after the last dot, and none for a dot file with no other dot:
    // "a.tar.gz" gives ".gz", while "README" and ".bashrc" both give ".".
    const auto extension = fs::path(name).extension().string();
    return extension.empty() ? std::string(".") : extension;
}

bool startsWithDot(const std::string& name) { return !name.empty() && name.front() == '.'; }

std::string listDescription(const std::vector<fs::path>& urls) {
    std::string text = "(";
    for (std::size_t i = 0; i < urls.size(); ++i) text += (i ? ", " : "") + urls[i].string();
    return text + ")";
}

// Splits files that share a hash into lists of identical content, first come first.
std::vector<std::vector<fs::path>> identicalClasses(const std::vector<fs::path>& files) {
    std::vector<std::vector<fs::path>> classes;
    for (const auto& file : files) {
        // Each file is compared only with the first member of a class; a file that cannot be
        // opened matches none and ends alone in a class of its own.
        auto home = std::find_if(classes.begin(), classes.end(), [&file](const auto& members) {
            return PLDuplicatedScanningTask::sameContent(members.front(), file);
        });
        if (home != classes.end()) home->push_back(file);
        else classes.push_back({file});
    }
    return classes;
}

// Read-only, links not followed, a FIFO never blocks; only a regular file is read.
platform::UniqueFd openRegular(const fs::path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!fd.ok() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return platform::UniqueFd();
    return fd;
}

// An application bundle (a folder holding Contents/Info.plist, through real folders only).
bool isBundle(const fs::path& folder) {
    platform::UniqueFd bundle(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!bundle.ok()) return false;
    platform::UniqueFd contents(::openat(bundle.get(), "Contents", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    return contents.ok() && ::fstatat(contents.get(), "Info.plist", &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

}  // namespace

// Piecewise linear and continuous: 10,000 files give 10, each later tenfold adds 5 (100,000 give
// 15, 1,000,000 give 20, 10,000,000 give 25), and it stays at 25 beyond; 55,000 gives 10 + 45,000
// × 5.5556e-5 = 12.5.
double PLDuplicatedScanningTask::countingProgress(std::int64_t n) {
    if (n <= 10'000) return static_cast<double>(n) * 0.001;
    if (n <= 100'000) return 10 + static_cast<double>(n - 10'000) * 5.555555555555556e-5;
    if (n <= 1'000'000) return 15 + static_cast<double>(n - 100'000) * 5.555555555555556e-6;
    if (n <= 10'000'000) return 20 + static_cast<double>(n - 1'000'000) * 5.555555555555555e-7;
    return 25;
}

std::optional<std::string> PLDuplicatedScanningTask::hashForFile(const SimpleFile& file) {
    const auto fd = openRegular(file.filePath());
    if (!fd.ok()) return std::nullopt;
    // The streaming state is freed before the read error is checked, so a failed read returns none
    // without keeping it.
    XXH3_state_t* state = XXH3_createState();
    if (!state) return std::nullopt;
    XXH3_128bits_reset_withSeed(state, kSeed);
    std::array<unsigned char, kBlockSize> block;
    ssize_t read = 0;
    std::uint64_t offset = 0;
    // readFully fills the whole block unless the end comes first, so the loop stops on 0 at the
    // end or on -1 on an error, which stays in read.
    while ((read = PLFileInfo::readFully(fd.get(), block.data(), block.size(), offset)) > 0) {
        XXH3_128bits_update(state, block.data(), static_cast<std::size_t>(read));
        offset += static_cast<std::uint64_t>(read);
    }
    const XXH128_hash_t digest = XXH3_128bits_digest(state);
    XXH3_freeState(state);
    if (read < 0) return std::nullopt;
    char text[64];
    // The listed size leads in hex, so equal digests of different sizes never share a key: a
    // 4096-byte file's text begins "1000|", followed by 32 hex digits.
    std::snprintf(text, sizeof text, "%llx|%016llx%016llx", static_cast<unsigned long long>(file.fileSize()),
                  static_cast<unsigned long long>(digest.high64), static_cast<unsigned long long>(digest.low64));
    return std::string(text);
}

bool PLDuplicatedScanningTask::sameContent(const fs::path& a, const fs::path& b) {
    const auto first = openRegular(a);
    const auto second = openRegular(b);
    if (!first.ok() || !second.ok()) return false;
    std::vector<unsigned char> left(kBlockSize), right(kBlockSize);
    // Both files are read at the same offset; a different length or byte ends with false, and the
    // first short block, an empty one included, ends with true because both ended together: two
    // 128 KiB files agree on two full blocks, then both read 0.
    for (std::uint64_t offset = 0;; offset += kBlockSize) {
        const ssize_t got = PLFileInfo::readFully(first.get(), left.data(), left.size(), offset);
        const ssize_t other = PLFileInfo::readFully(second.get(), right.data(), right.size(), offset);
        if (got < 0 || other < 0 || got != other) return false;
        if (!std::equal(left.begin(), left.begin() + got, right.begin())) return false;
        if (got < static_cast<ssize_t>(left.size())) return true;
    }
}

PLDuplicatedScanningTask::Result PLDuplicatedScanningTask::findDuplicatedFilesIn(
    const std::vector<fs::path>& urls, const PLDuplicatedScanningPolicy& policy,
    PLDuplicatedFileScanningProgress::Callback onProgressChange) {
    PLDuplicatedFileScanningProgress progress;
    progress.registerCallback(std::move(onProgressChange));
    progress.setProgress(0);
    PLLog::info("task start: " + listDescription(urls));
    PLLog::info("任务开始");
    progress.setProgress(0, tr("正在初始化模块……"));

    // Each folder with its device and the boundary (and the passed mount points) of the location it
    // lies below.
    struct Visit {
        SimpleFile folder;
        dev_t device = 0;
        std::size_t boundary = 0;
    };
    std::vector<Visit> folders;
    std::vector<ScanBoundary> boundaries;
    std::vector<platform::RemoteMounts> passedBelow;
    const auto mounts = platform::RemoteMounts::ourMountTable();
    std::set<std::pair<dev_t, ino_t>> visited;
    std::set<std::pair<dev_t, ino_t>> files;
    // Each root that opens as a folder adds one boundary and one set of passed mount names even if
    // it is then skipped, so a Visit's boundary index points at the same root in both vectors.
    for (const auto& url : urls) {
        SimpleFile root(url);
        root.removeHomeRedirection();
        if (!root.isDirectory()) continue;
        platform::UniqueFd fd(::open(root.filePath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        if (!fd.ok() || ::fstat(fd.get(), &info) != 0) continue;
        boundaries.emplace_back(fd.get());
        passedBelow.push_back(mounts ? platform::RemoteMounts(root.filePath(), *mounts) : platform::RemoteMounts());
        // A pseudo location, a root already seen by device and inode, and a bundle root are never
        // walked.
        if (boundaries.back().locationIsPseudo()) continue;
        if (!visited.insert({info.st_dev, info.st_ino}).second || isBundle(root.filePath())) continue;
        folders.push_back({root, info.st_dev, boundaries.size() - 1});
    }
    progress.setProgress(0, tr("正在统计要扫描的文件数量……"));

    const auto& fileManager = platform::FileManager::defaultManager();
    std::vector<SimpleFile> excludedFolders;
    if (policy.useExcludedDirectories)
        for (const auto& folder : policy.excludedDirectories()) {
            SimpleFile excluded(NSStringExtension::pl_stringByExpandingTildeInPath(folder));
            excluded.removeHomeRedirection();
            excludedFolders.push_back(excluded);
        }
    // Taken once as copies, so the workers never lock the policy for its lists or predicate.
    const auto folderTypes = policy.excludedDirectoryTypes();
    const auto fileTypes = policy.excludedFileTypes();
    const auto predicate = policy.predicate();

    std::mutex sizeLock;
    std::map<std::string, std::vector<SimpleFile>> sizeTable;
    std::atomic<std::int64_t> accepted{0};
    // Runs on the queue's workers; the rules run in order, the first that matches drops the file,
    // and a file past them all enters the table under its size in decimal text, guarded by
    // sizeLock.
    auto filter = [&](const SimpleFile& file, const std::string& name) {
        if (policy.ignoreHiddenFiles && startsWithDot(name)) return;
        if (policy.ignoreUndeletableFiles && !fileManager.isDeletable(file.filePath())) return;
        const auto extension = extensionText(name);
        // "." alone means no extension. A long one is counted without its dot: ".download" has 8
        // letters, over the default 6, so it is skipped, while ".jpeg" with 4 is kept.
        if (policy.ignoreFilesWithoutExtension && extension.size() == 1) return;
        if (policy.ignoreFilesWithLongExtension &&
            static_cast<std::int64_t>(extension.size()) - 1 > policy.longExtensionThreshold)
            return;
        if (policy.useExcludedFileTypes && fileTypes.count(extension)) return;
        if (policy.usePredicate && predicate && !predicate(file.filePathUrl())) return;
        {
            std::lock_guard guard(sizeLock);
            sizeTable[std::to_string(file.fileSize())].push_back(file);
        }
        // Read without the lock: two workers may show the same count, nothing else depends on it.
        const auto n = accepted.load();
        // Every 16th acceptance reports, counting the current file: with 32 accepted before it,
        // the text shows 33.
        if (n % 16 == 0)
            progress.setProgress(countingProgress(n), tr(StringExtension::format("正在统计要扫描的文件数量: 共计 %lld 文件",
                                                                                 {static_cast<long long>(n + 1)})));
        accepted.fetch_add(1);
    };

    auto queue = dispatch::makeConcurrentQueue("");
    dispatch::Group group;
    // Quitting ends the scan: its walk and its hashing stop where they are.
    for (std::size_t i = 0; i < folders.size() && !PLRunningScans::exiting(); ++i) {
        // folders grows while it is read, so it is walked by index in breadth-first order, and the
        // Visit is copied because push_back may move the vector's storage.
        const Visit visit = folders[i];
        const SimpleFile& folder = visit.folder;
        const fs::path path = folder.filePath();
        // The folder rules are checked when a folder is taken from the list, so they apply to the
        // roots too.
        if (policy.ignoreHiddenDirectories && startsWithDot(path.filename().string())) continue;
        if (policy.ignoreUndeletableDirectories && !fileManager.isDeletable(path)) continue;
        if (policy.useExcludedDirectoryTypes && folderTypes.count(extensionText(path.filename().string()))) continue;
        if (std::any_of(excludedFolders.begin(), excludedFolders.end(),
                        [&folder](const SimpleFile& excluded) { return folder.isChildOfUrl(excluded.filePathUrl()); }))
            continue;
        auto entries = fileManager.contentsOfDirectory(path);
        if (!entries) continue;
        // Another machine's mount point is passed before anything looks it up.
        const auto* passed = passedBelow[visit.boundary].namesIn(path);
        for (const auto& name : *entries) {
            if (passed && passed->count(name.string())) continue;
            // The entry itself, links never followed: a link, a FIFO or a device is never read.
            struct stat info {};
            if (::lstat((path / name).c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                // Another file system below the location: the main scan's rule decides.
                if (info.st_dev != visit.device) {
                    platform::UniqueFd child(::open((path / name).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                    if (!child.ok() || !boundaries[visit.boundary].enters(child.get())) continue;
                }
                // A folder reached again (a bind mount) is not walked twice; a bundle is one item.
                if (!visited.insert({info.st_dev, info.st_ino}).second || isBundle(path / name)) continue;
                folders.push_back({SimpleFile(path / name), info.st_dev, visit.boundary});
            } else if (S_ISREG(info.st_mode) && info.st_size != 0) {
                // One file reached by two paths (hard links, a bind mount) is one file, not a copy.
                if (!files.insert({info.st_dev, info.st_ino}).second) continue;
                SimpleFile entry(path / name);
                // The worker gets copies of the file and its name, but filter is captured by
                // reference, which is why group.wait comes before sizeTable is read and before the
                // function returns.
                group.async(queue, [&filter, entry, name = name.string()] { filter(entry, name); });
            }
        }
    }
    group.wait();
    PLLog::info(StringExtension::format("获取文件列表完成: %lld 文件", {static_cast<long long>(accepted.load())}));

    // A short paced run to 25, so the counting stage never looks frozen.
    while (progress.progress() < 25) {
        progress.setProgress(std::min(25.0, progress.progress() + 0.3), tr("正在进行初步筛选..."));
        platform::Clock::current().sleepFor(std::chrono::milliseconds(20));
    }

    // A size held by one file cannot have a copy, so it is never hashed.
    std::erase_if(sizeTable, [](const auto& entry) { return entry.second.size() < 2; });
    PLLog::info(StringExtension::format("快速过滤完成: %ld 组", {static_cast<long>(sizeTable.size())}));
    progress.setProgress(25, tr("正在分析文件……"));

    std::size_t candidates = 0;
    for (const auto& [size, files] : sizeTable) candidates += files.size();
    // base is 25 here, so hashing spans 25 to 100: with 1,000 candidates, i = 500 shows 25 + 500 ×
    // 75 / 1,000 = 62.5.
    const double base = progress.progress();
    std::map<std::string, std::vector<fs::path>> hashTable;
    std::size_t i = 0;
    // Keyed by size as text, so sizes are hashed in text order: "100" before "20".
    for (const auto& [size, files] : sizeTable) {
        for (const auto& file : files) {
            if (PLRunningScans::exiting()) return {};
            // Under 256 candidates every file reports and each file above 1 GiB does; otherwise
            // every 32nd.
            if (candidates < 256 || file.fileSize() > kLargeFile || i % 32 == 0)
                progress.setProgress(25 + static_cast<double>(i) * (100 - base) / static_cast<double>(candidates),
                                     tr(StringExtension::format("正在分析文件: %@ (%@)",
                                                                {file.filePathUrl().filename().string(),
                                                                 file.humanReadableFileSize()})));
            // A file that cannot be read is left out of every group.
            if (auto hash = hashForFile(file)) hashTable[*hash].push_back(file.filePathUrl());
            ++i;
        }
    }
    PLLog::info(StringExtension::format("文件HASH计算完成: %ld 组", {static_cast<long>(hashTable.size())}));
    progress.setProgress(100, tr("正在生成结果页面……"));

    Result result;
    for (auto& [hash, files] : hashTable) {
        if (files.size() < 2) continue;
        const auto classes = identicalClasses(files);
        std::size_t kept = 0;
        for (const auto& members : classes) {
            if (members.size() < 2) continue;
            // Only classes of two or more are kept and numbered: files a, b, c, d under hash H,
            // with a equal to c and b to d, give "H" for a and c and "H#2" for b and d; a lone
            // file takes no number.
            result.emplace(kept == 0 ? hash : hash + "#" + std::to_string(kept + 1), members);
            ++kept;
        }
    }
    PLLog::info(StringExtension::format("任务完成: %ld 组", {static_cast<long>(result.size())}));
    return result;
}
