#include "Platform/Subprocess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestEnvironment.h"

namespace subprocess = platform::subprocess;

TEST(Subprocess, InputReachesTheChildWholeWhileItsOutputIsRead) {
    // Far more than a pipe holds in both directions, with every byte value.
    std::string input;
    for (int i = 0; i < 6 * 1024 * 1024; ++i) input += static_cast<char>(i * 7 % 256);
    auto ran = subprocess::run({"/bin/cat"}, subprocess::ErrorOutput::captured, std::string::npos, input);
    ASSERT_TRUE(ran) << ran.error().description();
    EXPECT_EQ(ran->status, 0);
    EXPECT_TRUE(ran->output == input) << "got " << ran->output.size() << " of " << input.size() << " bytes";
}

TEST(Subprocess, AChildThatReadsNoInputEndsTheWritingQuietly) {
    const std::string input(4 * 1024 * 1024, 'x');
    // The child closes its input at once: our writes meet a closed pipe, which must not end us.
    auto ran = subprocess::run({"/bin/sh", "-c", "exec 0<&-; echo done; exit 3"}, subprocess::ErrorOutput::captured,
                               std::string::npos, input);
    ASSERT_TRUE(ran) << ran.error().description();
    EXPECT_EQ(ran->status, 3);
    EXPECT_EQ(ran->output, "done\n");
}

TEST(Subprocess, WithoutInputTheChildReadsNothing) {
    auto ran = subprocess::run({"/bin/sh", "-c", "wc -c"}, subprocess::ErrorOutput::captured);
    ASSERT_TRUE(ran);
    EXPECT_THAT(ran->output, testing::StartsWith("0"));
    auto empty = subprocess::run({"/bin/sh", "-c", "wc -c"}, subprocess::ErrorOutput::captured, std::string::npos, "");
    ASSERT_TRUE(empty);
    EXPECT_THAT(empty->output, testing::StartsWith("0"));
}

TEST(Subprocess, ListsAreTheirCountThenTheirItemsEachEndedByNulAndTheInputEndsWithEnd) {
    std::string input;
    subprocess::appendList(input, {"/a b", "", "new\nline", "caf\xe9"});
    subprocess::appendList(input, {});
    subprocess::endLists(input);
    EXPECT_EQ(input, std::string("4\0/a b\0\0new\nline\0caf\xe9\0" "0\0" "end\0", 28));
}
