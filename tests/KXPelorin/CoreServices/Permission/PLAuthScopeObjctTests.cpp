/*
 * Tests for PLAuthWeight and PLAuthScopeObjct. Only raw values 0 and 1 convert to a weight, as
 * required and optional. A scope can only be built from a folder and a weight, and it starts
 * unauthorised.
 */
#include "KXPelorin/CoreServices/Permission/PLAuthScopeObjct.h"

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

TEST(PLAuthWeight, OnlyRawValuesZeroAndOneAreWeights) {
    const std::vector<std::pair<int, std::optional<PLAuthWeight>>> cases = {
        {0, PLAuthWeight::required}, {1, PLAuthWeight::optional}, {2, std::nullopt}, {-1, std::nullopt}};
    for (const auto& [raw, weight] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(authWeightFromRawValue(raw), weight);
    }
    EXPECT_EQ(static_cast<int>(PLAuthWeight::required), 0);
    EXPECT_EQ(static_cast<int>(PLAuthWeight::optional), 1);
}

TEST(PLAuthScopeObjct, StartsUnauthorisedWithItsFolderAndWeight) {
    // Checked at compile time: a scope cannot exist without a folder and a weight.
    static_assert(!std::is_default_constructible_v<PLAuthScopeObjct>);
    PLAuthScopeObjct scope("/Applications", PLAuthWeight::required);
    EXPECT_EQ(scope.path, std::filesystem::path("/Applications"));
    EXPECT_EQ(scope.weight, PLAuthWeight::required);
    EXPECT_FALSE(scope.authed);
}

}  // namespace
