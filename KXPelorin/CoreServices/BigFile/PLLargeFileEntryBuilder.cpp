/*
 * Builds result entries from the paths a scan found. The constructor records the active swap files
 * by device and inode. entryFor then stats each path without following links and drops anything
 * that is not a regular file of at least the threshold, a swap file, a file in a top-level
 * lost+found, or an inode already seen; for the rest it fills an entry with dates, type and a
 * removal record. One mutex guards the seen set and the per-device noatime cache across threads,
 * while the swap set and the roots are fixed once construction ends.
 */
#include "KXPelorin/CoreServices/BigFile/PLLargeFileEntryBuilder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <string>

#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileWalker.h"
#include "KXPelorinLib/File/SimpleFile.h"
#include "Platform/Layout.h"

namespace {

namespace fs = std::filesystem;

// Seconds plus nanoseconds as a fraction, e.g. tv_sec 10 and tv_nsec 500000000 give 10.5.
platform::Date dateOf(const struct statx_timestamp& time) {
    return {static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9};
}

// The kernel writes a space in a swaps path as "\040".
std::string decodeOctalEscapes(const std::string& text) {
    // A backslash followed by three octal digits becomes that one byte, e.g. "/swap\040file" gives
    // "/swap file"; any other backslash is copied as it is.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

PLLargeFileEntryBuilder::PLLargeFileEntryBuilder(std::uint64_t threshold, const fs::path& systemRoot,
                                                 std::vector<platform::removal::ScanRoot> roots)
    : threshold_(threshold), roots_(std::move(roots)) {
    // stat follows links here, so a swap file named through a link is still matched by its real
    // inode; a swap file that cannot be stat'ed is just not excluded.
    for (const auto& file : swapFiles(systemRoot)) {
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0) swap_.insert({info.st_dev, info.st_ino});
    }
}

std::vector<fs::path> PLLargeFileEntryBuilder::swapFiles(const fs::path& systemRoot) {
    std::vector<fs::path> files;
    // A missing or unreadable table gives no lines, so no file is treated as swap.
    std::ifstream in(systemRoot / "proc/swaps");
    std::string line;
    std::getline(in, line);  // the column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        // Rows whose first field is not an absolute path are skipped.
        if (!(fields >> name) || name.empty() || name.front() != '/') continue;
        // relative_path drops the leading "/", because appending an absolute path would replace
        // systemRoot rather than go below it.
        files.push_back(systemRoot / fs::path(decodeOctalEscapes(name)).relative_path());
    }
    return files;
}

bool PLLargeFileEntryBuilder::isInLostAndFound(const fs::path& path) {
    fs::path folder;
    // folder holds the components before the current one, e.g. for /mnt/data/lost+found/a it is
    // /mnt/data when lost+found is reached, and that folder must be a mount root.
    for (const auto& part : path) {
        if (part == "lost+found" && !folder.empty() && PLLargeFileWalker::isMountRoot(folder)) return true;
        folder /= part;
    }
    return false;
}

// The noatime answer is cached per device, so statvfs runs about once per file system. Two threads
// may both miss the cache and both query, but they store the same value.
bool PLLargeFileEntryBuilder::isNoatimeMount(const fs::path& path, dev_t device) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = noatime_.find(device); it != noatime_.end()) return it->second;
    }
    struct statvfs info {};
    const bool noatime = ::statvfs(path.c_str(), &info) == 0 && (info.f_flag & ST_NOATIME);
    std::lock_guard lock(mutex_);
    noatime_[device] = noatime;
    return noatime;
}

std::shared_ptr<PLLargeFileScanningResultEntry> PLLargeFileEntryBuilder::entryFor(const fs::path& path) {
    struct statx info {};
    // AT_SYMLINK_NOFOLLOW makes a link report itself, so the S_ISREG test below drops links rather
    // than listing their targets.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return nullptr;
    if (!S_ISREG(info.stx_mode) || info.stx_size < threshold_) return nullptr;
    const Identity identity{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
    // These exclusions come before the seen_ insert, so a dropped path does not mark its inode.
    if (swap_.count(identity) || isInLostAndFound(path)) return nullptr;
    {
        std::lock_guard lock(mutex_);
        // The first path of an inode to get here wins; a later name of the same file returns null.
        if (!seen_.insert(identity).second) return nullptr;
    }

    auto entry = std::make_shared<PLLargeFileScanningResultEntry>();
    const std::string name = path.filename().string();
    entry->setFileName(name);
    entry->setFilePath(path.string());
    entry->setFileSize(info.stx_size);
    // Birth time is set only when statx reports it in stx_mask; otherwise the creation date stays
    // empty.
    if (info.stx_mask & STATX_BTIME) entry->setFileCreationDate(dateOf(info.stx_btime));
    entry->setFileModificationDate(dateOf(info.stx_mtime));
    // On a noatime mount the access date stays empty, so getFixedFileDate falls back to the
    // modification date.
    if (!isNoatimeMount(path, identity.first)) entry->setFileAccessDate(dateOf(info.stx_atime));
    entry->setFileType(SimpleFile::fileTypeForName(name));
    platform::removal::Record record;
    record.identity.type = S_IFREG;
    record.identity.device = identity.first;
    record.identity.inode = identity.second;
    record.identity.size = info.stx_size;
    record.identity.modifiedSeconds = info.stx_mtime.tv_sec;
    record.identity.modifiedNanoseconds = info.stx_mtime.tv_nsec;
    // The innermost start the file lies below (a home below an excluded folder is one of its own).
    for (const auto& root : roots_)
        if (root.resolve(path.string()) && root.path.size() >= record.root.path.size()) record.root = root;
    entry->setScanRecord(std::move(record));
    return entry;
}
