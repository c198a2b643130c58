#include "support/FixtureShare.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <gtest/gtest.h>

#include "support/FixtureTree.h"
#include "support/SyscallTrap.h"
#include "support/TestEnvironment.h"

namespace kxptest {

namespace {

const char* const kFolders[] = {"far-share", "far-share/inner", "near-folder", "near-folder/inner"};

}  // namespace

FixtureShare::FixtureShare(std::filesystem::path parent) : parent_(std::move(parent)) {
    std::filesystem::create_directories(parent_);
    for (const char* folder : kFolders) {
        if (::mkdir((parent_ / folder).c_str(), 0700) != 0) {
            failure_ = std::string("cannot make ") + folder + ": " + std::strerror(errno);
            return;
        }
        ++made_;
    }
    FixtureTree(TestEnvironment::current().systemRoot()).file("proc/self/mountinfo", mountTable(share()));
}

FixtureShare::~FixtureShare() {
    while (made_ > 0) ::rmdir((parent_ / kFolders[--made_]).c_str());
}

std::string FixtureShare::mountTable(const std::filesystem::path& share) {
    return "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
           "40 22 0:60 / " + share.string() + " rw,nosuid,nodev - fuse.sshfs host:/export rw\n";
}

void FixtureShare::expectOnlyTheLocalFolderLookedUp(const std::string& test) {
    for (const char* folder : {"far-share", "near-folder"}) {
        SCOPED_TRACE(folder);
        int status = -1;
        std::string output;
        const int lookups = lookupsOfThisTest(test, folder, status, output);
        EXPECT_EQ(status, 0) << output;
        if (std::string(folder) == "near-folder")
            EXPECT_GT(lookups, 0) << "the trap sees the walk's lookups";
        else
            EXPECT_EQ(lookups, 0);
    }
}

}  // namespace kxptest
