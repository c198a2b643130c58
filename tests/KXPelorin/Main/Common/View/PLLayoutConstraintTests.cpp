/*
 * Checks that the layout constraint moves its constant to a target either through a
 * QVariantAnimation or at once, and calls onChange with each new value. The fixture starts at 10
 * and records every value onChange sees. AnimationScale is reset to 1 before and after each test,
 * so a test that turns animations off does not affect the next one.
 */
#include "KXPelorin/Main/Common/View/PLLayoutConstraint.h"

#include <gtest/gtest.h>

#include <vector>

#include "KXPelorin/Main/Common/AnimationScale.h"

namespace {

class PLLayoutConstraintTest : public testing::Test {
protected:
    void SetUp() override {
        AnimationScale::set(1);
        constraint.onChange = [this] { seen.push_back(constraint.constant()); };
    }
    void TearDown() override { AnimationScale::set(1); }

    PLLayoutConstraint constraint{10};
    std::vector<int> seen;
};

}  // namespace

TEST_F(PLLayoutConstraintTest, TheAnimatorMovesFromWhereItStandsToTheTarget) {
    constraint.animateConstant(30);
    QVariantAnimation* move = constraint.animation();
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->duration(), PLLayoutConstraint::animationMilliseconds);
    EXPECT_EQ(constraint.constant(), 10);
    move->setCurrentTime(move->duration() / 2);
    // Halfway through, 10 to 30 gives 20, so the value moves linearly.
    EXPECT_EQ(constraint.constant(), 20);
    move->setCurrentTime(move->duration());
    EXPECT_EQ(constraint.constant(), 30);
    // Finishing the move drops the animation.
    EXPECT_EQ(constraint.animation(), nullptr);
    EXPECT_EQ(seen.front(), 20);
    EXPECT_EQ(seen.back(), 30);
}

TEST_F(PLLayoutConstraintTest, AppliedAtOnceWithoutAnimationsOrWhileHidden) {
    struct Case {
        double scale;
        bool visible;
    } cases[] = {{0, true}, {1, false}};
    int target = 10;
    for (const auto& c : cases) {
        AnimationScale::set(c.scale);
        target += 5;
        constraint.animateConstant(target, c.visible);
        EXPECT_EQ(constraint.animation(), nullptr);
        EXPECT_EQ(constraint.constant(), target);
        EXPECT_EQ(seen.back(), target);
    }
}

TEST_F(PLLayoutConstraintTest, TheSameTargetKeepsTheMoveAndADirectSetStopsIt) {
    constraint.animateConstant(50);
    QVariantAnimation* move = constraint.animation();
    move->setCurrentTime(move->duration() / 2);
    constraint.animateConstant(50);
    EXPECT_EQ(constraint.animation(), move) << "a layout pass toward the same place does not restart the move";

    // A direct set cancels the running move and applies its value.
    constraint.setConstant(5);
    EXPECT_EQ(constraint.animation(), nullptr);
    EXPECT_EQ(constraint.constant(), 5);
    EXPECT_EQ(seen.back(), 5);

    const auto changes = seen.size();
    constraint.setConstant(5);
    EXPECT_EQ(seen.size(), changes) << "an unchanged constant lays nothing out";
}
