#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Platform/Elevator.h"

namespace fs = std::filesystem;

// Run by scripts/check-package.sh, as root, with the package installed.
TEST(InstalledPackage, ElevatorAcceptsTheInstalledHelper) {
    const char* installed = std::getenv("KXP_INSTALLED_HELPER");
    if (!installed) GTEST_SKIP() << "scripts/check-package.sh runs this with the package installed";
    const fs::path helper = installed;
    auto owned = platform::Elevator::checkRootOwned(helper);
    EXPECT_TRUE(owned.ok()) << owned.error().description();
    auto ran = platform::Elevator(helper).run({"remove", "0"});
    ASSERT_TRUE(ran.ok()) << ran.error().description();
    EXPECT_EQ(ran->status, 0);
    EXPECT_EQ(ran->output, "");
}
