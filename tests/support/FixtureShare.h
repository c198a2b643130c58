#pragma once

#include <filesystem>
#include <string>

namespace kxptest {

// A plain folder "far-share" that our mount table, as the system root's fixture, names another
// machine's share (fuse.sshfs), with a local folder "near-folder" beside it; each holds an empty
// folder "inner". Made by mkdir and taken by rmdir, which the lookup trap does not count (nor is
// anything left for the test's own clean-up to look up): every lookup the trap sees there is the
// walk's.
class FixtureShare {
public:
    // In `parent` (made when missing) as the kernel spells it: no link on the way.
    explicit FixtureShare(std::filesystem::path parent);
    ~FixtureShare();
    FixtureShare(const FixtureShare&) = delete;
    FixtureShare& operator=(const FixtureShare&) = delete;

    // Empty when every folder was made; else what failed.
    const std::string& failure() const { return failure_; }
    const std::filesystem::path& parent() const { return parent_; }
    std::filesystem::path share() const { return parent_ / "far-share"; }
    std::filesystem::path local() const { return parent_ / "near-folder"; }

    // The mount table's text: the system's disk at "/" and the share.
    static std::string mountTable(const std::filesystem::path& share);

    // Runs the test `test` ("Suite.Name") again under the lookup trap, once for each folder, and
    // expects the share never looked up, and the local folder looked up (the trap sees the walk).
    static void expectOnlyTheLocalFolderLookedUp(const std::string& test);

private:
    std::filesystem::path parent_;
    std::string failure_;
    int made_ = 0;
};

}  // namespace kxptest
