/*
 * Checks that tr returns each sample text unchanged, including the empty string and non-ASCII
 * bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "KXPelorinLib/Misc/tr.h"

TEST(tr, ReturnsTheTextUnchanged) {
    for (const std::string text : {"", "Scanning...", "\xE6\x89\xAB\xE6\x8F\x8F", "%@ files"})
        EXPECT_EQ(tr(text), text);
}
