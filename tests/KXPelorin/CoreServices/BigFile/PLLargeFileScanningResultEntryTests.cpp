/*
 * Tests the result entry on its own: the choice of one date among access, modification and
 * creation, the defaults of a new entry, and the dictionary coding, which keeps the scanned values
 * and the scan record but not the check and failure state. Decoding must also accept dictionaries
 * that lack the record key or hold a record that does not parse.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"

using platform::Date;
using Entry = PLLargeFileScanningResultEntry;

TEST(PLLargeFileScanningResultEntry, FixedDateIsAccessThenModificationThenCreation) {
    struct Case {
        std::optional<Date> created, modified, accessed;
        std::optional<Date> expected;
    };
    const Date c{100}, m{200}, a{300};
    // Access wins over modification and modification over creation; with none set the result has
    // no value.
    const std::vector<Case> cases = {
        {c, m, a, a},
        {c, m, std::nullopt, m},
        {c, std::nullopt, std::nullopt, c},
        {std::nullopt, std::nullopt, a, a},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Entry entry;
        entry.setFileCreationDate(cases[i].created);
        entry.setFileModificationDate(cases[i].modified);
        entry.setFileAccessDate(cases[i].accessed);
        EXPECT_EQ(entry.getFixedFileDate(), cases[i].expected) << "case " << i;
    }
}

TEST(PLLargeFileScanningResultEntry, NewEntryIsEmptyUncheckedAndWithoutFailure) {
    Entry entry;
    EXPECT_EQ(entry.fileName(), "");
    EXPECT_EQ(entry.fileSize(), 0u);
    EXPECT_EQ(entry.fileType(), 0u);
    EXPECT_FALSE(entry.isChecked());
    EXPECT_FALSE(entry.isFailed());
    EXPECT_FALSE(entry.isFailedChecked());
    EXPECT_FALSE(entry.failDesc().has_value());
    EXPECT_FALSE(entry.scanRecord().has_value());
}

TEST(PLLargeFileScanningResultEntry, CodingKeepsTheScannedValuesAndRecordAndDropsFlagsAndFailure) {
    Entry entry;
    entry.setFileName("film.mkv");
    entry.setFilePath("/data/film.mkv");
    entry.setFileSize(4'000'000'000ull);
    entry.setFileCreationDate(Date{1.5});
    entry.setFileModificationDate(Date{2.25});
    entry.setFileType(8);
    entry.setIsChecked(true);
    entry.setIsFailed(true);
    entry.setIsFailedChecked(true);
    entry.setFailDesc("denied");
    platform::removal::Record record;
    record.root = {"/home/u/Videos", "/data/videos"};
    // The identity is built from plain numbers rather than a stat call, so the coding is checked
    // for exactly the values given.
    record.identity = {S_IFREG, 3, 4, 4'000'000'000ull, 5, 6};
    entry.setScanRecord(record);

    const platform::Dict archive = entry.encode();
    EXPECT_EQ(archive.at("KBigFileSave_fileName"), platform::Value("film.mkv"));
    // Sizes and types are stored as signed 64-bit values; 4,000,000,000 checks a size beyond the
    // 32-bit signed range.
    EXPECT_EQ(archive.at("KBigFileSave_fileSize"), platform::Value(std::int64_t{4'000'000'000}));
    EXPECT_EQ(archive.at("KBigFileSave_fileType"), platform::Value(std::int64_t{8}));
    EXPECT_EQ(archive.count("KBigFileSave_fileAccessDate"), 0u);  // nil is not written

    // The flags and failure description come back as on a fresh entry, while the record compares
    // equal to the one set.
    const auto decoded = Entry::decode(archive);
    EXPECT_EQ(decoded->fileName(), "film.mkv");
    EXPECT_EQ(decoded->filePath(), "/data/film.mkv");
    EXPECT_EQ(decoded->fileSize(), 4'000'000'000ull);
    EXPECT_EQ(decoded->fileCreationDate(), Date{1.5});
    EXPECT_EQ(decoded->fileModificationDate(), Date{2.25});
    EXPECT_FALSE(decoded->fileAccessDate().has_value());
    EXPECT_EQ(decoded->fileType(), 8u);
    EXPECT_FALSE(decoded->isChecked());
    EXPECT_FALSE(decoded->isFailed());
    EXPECT_FALSE(decoded->isFailedChecked());
    EXPECT_FALSE(decoded->failDesc().has_value());
    EXPECT_EQ(decoded->scanRecord(), record);
}

TEST(PLLargeFileScanningResultEntry, ResultsSavedBeforeRecordsWereKeptStillRead) {
    // The seven keys alone, as older versions saved them.
    const platform::Dict older{{"KBigFileSave_fileName", platform::Value("film.mkv")},
                               {"KBigFileSave_filePath", platform::Value("/data/film.mkv")},
                               {"KBigFileSave_fileSize", platform::Value(std::int64_t{70'000'000})},
                               {"KBigFileSave_fileModificationDate", platform::Value(Date{2.25})},
                               {"KBigFileSave_fileType", platform::Value(std::int64_t{8})}};
    // A dictionary without the record key decodes with no record rather than failing.
    const auto decoded = Entry::decode(older);
    EXPECT_EQ(decoded->fileName(), "film.mkv");
    EXPECT_EQ(decoded->filePath(), "/data/film.mkv");
    EXPECT_EQ(decoded->fileSize(), 70'000'000u);
    EXPECT_EQ(decoded->fileModificationDate(), Date{2.25});
    EXPECT_EQ(decoded->fileType(), 8u);
    EXPECT_FALSE(decoded->scanRecord().has_value());
    // A record that does not read is no record at all.
    platform::Dict damaged = older;
    // A record value that does not parse leaves the entry without a record while the rest still
    // decodes.
    damaged["KBigFileSave_scanRecord"] = platform::Value("32768 1 2");
    EXPECT_FALSE(Entry::decode(damaged)->scanRecord().has_value());
}
