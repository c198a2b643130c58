/*
 * Checks the scene notification center and two of its scenes on SceneTest's clock: advance() moves
 * time, and useRules() with rule() supply the cloud rules. The center keeps one scene per
 * registered type and drops the earlier scene when a type is registered again. A gate refuses pops
 * until more than the pop interval has passed since a scene's event. The large-file scene counts
 * its days from a stored registration date, or from a later stored scan date. Stored values that
 * are no real dates, or day counts that do not fit, read as missing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KXPelorinMenu/CoreServices/PLSceneAppInTrashed.h"
#include "KXPelorinMenu/CoreServices/PLSceneNotificationCenter.h"
#include "KXPelorinMenu/CoreServices/PLScenePeriodicLargeFileCheck.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/UserDefaults.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

using menutest::SceneTest;
using Pop = PLBasePopConfig::PopType;

namespace {
class RegistryTest : public SceneTest {};
}  // namespace

// The interval is 600 here. At exactly 600 seconds after the event the gate still refuses, and at
// 601 it passes, so the wait must be strictly longer than the gap. Before any event the gate is
// open.
TEST_F(RegistryTest, GateRefusesAtTheGapAndPassesOneSecondLater) {
    PLSceneNotificationCenter::registerNotifation(PLSceneType::lowDiskSpace);
    auto& center = PLSceneNotificationCenter::defaultCenter();
    EXPECT_TRUE(center.mayPopNow());
    // at(1) reaches the scene just registered and throws if it is absent, so a registration that
    // added nothing fails here instead of passing silently.
    center.scenes().at(1)->event();
    advance(600);
    EXPECT_FALSE(center.mayPopNow());
    advance(1);
    EXPECT_TRUE(center.mayPopNow());
}

TEST_F(RegistryTest, RegisteringATypeAgainReleasesTheFirstScene) {
    PLSceneNotificationCenter::registerNotifation(PLSceneType::lowDiskSpace);
    // A weak_ptr does not keep the scene alive, so expired() below is true only if no owner of the
    // first scene is left anywhere.
    std::weak_ptr<PLSceneProtocol> first = PLSceneNotificationCenter::defaultCenter().scenes().at(1);
    PLSceneNotificationCenter::registerNotifation(PLSceneType::lowDiskSpace);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(PLSceneNotificationCenter::defaultCenter().scenes().size(), 1u);
}

TEST_F(RegistryTest, WithoutAnAddressNothingPops) {
    // The shared client with CLOUD_URL empty: every fetch fails, no rule arrives.
    PLSceneSupport::setCloudConfig(nullptr);
    // This is the same free-space figure that makes the low-disk scene show its panel in
    // SceneReportTest once a rule exists, so only the missing rule keeps the panel away here.
    available = 1;
    PLSceneNotificationCenter::registerNotifation(PLSceneType::lowDiskSpace);
    PLSceneNotificationCenter::registerNotifation(PLSceneType::periodicLargeFileCheck);
    // Past the second fetch, with ticks of both scenes on the way.
    advance(7300);
    EXPECT_EQ(menutest::shownPanel(), nullptr);
    // With no rule fetched, the interval stays at its default of 600.
    EXPECT_EQ(PLSceneNotificationCenter::defaultCenter().popInterval(), 600);
}

// Seven days is 604800 seconds. At 604799 the scene is not yet due and at 604800 it is, so the
// boundary itself counts as due.
TEST_F(RegistryTest, LargeFileSceneIsDueExactlyAfterItsDays) {
    useRules({rule(Pop::largeFileCheck)});
    PLScenePeriodicLargeFileCheck scene;
    // setting() is what leaves a registration date behind, and ASSERT_TRUE(registered) below
    // depends on it.
    scene.setting();
    scene.updateCloudData();
    const auto registered = scene.getSceneRegisterTime();
    // The rule reads dates only: moving the wall clock spares a week of one-second ticks.
    auto later = [&](std::int64_t seconds) {
        // Draining the main queue after the jump runs any work posted for the new time before the
        // next check.
        clock.setWallTime(clock.now() + std::chrono::seconds(seconds));
        kxptest::MainQueue::drain();
    };
    ASSERT_TRUE(registered);
    later(604'799);
    EXPECT_FALSE(scene.shouldCheckLargeFile());
    later(1);
    EXPECT_TRUE(scene.shouldCheckLargeFile());
    // A second start keeps the first registration date.
    scene.setSceneRegisterTime();
    EXPECT_EQ(scene.getSceneRegisterTime(), registered);
    // A scan three days ago: four more days to wait.
    platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName())
        ->set(PLMacroDefines::UserDefaultKey().LastTimeForLargeFileUsage,
              platform::Date{PLSceneSupport::now().secondsSince1970 - 3 * 86400});
    // The scan date is newer than the registration, so it wins: the scan was 3 days ago, so the
    // scene is due 4 days from now even though the registration is already 7 days old.
    EXPECT_FALSE(scene.shouldCheckLargeFile());
    // 4 × 86400 − 1 = 345599 seconds, which is one second short of the scan's seven days.
    later(4 * 86400 - 1);
    EXPECT_FALSE(scene.shouldCheckLargeFile());
    later(1);
    EXPECT_TRUE(scene.shouldCheckLargeFile());
}

TEST_F(RegistryTest, LargeFileDayThatDoesNotFitReadsAsMissing) {
    auto r = rule(Pop::largeFileCheck);
    // The value is far beyond any usable day count, so updateCloudData treats it as absent and
    // keeps the default 7.0.
    r.setDay(1'000'000'000'000);
    useRules({r});
    PLScenePeriodicLargeFileCheck scene;
    scene.updateCloudData();
    EXPECT_DOUBLE_EQ(scene.day, 7.0);
}

TEST(PLSceneAppInTrashed, ExclusionRule) {
    struct Row {
        const char* identifier;
        bool excluded;
    };
    // The rows show that an identifier must match whole: one that differs only by a trailing
    // character is not excluded, and sharing the leading domain of an excluded identifier is not
    // enough either.
    for (const Row& row : {Row{"com.apple.iWork.Numbers.x", false}, Row{"com.apple.Safari", true},
                           Row{"com.vmware.proxyApp", true}, Row{"com.vmware.proxyAppX", false},
                           Row{"com.apple.dt.Xcode", false}, Row{"org.example.Foo", false}})
        EXPECT_EQ(PLSceneAppInTrashed::isExcludedBundleId(row.identifier), row.excluded) << row.identifier;
}

TEST_F(RegistryTest, StoredDatesThatAreNoDatesReadAsMissing) {
    auto defaults = platform::UserDefaults::standard();
    const std::string key = "com.orb.tray.periodic_large_file_check.firstSetting";
    // Huge, negative, infinite and NaN seconds each make a Date that getSceneRegisterTime must
    // refuse; the registration key is read from the standard defaults, not from the suite.
    for (double seconds : {1e300, -1e300, std::numeric_limits<double>::infinity(), std::nan("")}) {
        defaults->set(key, platform::Date{seconds});
        PLScenePeriodicLargeFileCheck scene;
        EXPECT_FALSE(scene.getSceneRegisterTime()) << seconds;
        EXPECT_FALSE(scene.shouldCheckLargeFile()) << seconds;
        // The first start then records a real date.
        scene.setSceneRegisterTime();
        EXPECT_EQ(scene.getSceneRegisterTime(), PLSceneSupport::now()) << seconds;
        // Removing the key keeps the date written by setSceneRegisterTime from outliving this
        // iteration.
        defaults->remove(key);
    }
}
