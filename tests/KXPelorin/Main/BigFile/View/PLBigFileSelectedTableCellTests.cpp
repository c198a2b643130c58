/*
 * Checks the selected-file table cell in three ways. First, where `partsFor` places each part of a
 * 600 by 68 row, for a plain selected cell and for a failed-delete retry cell. Second, the
 * creation-date text, which follows the locale, against the detail list's date, which does not.
 * Third, that `toggleSelect` flips the failed tick and posts a single notification.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileSelectedTableCell.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailCollectionViewItem.h"
#include "Platform/NotificationCenter.h"

namespace {

using Type = PLBigFileSelectedTableCell::CellType;

// The name is long, so the title rect has to be clipped to its column. The `failed` flag controls
// whether the entry can show the retry cell's status and manual parts.
std::shared_ptr<PLLargeFileScanningResultEntry> entry(bool failed) {
    auto e = std::make_shared<PLLargeFileScanningResultEntry>();
    e->setFileName("a rather long file name.mkv");
    e->setFilePath("/data/a rather long file name.mkv");
    e->setFileSize(1'500'000'000);
    e->setIsFailed(failed);
    return e;
}

// Noon UTC falls on March 5 in every time zone within twelve hours of UTC, so the formatted day
// does not shift with the machine's zone.
constexpr double kMarch5th2024Noon = 1'709'640'000;  // 2024-03-05 12:00 UTC

}  // namespace

// A plain Selected cell has no checkbox, status or manual button, and its title starts at 60. A
// retry cell puts a 16 by 16 checkbox at x 16 and moves the title 32 points right, to 92.
TEST(PLBigFileSelectedTableCell, PartsByTypeAndFailure) {
    const QRect row(0, 0, 600, 68);
    const auto failedEntry = entry(true);
    const auto plain = PLBigFileSelectedTableCell(Type::Selected).partsFor(row, *entry(false));
    EXPECT_TRUE(plain.checkbox.isEmpty());
    EXPECT_TRUE(plain.status.isEmpty());
    EXPECT_TRUE(plain.manual.isEmpty());
    EXPECT_FALSE(plain.finder.isEmpty());
    EXPECT_EQ(plain.title.left(), 60);
    EXPECT_EQ(plain.title.right() + 1, 338);
    // The size column ends 24 points short of the row's right edge, at x 576. The finder button
    // sits directly to its left.
    EXPECT_EQ(plain.size.right() + 1, 600 - 24);
    EXPECT_EQ(plain.finder.right() + 1, plain.size.left());

    const auto retry = PLBigFileSelectedTableCell(Type::FailedTryDelete).partsFor(row, *failedEntry);
    EXPECT_EQ(retry.checkbox.left(), 16);
    EXPECT_EQ(retry.checkbox.size(), QSize(16, 16));
    EXPECT_EQ(retry.title.left(), 92);
    EXPECT_EQ(retry.status.right() + 1, 600 - 24);
    EXPECT_EQ(retry.status.size(), QSize(20, 20));
    // The status icon is 20 wide and ends at 576, so it starts at 556. The size then ends 12
    // earlier, at 544.
    EXPECT_EQ(retry.size.right() + 1, retry.status.left() - 12);
    // The manual button ends 96 before the status icon, at 460. Being 116 wide, it starts at 344.
    EXPECT_EQ(retry.manual.right() + 1, retry.status.left() - 96);
    EXPECT_EQ(retry.manual.size(), QSize(116, 32));
    EXPECT_TRUE(retry.finder.isEmpty());
    EXPECT_EQ(retry.background.height(), 60);
}

// LANG is changed between calls and each result follows it, so `dateText` reads the locale each
// time it runs. The detail list's `dateText` gives ISO year-month-day whatever the locale.
TEST(PLBigFileSelectedTableCell, TheDateFollowsTheLocalesPatternWhileTheFileListKeepsTheFixedOne) {
    auto e = entry(false);
    e->setFileCreationDate(platform::Date{kMarch5th2024Noon});
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(PLBigFileSelectedTableCell::dateText(*e).toStdString(), "05.03.2024");
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(PLBigFileSelectedTableCell::dateText(*e).toStdString(), "03/05/2024");
    e->setFileModificationDate(platform::Date{kMarch5th2024Noon});
    EXPECT_EQ(PLBigFileDetailCollectionViewItem::dateText(*e).toStdString(), "2024-03-05");
    // An entry with no creation date yields empty text, not a placeholder date.
    EXPECT_TRUE(PLBigFileSelectedTableCell::dateText(*entry(false)).isEmpty());
}

// Unticking a failed entry clears `isFailedChecked` and posts `kFailedSelectedStatusChanged`
// exactly once, with the entry itself as the notification's object.
TEST(PLBigFileSelectedTableCell, TogglingTheTickPostsItsEntryOnce) {
    auto e = entry(true);
    e->setIsFailedChecked(true);
    int posted = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ObserverToken token(center, center.addObserver(PLBigFileSelectedTableCell::kFailedSelectedStatusChanged,
                                                             [&](const platform::Notification& n) {
                                                                 EXPECT_EQ(n.object, e.get());
                                                                 ++posted;
                                                             }));
    PLBigFileSelectedTableCell::toggleSelect(e, false);
    EXPECT_FALSE(e->isFailedChecked());
    EXPECT_EQ(posted, 1);
}
