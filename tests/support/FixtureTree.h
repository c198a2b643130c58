#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Clock.h"

namespace kxptest {

// Builds small file trees for a test, every path relative to the root.
class FixtureTree {
public:
    explicit FixtureTree(std::filesystem::path root);

    FixtureTree& dir(const std::string& rel, std::optional<std::filesystem::perms> perms = std::nullopt);
    FixtureTree& file(const std::string& rel, const std::string& content = {},
                      std::optional<std::filesystem::perms> perms = std::nullopt);
    // A file of the given size that takes no disk space.
    FixtureTree& sparseFile(const std::string& rel, std::uintmax_t size);
    FixtureTree& symlink(const std::string& rel, const std::string& target);
    FixtureTree& modified(const std::string& rel, platform::Clock::WallTime when);

    std::filesystem::path path(const std::string& rel) const { return root_ / rel; }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

}  // namespace kxptest
