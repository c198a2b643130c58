/*
 * Tests the scene that reacts to items moved into the Trash. The fixture allows a 120-minute gap
 * between popups and builds fake bundles, each with only an Info.plist, in a scratch folder. Only
 * movedIn events for a real application bundle pop a panel. A path inside a bundle is resolved to
 * that bundle, excluded identifiers and non-bundles never pop, and the display name is shown as
 * plain text. The scene's own gap then holds back popups for any other application until it runs
 * out.
 */
#include <gtest/gtest.h>

#include "KXPelorinMenu/CoreServices/PLSceneAppInTrashed.h"
#include "KXPelorinMenu/CoreServices/PLSceneNotificationCenter.h"
#include "support/AppBundleFixture.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

using Pop = PLBasePopConfig::PopType;

namespace {

class AppInTrashedTest : public menutest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // 120 minutes, which the scene turns into 7200 seconds.
        auto r = rule(Pop::appInTrash);
        r.setPopInterval(120);
        useRules({r});
        folder = kxptest::TestEnvironment::current().root() / "trash";
        std::filesystem::create_directories(folder);
    }
    // Writes only an Info.plist with the given identifier and display name; that is enough for the
    // scene to treat the folder as a bundle.
    std::filesystem::path app(const std::string& name, const std::string& identifier, const std::string& display) {
        return kxptest::writeInfoPlist(folder / (name + ".app"), identifier,
                                       platform::Dict{{"CFBundleDisplayName", platform::Value(display)}});
    }
    std::filesystem::path folder;
};

}  // namespace

TEST_F(AppInTrashedTest, AFileInsideABundleNamesTheBundleAndShowsItsNameLiterally) {
    const auto foo = app("Foo", "org.example.Foo", "<b>x</b>");
    PLSceneNotificationCenter::registerNotifation(PLSceneType::appInTrashed);
    auto& scene = static_cast<PLSceneAppInTrashed&>(*PLSceneNotificationCenter::defaultCenter().scenes().at(0));
    // A path inside the bundle is resolved up to the bundle's own path.
    ASSERT_NE(PLSceneAppInTrashed::isReallyAppBundlePath((foo / "Contents").string()), nullptr);
    EXPECT_EQ(PLSceneAppInTrashed::isReallyAppBundlePath((foo / "Contents").string())->bundlePath(), foo);

    // Moving out and deleting do not pop; only the later movedIn does.
    scene.handleTrashChange(FileAction::movedOut, foo.string());
    scene.handleTrashChange(FileAction::deleted, foo.string());
    EXPECT_EQ(menutest::shownPanel(), nullptr);

    scene.handleTrashChange(FileAction::movedIn, (foo / "Contents").string());
    auto* panel = menutest::shownPanel();
    ASSERT_NE(panel, nullptr);
    // The display name is shown literally: the markup in it stays text and is not rendered.
    EXPECT_EQ(menutest::plainText(panel->detailLabel()),
              QStringLiteral("<b>x</b> 已被移除，可能存在系统残余垃圾，是否进行深度清理。"));
    // Its popups count for the gap the other scenes keep.
    EXPECT_TRUE(PLSceneNotificationCenter::defaultCenter().intervalTagDate().has_value());
    // 120 minutes × 60 = 7200 s.
    EXPECT_EQ(scene.popinterval, 7200);
}

TEST_F(AppInTrashedTest, OwnIntervalHoldsBackASecondApplication) {
    const auto foo = app("Foo", "org.example.Foo", "Foo");
    const auto bar = app("Bar", "org.example.Bar", "Bar");
    PLSceneAppInTrashed scene;
    scene.handleTrashChange(FileAction::movedIn, foo.string());
    ASSERT_NE(menutest::shownPanel(), nullptr);
    // The panel is hidden so that later checks see only new popups.
    PLNotification::hideNotification();
    // At 7199 s the gap from Foo's popup still blocks Bar; at exactly 7200 s Bar pops.
    advance(7199);
    scene.handleTrashChange(FileAction::movedIn, bar.string());
    EXPECT_EQ(menutest::shownPanel(), nullptr);
    advance(1);
    scene.handleTrashChange(FileAction::movedIn, bar.string());
    EXPECT_NE(menutest::shownPanel(), nullptr);
}

// Safari and the proxy are excluded by identifier, and a plain folder is not a bundle, so none of
// them pops or records a trigger time. Numbers still pops, so not every com.apple. identifier is
// excluded.
TEST_F(AppInTrashedTest, ExcludedAndNonApplicationItemsNeverPop) {
    const auto safari = app("Safari", "com.apple.Safari", "Safari");
    const auto proxy = app("Proxy", "com.vmware.proxyApp", "Proxy");
    std::filesystem::create_directories(folder / "Documents");
    PLSceneAppInTrashed scene;
    for (const auto& path : {safari, proxy, folder / "Documents"}) {
        scene.handleTrashChange(FileAction::movedIn, path.string());
        EXPECT_EQ(menutest::shownPanel(), nullptr) << path;
    }
    EXPECT_FALSE(scene.getLastTriggerTime());
    const auto numbers = app("Numbers", "com.apple.iWork.Numbers.x", "Numbers");
    scene.handleTrashChange(FileAction::movedIn, numbers.string());
    EXPECT_NE(menutest::shownPanel(), nullptr);
}
