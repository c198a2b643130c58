/*
 * Checks the filter bucket model: a new bucket is blank, and clearData empties only the bucket it
 * is called on. Buckets hold shared pointers, so one entry can sit in two buckets; clearing one
 * must neither remove it from the other nor reset its checked flag.
 */
#include <gtest/gtest.h>

#include "KXPelorin/CoreServices/BigFile/PLBigFileFilterModel.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "BigFileFixtures.h"

using bigfiletest::entry;

TEST(PLBigFileFilterModel, NewBucketIsEmpty) {
    PLBigFileFilterModel bucket;
    EXPECT_EQ(bucket.title(), "");
    EXPECT_EQ(bucket.icon(), "");
    EXPECT_EQ(bucket.size(), 0u);
    EXPECT_TRUE(bucket.items().empty());
    EXPECT_TRUE(bucket.buckets().empty());
}

TEST(PLBigFileFilterModel, ClearDataKeepsIconAndTitleAndLeavesTheSharedEntriesAlone) {
    auto shared = entry("a.iso", 60'000'000);
    shared->setIsChecked(true);
    PLBigFileFilterModel video("Video", "icon_bigfile_filter_video");
    PLBigFileFilterModel all("All Files", "icon_bigfile_filter_total");
    video.addItem(shared);
    video.addItem(entry("b.iso", 70'000'000));
    all.addItem(shared);
    // The size is the sum of the items' sizes, 60,000,000 plus 70,000,000.
    EXPECT_EQ(video.size(), 130'000'000u);

    video.clearData();
    EXPECT_EQ(video.title(), "Video");
    EXPECT_EQ(video.icon(), "icon_bigfile_filter_video");
    EXPECT_EQ(video.size(), 0u);
    EXPECT_TRUE(video.items().empty());
    ASSERT_EQ(all.items().size(), 1u);
    EXPECT_EQ(all.items()[0], shared);
    EXPECT_TRUE(shared->isChecked());
}
