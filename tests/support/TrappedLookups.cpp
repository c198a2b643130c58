#include "support/TrappedLookups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "support/SyscallTrap.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace kxptest {

void expectLookupsOfThisTest(std::initializer_list<LookupRow> rows) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    ASSERT_NE(info, nullptr);
    const std::string test = std::string(info->test_suite_name()) + "." + info->name();
    for (const LookupRow& row : rows) {
        SCOPED_TRACE(row.name);
        int status = -1;
        std::string output;
        const int lookups = lookupsOfThisTest(test, row.name, status, output);
        EXPECT_EQ(status, 0) << output;
        if (row.lookedUp)
            EXPECT_GT(lookups, 0) << "the trap sees the run's lookups";
        else
            EXPECT_EQ(lookups, 0);
    }
}

ShareBesideAFolder::ShareBesideAFolder(fs::path folder, std::string share, std::string beside,
                                       std::vector<std::string> files)
    : share_(folder / share), beside_(folder / beside), files_(std::move(files)) {
    if (::mkdir(share_.c_str(), 0700) != 0 || ::mkdir(beside_.c_str(), 0700) != 0) return;
    for (const auto& file : files_)
        if (std::rename((folder / file).c_str(), (beside_ / file).c_str()) != 0) return;
    // The kernel's spelling of the folder; the share itself is never looked up.
    writeOurMountTable({{fs::canonical(folder) / share, "fuse.sshfs"}});
    made_ = true;
}

ShareBesideAFolder::~ShareBesideAFolder() {
    if (!made_) return;
    for (const auto& file : files_) EXPECT_EQ(::unlink((beside_ / file).c_str()), 0) << file;
    EXPECT_EQ(::rmdir(beside_.c_str()), 0);
    EXPECT_EQ(::rmdir(share_.c_str()), 0);
}

}  // namespace kxptest
