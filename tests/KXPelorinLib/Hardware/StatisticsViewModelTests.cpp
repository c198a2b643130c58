/*
 * Tests the generic view model with ScriptedModel, a sampler whose success the test switches and
 * whose calls it counts. On update the view model asks its current sample for a new one and links
 * the two, so each reading points back at the one before; a failed reading leaves the view model
 * empty and it is not sampled again.
 */
#include <gtest/gtest.h>

#include <memory>

#include "KXPelorinLib/Hardware/StatisticsViewModel.h"

namespace {

// A sampler whose outcome the test decides; it counts its readings.
class ScriptedModel : public StatisticsModel {
public:
    // Static, so all readings from any instance share the switch and the count; SetUp resets both
    // before each test.
    static inline bool succeed = true;
    static inline int readings = 0;
    int value = 0;

    std::shared_ptr<StatisticsModel> sample() override {
        ++readings;
        if (!succeed) return nullptr;
        auto reading = std::make_shared<ScriptedModel>();
        // Each reading carries one more than the sample it came from, so values count the updates:
        // 0, 1, 2.
        reading->value = value + 1;
        return reading;
    }
};

int valueOf(const std::shared_ptr<StatisticsModel>& sample) {
    return std::dynamic_pointer_cast<ScriptedModel>(sample)->value;
}

class StatisticsViewModelTest : public testing::Test {
protected:
    void SetUp() override {
        ScriptedModel::succeed = true;
        ScriptedModel::readings = 0;
    }
};

}  // namespace

TEST_F(StatisticsViewModelTest, UpdatePairsTheNewReadingWithTheCurrentOne) {
    auto initial = std::make_shared<ScriptedModel>();
    StatisticsViewModel viewModel(initial);
    EXPECT_EQ(viewModel.statistics(), initial);

    viewModel.update();
    auto first = viewModel.statistics();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(valueOf(first), 1);
    EXPECT_EQ(first->lastStatistics(), initial);

    viewModel.update();
    auto second = viewModel.statistics();
    EXPECT_EQ(valueOf(second), 2);
    EXPECT_EQ(second->lastStatistics(), first);
    // Linking the second reading cut the first one's link to the initial sample.
    EXPECT_EQ(first->lastStatistics(), nullptr);
}

TEST_F(StatisticsViewModelTest, AFailedReadingEmptiesTheViewModelForGood) {
    StatisticsViewModel viewModel(std::make_shared<ScriptedModel>());
    viewModel.update();
    ScriptedModel::succeed = false;
    viewModel.update();
    EXPECT_EQ(viewModel.statistics(), nullptr);
    EXPECT_EQ(ScriptedModel::readings, 2);

    ScriptedModel::succeed = true;
    // With no sample left to ask, update does nothing even though sampling would now succeed.
    viewModel.update();
    viewModel.update();
    EXPECT_EQ(viewModel.statistics(), nullptr);
    EXPECT_EQ(ScriptedModel::readings, 2) << "an empty view model is not sampled again";
}

TEST_F(StatisticsViewModelTest, BaseSampleLeavesTheViewModelEmpty) {
    StatisticsViewModel viewModel(std::make_shared<StatisticsModel>());
    viewModel.update();
    EXPECT_EQ(viewModel.statistics(), nullptr);
}
