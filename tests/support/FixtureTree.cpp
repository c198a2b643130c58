/*
 * Builds test trees on disk below a root that the constructor creates. Each builder first makes
 * any missing parent folders and returns the tree, so calls chain. Failures surface as
 * filesystem_error or runtime_error exceptions.
 */
#include "support/FixtureTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace kxptest {
namespace fs = std::filesystem;

FixtureTree::FixtureTree(fs::path root) : root_(std::move(root)) { fs::create_directories(root_); }

FixtureTree& FixtureTree::dir(const std::string& rel, std::optional<fs::perms> perms) {
    fs::create_directories(path(rel));
    // Only the named folder gets `perms`; parents made on the way keep the default mode.
    if (perms) fs::permissions(path(rel), *perms);
    return *this;
}

FixtureTree& FixtureTree::file(const std::string& rel, const std::string& content, std::optional<fs::perms> perms) {
    fs::create_directories(path(rel).parent_path());
    std::ofstream out(path(rel), std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write fixture file " + path(rel).string());
    out << content;
    // Closing flushes the content before any permission change.
    out.close();
    if (perms) fs::permissions(path(rel), *perms);
    return *this;
}

FixtureTree& FixtureTree::sparseFile(const std::string& rel, std::uintmax_t size) {
    fs::create_directories(path(rel).parent_path());
    // Creates or empties the file; resize_file then extends it, leaving the added length as a
    // hole.
    std::ofstream(path(rel), std::ios::binary | std::ios::trunc).close();
    fs::resize_file(path(rel), size);
    return *this;
}

FixtureTree& FixtureTree::symlink(const std::string& rel, const std::string& target) {
    fs::create_directories(path(rel).parent_path());
    // The target is stored as given, so a relative target resolves from the link's folder, not
    // from the root.
    fs::create_symlink(target, path(rel));
    return *this;
}

FixtureTree& FixtureTree::modified(const std::string& rel, platform::Clock::WallTime when) {
    // For example, 1.5 s after the epoch gives 1500000000 ns, which becomes tv_sec 1 and tv_nsec
    // 500000000, set as both access and modification time.
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ns / 1'000'000'000;
    times[0].tv_nsec = times[1].tv_nsec = ns % 1'000'000'000;
    // AT_SYMLINK_NOFOLLOW sets a link's own times instead of its target's.
    if (utimensat(AT_FDCWD, path(rel).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the time of " + path(rel).string());
    return *this;
}

}  // namespace kxptest
