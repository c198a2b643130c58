#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Platform/Elevator.h"
#include "Platform/Subprocess.h"

namespace fs = std::filesystem;

// Run by scripts/check-package.sh, as root, with the package installed.
TEST(InstalledPackage, ElevatorAcceptsTheInstalledHelper) {
    const char* installed = std::getenv("KXP_INSTALLED_HELPER");
    if (!installed) GTEST_SKIP() << "scripts/check-package.sh runs this with the package installed";
    const fs::path helper = installed;
    auto owned = platform::Elevator::checkRootOwned(helper);
    EXPECT_TRUE(owned.ok()) << owned.error().description();
    // An empty list on stdin: the helper runs, removes nothing and answers nothing.
    std::string emptyList;
    platform::subprocess::appendList(emptyList, {});
    platform::subprocess::endLists(emptyList);
    auto ran = platform::Elevator(helper).run({"remove"}, emptyList);
    ASSERT_TRUE(ran.ok()) << ran.error().description();
    EXPECT_EQ(ran->status, 0);
    EXPECT_EQ(ran->output, "");
    // Paths on the argument vector are a malformed request.
    auto refused = platform::Elevator(helper).run({"remove", "/nonexistent"});
    ASSERT_TRUE(refused.ok()) << refused.error().description();
    EXPECT_EQ(refused->status, 64);
}
