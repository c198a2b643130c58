/*
 * Checks what pllib::startUp does to the test home. By default it creates the trash's files and
 * info folders, and the files folder is owner-only. Under the macos layout it makes no .Trash in
 * home. With UserFolders::leave it adds no entry anywhere under home.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "PLLib/Utility/PLLibStartup.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

TEST(PLLibStartup, CreatesTheTrashFoldersOfAFreshAccount) {
    const fs::path trash = kxptest::TestEnvironment::current().home() / ".local/share/Trash";
    ASSERT_FALSE(fs::exists(trash));
    pllib::startUp();
    EXPECT_TRUE(fs::is_directory(trash / "files"));
    EXPECT_TRUE(fs::is_directory(trash / "info"));
    EXPECT_EQ(fs::status(trash / "files").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(PLLibStartup, LeavesTheOriginalLayoutsTrashAlone) {
    setenv("KXP_SETTING_LAYOUT", "macos", 1);
    pllib::startUp();
    EXPECT_FALSE(fs::exists(kxptest::TestEnvironment::current().home() / ".Trash"));
}

TEST(PLLibStartup, LeavesTheUserFoldersAloneWhenAsked) {
    const fs::path home = kxptest::TestEnvironment::current().home();
    // Counts every entry under home before the call, so any folder startUp added would change the
    // count.
    const auto before = std::distance(fs::recursive_directory_iterator(home), fs::recursive_directory_iterator());
    pllib::startUp(pllib::UserFolders::leave);
    EXPECT_FALSE(fs::exists(home / ".local/share/Trash"));
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(home), fs::recursive_directory_iterator()), before);
}
