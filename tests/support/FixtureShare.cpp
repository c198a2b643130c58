/*
 * Builds the share fixture. The constructor makes four folders and moves the given files in,
 * counting each success so that the destructor undoes exactly what was done, in reverse order.
 * writeOurMountTable then names the share folder as a fuse.sshfs mount in the system root's
 * mountinfo. A failure stops construction and is kept as text, not thrown.
 */
#include "support/FixtureShare.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace kxptest {

void writeOurMountTable(const std::vector<std::pair<fs::path, std::string>>& mounts) {
    // The root file system always comes first as id 22, and every listed mount gives 22 as its
    // parent.
    std::string text = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    int id = 40;
    for (const auto& [point, type] : mounts) {
        // Ids run 40, 41, … with device 0:60, 0:61, … (id plus 20); the first mount reads "40 22
        // 0:60 / <point> rw - <type> server:/export rw".
        text += std::to_string(id) + " 22 0:" + std::to_string(id + 20) + " / " + point.string() + " rw - " + type +
                " server:/export rw\n";
        ++id;
    }
    FixtureTree(TestEnvironment::current().systemRoot()).file("proc/self/mountinfo", text);
}

namespace {

// Made in this order, taken in the reverse.
std::vector<fs::path> foldersOf(const fs::path& share, const fs::path& local) {
    // Each parent comes before its "inner", so going backwards removes every inner folder before
    // its parent.
    return {share, share / "inner", local, local / "inner"};
}

std::string failed(const std::string& what, const std::string& name) {
    // Reads errno, so it must be called straight after the call that failed.
    return what + " " + name + ": " + std::strerror(errno);
}

}  // namespace

FixtureShare::FixtureShare(fs::path parent, std::string share, std::string local, std::vector<std::string> files)
    : parent_(std::move(parent)), shareName_(std::move(share)), localName_(std::move(local)), files_(std::move(files)) {
    fs::create_directories(parent_);
    for (const auto& folder : foldersOf(this->share(), this->local())) {
        if (::mkdir(folder.c_str(), 0700) != 0) {
            failure_ = failed("cannot make", folder.string());
            // Returning here leaves the mount table unwritten; the counters tell the destructor
            // what to undo.
            return;
        }
        ++foldersMade_;
    }
    for (const auto& file : files_) {
        if (std::rename((parent_ / file).c_str(), (this->local() / file).c_str()) != 0) {
            failure_ = failed("cannot move", file);
            return;
        }
        ++filesMoved_;
    }
    // The kernel's spelling of the parent; the share itself is never looked up.
    writeOurMountTable({{fs::canonical(parent_) / shareName_, "fuse.sshfs"}});
}

FixtureShare::~FixtureShare() {
    while (filesMoved_ > 0) ::unlink((local() / files_[--filesMoved_]).c_str());
    const auto folders = foldersOf(share(), local());
    while (foldersMade_ > 0) ::rmdir(folders[--foldersMade_].c_str());
}

}  // namespace kxptest
