/*
 * Tests the low-disk scene: its limit, its interaction with the disk cards, popup order and
 * timing, locale gating, reading of odd rule values, and its own cloud request. The fixture fakes
 * total and available space, memory and time. The limit is the smaller of 1.5 × memory and percent
 * × total disk, and space at or below it is low. The cloud tests swap in a PLCloudConfig that only
 * stores completions, so each test decides whether and when the request answers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KXPelorin/Main/Common/View/PLGradientProgressView.h"
#include "KXPelorin/Main/Home/Views/PLDiskView.h"
#include "KXPelorinMenu/CoreServices/PLSceneNotificationCenter.h"
#include "KXPelorinMenu/Views/PLRingProcessBar.h"
#include "KXPelorinMenu/Views/PLTrayDiskView.h"
#include "Platform/UserDefaults.h"
#include "support/FakeDisks.h"
#include "support/FixtureTree.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

using menutest::SceneTest;
using Pop = PLBasePopConfig::PopType;

namespace {

class LowDiskTest : public SceneTest {};

// 1.5 × 17,179,869,184 = 25,769,803,776 bytes, smaller than 0.2 × 500 GB = 100,000,000,000, so
// memory sets the limit for the first rows.
constexpr std::int64_t kLimit = 25'769'803'776;  // 1.5 × 16 GiB, below 0.2 × 500 GB

}  // namespace

// Equal to the limit is low and one byte more is not; a zero total is never low. With 100 GB the
// percent is a float: 0.2f is 0.2000000029802…, so 1e11 × 0.2f ≈ 20,000,000,298.02, which makes
// 298 low and 299 not.
TEST_F(LowDiskTest, LimitIsTheSmallerOfMemoryAndDiskShare) {
    useRules({rule(Pop::lowDiskSpace)});
    PLSceneLowDiskSpace scene;
    scene.updateCloudData();
    struct Row {
        std::int64_t total;
        std::int64_t available;
        bool low;
    };
    for (const Row& row : {Row{500'000'000'000, kLimit, true}, Row{500'000'000'000, kLimit + 1, false},
                           Row{0, 0, false}, Row{100'000'000'000, 20'000'000'298, true},
                           Row{100'000'000'000, 20'000'000'299, false}}) {
        total = row.total;
        available = row.available;
        EXPECT_EQ(scene.isLowDiskToTrigger(), row.low) << row.total << " " << row.available;
    }
}

// The warning and the cards of both programs read one disk: the one holding the home.
TEST_F(LowDiskTest, TheSceneAndTheDiskCardsMeasureTheDiskHoldingTheHome) {
    useRules({rule(Pop::lowDiskSpace)});
    PLSceneLowDiskSpace::setDiskForTesting({});
    kxptest::SeparateHomeDisk separate;
    // 16,777,216 kB of memory is 16 GiB, the memory behind kLimit.
    kxptest::FixtureTree(separate.disks->root()).file("proc/meminfo", "MemTotal:       16777216 kB\n");
    PLSceneLowDiskSpace scene;
    scene.updateCloudData();
    PLDiskView mainCard;
    PLTrayDiskView trayCard;
    trayCard.updateData(QString());

    // The start-up disk is nearly full, the home's has room: no warning, and no card says otherwise.
    EXPECT_FALSE(scene.isLowDiskToTrigger());
    EXPECT_EQ(mainCard.diskUsedLabel()->text(), "40.00 %");
    EXPECT_DOUBLE_EQ(trayCard.progressView()->progress(), 0.4);

    // Home disk of 1e12 bytes with kLimit free: low, and both cards show used space as 1 − kLimit
    // / 1e12.
    separate.disks->setSpace(separate.homes, {1'000'000'000'000, kLimit});
    EXPECT_TRUE(scene.isLowDiskToTrigger());
    mainCard.updateData(QString());
    trayCard.updateData(QString());
    EXPECT_DOUBLE_EQ(mainCard.progressView()->progress(), 1 - kLimit / 1e12);
    EXPECT_DOUBLE_EQ(trayCard.progressView()->progress(), 1 - kLimit / 1e12);
}

// The event callback runs after the trigger date is stored but before the panel shows; the first
// check comes at 10 s, not 9.
TEST_F(LowDiskTest, RecordsDateEventShowInThatOrderOnlyInChinese) {
    useRules({rule(Pop::lowDiskSpace)});
    available = kLimit;
    bool eventSawDate = false;
    bool eventSawPanel = true;
    PLSceneNotificationCenter::registerNotifation(PLSceneType::lowDiskSpace, [&] {
        eventSawDate = platform::UserDefaults::standard()->dateForKey("com.orb.tray.low_disk_space").has_value();
        eventSawPanel = menutest::shownPanel() != nullptr;
    });
    advance(9);
    EXPECT_EQ(menutest::shownPanel(), nullptr);
    advance(1);
    auto* panel = menutest::shownPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(eventSawDate);
    EXPECT_FALSE(eventSawPanel);
    EXPECT_TRUE(PLSceneNotificationCenter::defaultCenter().intervalTagDate().has_value());
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("电脑空间不足"));
    EXPECT_EQ(menutest::plainText(panel->detailLabel()), QStringLiteral("您的电脑空间 低于20%，快来释放空间吧～"));
    EXPECT_NE(panel->buttonForTitle(QStringLiteral("释放空间")), nullptr);
    EXPECT_NE(panel->buttonForTitle(QStringLiteral("忽略")), nullptr);
    // Overtime of one minute: the panel hides itself 60 s after the slide-in.
    advance(59);
    EXPECT_NE(menutest::shownPanel(), nullptr);
    advance(1);
    EXPECT_EQ(menutest::shownPanel(), nullptr);
}

// In the companion bundle, an English or C locale shows nothing, but LANGUAGE starting with zh_CN
// makes it pop even under an English LANG.
TEST_F(LowDiskTest, NothingPopsOutsideChineseInTheCompanionBundle) {
    menutest::useCompanionBundle();
    useRules({rule(Pop::lowDiskSpace)});
    available = kLimit;
    for (const char* lang : {"en_US.UTF-8", "C"}) {
        ::setenv("LANG", lang, 1);
        PLSceneLowDiskSpace scene;
        scene.tick();
        EXPECT_EQ(menutest::shownPanel(), nullptr) << lang;
    }
    ::setenv("LANGUAGE", "zh_CN:en", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    PLSceneLowDiskSpace scene;
    scene.tick();
    EXPECT_NE(menutest::shownPanel(), nullptr);
}

// With a zero total nothing pops and no trigger time is stored.
TEST_F(LowDiskTest, ZeroTotalNeverPopsAndStoresNothing) {
    useRules({rule(Pop::lowDiskSpace)});
    total = 0;
    available = 0;
    PLSceneLowDiskSpace scene;
    scene.tick();
    EXPECT_EQ(menutest::shownPanel(), nullptr);
    EXPECT_FALSE(scene.getLastTriggerTime());
}

// A one-minute interval blocks at 59 s and allows a second popup at exactly 60 s.
TEST_F(LowDiskTest, OwnIntervalCountsFromTheLastPopup) {
    auto r = rule(Pop::lowDiskSpace);
    r.setPopInterval(1);  // 60 s
    useRules({r});
    available = kLimit;
    PLSceneLowDiskSpace scene;
    scene.tick();
    ASSERT_TRUE(scene.getLastTriggerTime());
    PLNotification::hideNotification();
    advance(59);
    scene.tick();
    EXPECT_EQ(menutest::shownPanel(), nullptr);
    advance(1);
    scene.tick();
    EXPECT_NE(menutest::shownPanel(), nullptr);
}

// Overtime 2^31 and interval 2^40 do not fit, so they fall back to 20 s and 86,400 s; an infinite
// or NaN percent falls back to 0.2.
TEST_F(LowDiskTest, ValuesThatDoNotFitReadAsMissing) {
    auto r = rule(Pop::lowDiskSpace);
    r.setOvertime(std::int64_t{1} << 31);
    r.setPopInterval(std::int64_t{1} << 40);
    r.setPercent(std::numeric_limits<float>::infinity());  // what 1e39 reads as
    useRules({r});
    PLSceneLowDiskSpace scene;
    scene.updateCloudData();
    EXPECT_TRUE(scene.enable);
    EXPECT_EQ(scene.overtime, 20);
    EXPECT_EQ(scene.timeThreshold, 86400);
    EXPECT_FLOAT_EQ(scene.diskThreshold, 0.2f);

    r.setPercent(std::nanf(""));
    r.setPopInterval(-5);
    useRules({r});
    scene.updateCloudData();
    EXPECT_FLOAT_EQ(scene.diskThreshold, 0.2f);
    // A negative interval passes every check.
    EXPECT_EQ(scene.timeThreshold, -300);
}

// A disabled rule never pops and records no trigger time.
TEST_F(LowDiskTest, ADisabledRuleNeverExaminesTheDisk) {
    useRules({rule(Pop::lowDiskSpace, false)});
    available = kLimit;
    PLSceneLowDiskSpace scene;
    scene.tick();
    EXPECT_EQ(menutest::shownPanel(), nullptr);
    EXPECT_FALSE(scene.getLastTriggerTime());
}

namespace {

// A cloud service whose answers the test gives.
struct AnsweredCloud {
    std::vector<PLNetworkUtil::Completion> replies;
    PLCloudConfig cloud{[this](const std::string&, const PLNetworkUtil::Parameters&,
                               PLNetworkUtil::Completion reply) { replies.push_back(std::move(reply)); },
                        [] { return std::string("mid"); }};
    void fail(std::size_t i) { replies.at(i)(platform::Error{"test", 1, "offline"}); }
};

}  // namespace

// Covers three cases: a failed answer with no configuration in memory, a failed answer while a
// configuration is in memory, and a scene destroyed before its answer.
TEST_F(LowDiskTest, ItsOwnRequestReadsTheRuleOnceAnswered) {
    ::setenv("KXP_SETTING_CLOUD_URL", "https://127.0.0.1:9/client/query2?", 1);
    ::setenv("KXP_SETTING_CLOUD_SERVICE_ID", "kxpsvc", 1);
    AnsweredCloud served;
    // The scenes use this fake configuration in place of the shared one until it is cleared below.
    PLSceneSupport::setCloudConfig(&served.cloud);
    {
        // Nothing in memory and the request failed: the scene keeps its values.
        PLSceneLowDiskSpace scene;
        scene.cloudControl();
        ASSERT_EQ(served.replies.size(), 1u);
        served.fail(0);
        kxptest::MainQueue::drain();
        // The defaults stay: disabled, 20 s overtime.
        EXPECT_FALSE(scene.enable);
        EXPECT_EQ(scene.overtime, 20);
    }
    {
        // A configuration in memory when the answer comes: its rule is taken, whatever the answer.
        auto config = std::make_shared<PLMainConfig>();
        config->setPopupArray({rule(Pop::lowDiskSpace)});
        served.cloud.setConfigMap({{PLCloudConfig::ConfigType::main, std::shared_ptr<const PLMainConfig>(config)}});
        PLSceneLowDiskSpace scene;
        scene.cloudControl();
        ASSERT_EQ(served.replies.size(), 2u);
        // The rule is read only when the answer comes, even a failed one, and then comes from the
        // configuration in memory: 1 minute gives 60 s and 1440 minutes give 86,400 s.
        EXPECT_FALSE(scene.enable) << "nothing before the answer";
        served.fail(1);
        EXPECT_TRUE(kxptest::MainQueue::runUntil([&] { return scene.enable; }));
        EXPECT_EQ(scene.overtime, 60);
        EXPECT_EQ(scene.timeThreshold, 1440 * 60);
        EXPECT_EQ(scene.title, "电脑空间不足");
    }
    {
        // The scene is gone before the answer: nothing is touched.
        auto scene = std::make_unique<PLSceneLowDiskSpace>();
        scene->cloudControl();
        ASSERT_EQ(served.replies.size(), 3u);
        // The scene is gone before its answer; the late completion must leave it untouched.
        scene.reset();
        served.fail(2);
        kxptest::MainQueue::drain();
    }
    // Cleared so later tests do not use the configuration that belongs to this test.
    PLSceneSupport::setCloudConfig(nullptr);
}
