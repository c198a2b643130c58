/*
 * Checks that only raw values 0 to 2 map to a path type and that values on either side give
 * nothing.
 */
#include <gtest/gtest.h>

#include "KXPelorin/Utils/Extension/PLFilePathType.h"

TEST(PLFilePathType, RawValuesZeroToTwoOnly) {
    EXPECT_EQ(PLFilePathTypeFromRaw(0), PLFilePathType::root);
    EXPECT_EQ(PLFilePathTypeFromRaw(1), PLFilePathType::home);
    EXPECT_EQ(PLFilePathTypeFromRaw(2), PLFilePathType::finder);
    EXPECT_FALSE(PLFilePathTypeFromRaw(3));
    EXPECT_FALSE(PLFilePathTypeFromRaw(-1));
}
