#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Subprocess.h"
#include "support/FixtureTree.h"

namespace kxptest {

// A sparse file of `size` bytes with the given bytes written at their offsets.
inline void pokedFile(FixtureTree& tree, const std::string& rel, std::uintmax_t size,
                      const std::vector<std::pair<std::uintmax_t, char>>& pokes) {
    tree.sparseFile(rel, size);
    std::fstream out(tree.path(rel), std::ios::binary | std::ios::in | std::ios::out);
    if (!out) throw std::runtime_error("cannot open fixture file " + tree.path(rel).string());
    for (const auto& [offset, byte] : pokes) {
        out.seekp(static_cast<std::streamoff>(offset));
        out.put(byte);
    }
}

// A second name for an existing file of the tree.
inline void hardLink(FixtureTree& tree, const std::string& rel, const std::string& existing) {
    std::filesystem::create_directories(tree.path(rel).parent_path());
    std::filesystem::create_hard_link(tree.path(existing), tree.path(rel));
}

// A mount for one test, undone when it goes. Needs root; scripts/test.sh runs such tests in a
// mount namespace of their own, so even a crashed test leaves nothing mounted.
class ScopedMount {
public:
    // A bind mount of `source` when `type` is empty, else a file system of that type.
    ScopedMount(const std::filesystem::path& source, std::filesystem::path target, const std::string& type = {})
        : target_(std::move(target)) {
        std::filesystem::create_directories(target_);
        const int result = type.empty() ? ::mount(source.c_str(), target_.c_str(), nullptr, MS_BIND, nullptr)
                                        : ::mount(type.c_str(), target_.c_str(), type.c_str(), 0, nullptr);
        error_ = result == 0 ? 0 : errno;
    }
    ~ScopedMount() {
        if (error_ == 0) ::umount2(target_.c_str(), MNT_DETACH);
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool mounted() const { return error_ == 0; }
    std::string why() const { return "mount on " + target_.string() + " failed: " + std::strerror(error_); }

private:
    std::filesystem::path target_;
    int error_ = 0;
};

// A FUSE file system showing `source` at `target`, served by fuse-overlayfs: a FUSE mount of no
// local disk, which the scans treat like a network share. Needs root.
class FuseMount {
public:
    FuseMount(const std::filesystem::path& source, const std::filesystem::path& scratch,
              std::filesystem::path target)
        : target_(std::move(target)) {
        const std::string program = "/usr/bin/fuse-overlayfs";
        if (!std::filesystem::exists(program)) {
            why_ = program + " is missing (scripts/bootstrap.sh installs fuse-overlayfs)";
            return;
        }
        std::filesystem::create_directories(target_);
        std::filesystem::create_directories(scratch / "upper");
        std::filesystem::create_directories(scratch / "work");
        const std::string options = "lowerdir=" + source.string() + ",upperdir=" + (scratch / "upper").string() +
                                    ",workdir=" + (scratch / "work").string();
        auto ran = platform::subprocess::run({program, "-o", options, target_.string()},
                                             platform::subprocess::ErrorOutput::captured);
        if (!ran) why_ = ran.error().description();
        else if (ran->status != 0) why_ = program + " failed: " + ran->errorOutput;
        else mounted_ = true;
    }
    ~FuseMount() {
        if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    std::filesystem::path target_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace kxptest
