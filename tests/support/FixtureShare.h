#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kxptest {

// Our mount table in the test's system root, where the walks read it: the root file system, then
// each of `mounts`, a mount point as the kernel spells it (no link, no space) with its type.
void writeOurMountTable(const std::vector<std::pair<std::filesystem::path, std::string>>& mounts);

// A plain folder `share` that our mount table names another machine's share (fuse.sshfs), with a
// local folder `local` beside it; each holds an empty folder "inner", and `files` (made in the
// parent beforehand) are moved into the local one. Made by mkdir and rename and taken by unlink and
// rmdir, which the lookup trap does not count (nor is anything left for the test's own clean-up to
// look up): every lookup of the two names the trap sees is the walk's.
class FixtureShare {
public:
    // In `parent`, made when missing.
    explicit FixtureShare(std::filesystem::path parent, std::string share = "far-share",
                          std::string local = "near-folder", std::vector<std::string> files = {});
    ~FixtureShare();
    FixtureShare(const FixtureShare&) = delete;
    FixtureShare& operator=(const FixtureShare&) = delete;

    // Empty when everything was made; else what failed.
    const std::string& failure() const { return failure_; }
    const std::filesystem::path& parent() const { return parent_; }
    std::filesystem::path share() const { return parent_ / shareName_; }
    std::filesystem::path local() const { return parent_ / localName_; }

private:
    std::filesystem::path parent_;
    std::string shareName_;
    std::string localName_;
    std::vector<std::string> files_;
    std::string failure_;
    int foldersMade_ = 0;
    std::size_t filesMoved_ = 0;
};

}  // namespace kxptest
