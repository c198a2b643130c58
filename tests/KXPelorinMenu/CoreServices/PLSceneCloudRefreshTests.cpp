/*
 * Tests how the notification center fetches the cloud configuration and turns its
 * total_popinterval into the gap between popups. The fixture installs a PLCloudConfig whose
 * request function only stores each completion, so no network is used and the test decides when
 * and what to answer. Each answer is a MainConfig document carrying one total_popinterval value in
 * minutes, and the center's popInterval is then read in seconds.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KXPelorinMenu/CoreServices/PLSceneNotificationCenter.h"
#include "tests/KXPelorin/CoreServices/CloudConfig/CloudReplyFixture.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

namespace {

// Keeps the registry's requests; the test answers them.
class CloudRefreshTest : public menutest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ::setenv("KXP_SETTING_CLOUD_URL", "https://127.0.0.1:9/client/query2?", 1);
        ::setenv("KXP_SETTING_CLOUD_SERVICE_ID", "kxpsvc", 1);
        // The scenes use this fake configuration in place of the shared one.
        PLSceneSupport::setCloudConfig(&served);
    }
    // Answers the i-th stored request with an enabled MainConfig whose total_popinterval is the
    // given minutes and whose popup list is empty.
    void answer(std::size_t i, const std::string& totalPopInterval) {
        replies.at(i)(cloudtest::delivered(cloudtest::wrap(cloudtest::document(
            "MainConfig", cloudtest::mainSelf(R"({"enable":"1"})", R"({"total_popinterval":")" + totalPopInterval +
                                                                          R"(","PopUps":[]})")))));
    }

    std::vector<PLNetworkUtil::Completion> replies;
    PLCloudConfig served{[this](const std::string&, const PLNetworkUtil::Parameters&,
                                PLNetworkUtil::Completion reply) { replies.push_back(std::move(reply)); },
                         [] { return std::string("mid"); }};
};

}  // namespace

// Registering a scene fetches at once, then again after a full 7200 s, but not at 7199 s.
TEST_F(CloudRefreshTest, FetchesAtOnceThenEveryTwoHours) {
    PLSceneNotificationCenter::registerNotifation(PLSceneType::lowDiskSpace);
    EXPECT_EQ(replies.size(), 1u);
    advance(7199);
    EXPECT_EQ(replies.size(), 1u);
    advance(1);
    EXPECT_EQ(replies.size(), 2u);
}

// Minutes become seconds: 5 gives 300, a negative value gives 0, and one too large to multiply is
// clamped to maxWhole rounded down to a whole minute. Each new answer waits for the next request
// by advancing in 7200 s steps.
TEST_F(CloudRefreshTest, GapFollowsTheConfigurationInMinutes) {
    auto& center = PLSceneNotificationCenter::defaultCenter();
    struct Row {
        const char* minutes;
        std::int64_t gap;
    };
    std::size_t next = 0;
    for (const Row& row : {Row{"5", 300}, Row{"-5", 0}, Row{"99999999999", PLSceneSupport::maxWhole / 60 * 60},
                           Row{"0", 0}}) {
        while (replies.size() <= next) advance(7200);
        answer(next++, row.minutes);
        EXPECT_TRUE(kxptest::MainQueue::runUntil([&] { return center.popInterval() == row.gap; })) << row.minutes;
    }
}

// With a 300 s gap, the scene's event starts the gap; popping is still refused at 300 s and
// allowed from 301 s on.
TEST_F(CloudRefreshTest, AGapOfFiveMinutesRefusesAtThreeHundredSeconds) {
    auto& center = PLSceneNotificationCenter::defaultCenter();
    answer(0, "5");
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return center.popInterval() == 300; }));
    PLSceneNotificationCenter::registerNotifation(PLSceneType::lowDiskSpace);
    center.scenes().at(1)->event();
    advance(300);
    EXPECT_FALSE(center.mayPopNow());
    advance(1);
    EXPECT_TRUE(center.mayPopNow());
}
