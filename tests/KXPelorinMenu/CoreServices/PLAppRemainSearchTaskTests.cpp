/*
 * Tests PLAppRemainSearchTask's shared instance and its lookups of where an application still
 * lies. remainLocation walks candidate paths in order. It passes over missing paths, anything
 * under /Volumes and anything inside the system Trash, and stops at the first path that exists or
 * is a symlink, even a dangling one. The Trash check works on the path, so a sibling directory
 * named with the Trash's name plus a suffix, or a path that climbs out of the Trash with "..", is
 * not treated as being in it. Bundles are built on disk by the fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorinMenu/CoreServices/PLAppRemainSearchTask.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "support/AppBundleFixture.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::TestEnvironment;

// task() returns the same object on every call.
TEST(PLAppRemainSearchTask, TheSharedTaskIsOne) {
    EXPECT_EQ(&PLAppRemainSearchTask::task(), &PLAppRemainSearchTask::task());
}

TEST(PLAppRemainSearchTask, WalkSkipsVolumesAndTheTrashAndEndsAtAnExistingPathOrALink) {
    const fs::path root = TestEnvironment::current().tmp() / "remain";
    const fs::path trash = PLFilePaths::shared().systemTrash();
    ASSERT_FALSE(trash.empty());
    const fs::path installed = kxptest::makeAppBundle(root / "Applications", "Copy", "com.example.copy", {});
    const fs::path inTrash = kxptest::makeAppBundle(trash / "files", "Copy", "com.example.copy", {});
    // Shares the Trash's name as text only: it is not inside it.
    const fs::path besideTrash =
        kxptest::makeAppBundle(fs::path(trash.string() + "-old"), "Copy", "com.example.copy", {});
    // The text starts with the Trash path, but ".." leads back out to the "-old" sibling, so this
    // must count as outside the Trash.
    const fs::path outOfTrash = trash / ".." / (trash.filename().string() + "-old") / besideTrash.filename();
    const fs::path missing = root / "Gone.app";
    const fs::path dangling = root / "Link.app";
    // The target is never created; the link alone is enough to end the walk.
    fs::create_symlink(root / "nowhere.app", dangling);
    const fs::path linkInTrash = trash / "files" / "Link.app";
    fs::create_symlink(root / "nowhere.app", linkInTrash);

    struct Case {
        const char* what;
        std::vector<fs::path> locations;
        std::optional<fs::path> ended;
    };
    // An empty `ended` means no candidate stopped the walk; a link inside the Trash is skipped
    // like any other Trash entry.
    const std::vector<Case> cases = {
        {"no location", {}, std::nullopt},
        {"only missing", {missing}, std::nullopt},
        {"existing", {installed}, installed},
        {"missing passed over", {missing, installed}, installed},
        {"trash copy skipped", {inTrash, installed}, installed},
        {"only the trash copy", {inTrash}, std::nullopt},
        {"link in the trash skipped", {linkInTrash, missing}, std::nullopt},
        {"volume skipped", {"/Volumes/Disk/Copy.app", installed}, installed},
        {"dangling link ends the walk", {missing, dangling, installed}, dangling},
        {"first existing wins", {installed, dangling}, installed},
        {"beside the trash counts", {besideTrash, installed}, besideTrash},
        {"climbing out of the trash counts", {outOfTrash, installed}, outOfTrash},
    };
    for (const auto& c : cases) EXPECT_EQ(PLAppRemainSearchTask::remainLocation(c.locations), c.ended) << c.what;
}

// An identifier is found through the bundle made under the home's Applications folder; an unknown
// or empty identifier yields nullopt.
TEST(PLAppRemainSearchTask, LooksUpTheApplicationsLocationsByIdentifier) {
    const fs::path user = kxptest::makeAppBundle(TestEnvironment::current().home() / "Applications", "Remain",
                                                 "com.example.remain", {});
    EXPECT_EQ(PLAppRemainSearchTask::getRemainInformationForAppBundleId("com.example.remain"), user);
    EXPECT_EQ(PLAppRemainSearchTask::getRemainInformationForAppBundleId("com.example.none"), std::nullopt);
    EXPECT_EQ(PLAppRemainSearchTask::getRemainInformationForAppBundleId(""), std::nullopt);
    // Given a null bundle, the search is only required to return.
    PLAppRemainSearchTask::task().searchRemainInformationForAppBundle(nullptr);
}
