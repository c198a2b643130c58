/*
 * Checks that a progress object runs its registered callbacks in registration order on each
 * setProgress call, and that every callback reads the new value, the value before it and the text
 * passed with it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicatedFileScanningProgress.h"

using testing::ElementsAre;

TEST(PLDuplicatedFileScanningProgress, CallbacksRunInOrderAndSeeTheStoredValues) {
    PLDuplicatedFileScanningProgress progress;
    std::vector<std::string> heard;
    progress.registerCallback([&heard](PLDuplicatedFileScanningProgress& p) {
        heard.push_back("first " + std::to_string(static_cast<int>(p.oldProgress())) + "->" +
                        std::to_string(static_cast<int>(p.progress())) + " " + p.progressText());
    });
    // registerCallback returns the whole list after adding, so its size already counts both
    // callbacks.
    const auto all = progress.registerCallback([&heard](PLDuplicatedFileScanningProgress&) { heard.push_back("second"); });
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(progress.callbacks().size(), 2u);

    progress.setProgress(10, "counting");
    // With no text given, the stored text becomes empty, as the trailing space in "first 10->30 "
    // shows. The old value moves to 10.
    progress.setProgress(30);
    EXPECT_THAT(heard, ElementsAre("first 0->10 counting", "second", "first 10->30 ", "second"));
    EXPECT_EQ(progress.progressText(), "");
    EXPECT_EQ(progress.oldProgress(), 10);
}
