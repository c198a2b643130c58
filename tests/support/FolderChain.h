#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <filesystem>

namespace kxptest {

// A chain of `levels` folders named "d" below `top`, each inside the previous one, with a file
// "bottom" in the deepest. Made and taken down through descriptors: the deepest path is longer than
// a path may be.
struct FolderChain {
    static bool make(const std::filesystem::path& top, std::size_t levels);
    // Takes whatever chain is below `top` down one level at a time from its top (the grandchild
    // moves up), so neither the path length nor the descriptors grow with its depth; then `top`.
    static void remove(const std::filesystem::path& top);
};

// Room for `descriptors` open files in this process (and the children it starts) while it lives;
// the limit before is put back. `ok()` is false when the hard limit allows fewer.
class DescriptorRoom {
public:
    explicit DescriptorRoom(std::size_t descriptors);
    ~DescriptorRoom();
    DescriptorRoom(const DescriptorRoom&) = delete;
    DescriptorRoom& operator=(const DescriptorRoom&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit before_ {};
    bool changed_ = false;
    bool ok_ = false;
};

}  // namespace kxptest
