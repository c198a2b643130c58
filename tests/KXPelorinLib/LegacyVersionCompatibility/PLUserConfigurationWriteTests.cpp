#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KXPelorinLib/LegacyVersionCompatibility/PLUserConfiguration.h"
#include "PLLib/Logs/PLLog.h"
#include "support/SyscallTrap.h"

namespace fs = std::filesystem;

// A write of the new value that wrote nothing fails the store at once, rather than being tried
// again for ever; the old value stays and no temporary file is left.
TEST(PLUserConfiguration, AWriteThatWroteNothingFailsAndKeepsTheOldValue) {
    PLUserConfiguration& store = PLUserConfiguration::sharedInstance();
    ASSERT_TRUE(store.setStringValue("old", "Key"));
    // The child starts with no log record under way.
    PLLog::flush();
    kxptest::SyscallTrap trap("", [](int) {});
    ASSERT_TRUE(trap.answer(SYS_write, 0, 1));
    const int status = trap.runFunction([&] { return store.setStringValue("new", "Key") ? 0 : 1; });
    EXPECT_EQ(trap.answered(), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(store.stringValueForKey("Key"), "old");
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(store.filePathForKey("Key").parent_path()))
        files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"Key"});
}
