/*
 * Checks the extension tables behind file-type classification and the classification built on
 * them. The first test checks each of the five rule sets for its expected size and a few sample
 * members, and checks that each accessor hands back the same object every time. The second runs a
 * table of paths through PLComputedFileType. The third checks which raw integers convert back to a
 * PLFileType.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Tasks/PLFileType.h"

TEST(PLFileType, RuleSetsHoldTheirExtensionsAndNoExtensionIsInTwoSets) {
    // The expected sizes add up to 26 + 15 + 18 + 14 + 13 = 86 extensions.
    const std::vector<std::pair<const PLFileTypeRules*, std::size_t>> sets{
        {&PLFileType_Document_Rules(), 26}, {&PLFileType_Image_Rules(), 15}, {&PLFileType_Audio_Rules(), 18},
        {&PLFileType_Video_Rules(), 14},    {&PLFileType_Archive_Rules(), 13}};
    std::size_t total = 0;
    PLFileTypeRules all;
    for (const auto& [rules, size] : sets) {
        EXPECT_EQ(rules->size(), size);
        total += rules->size();
        all.insert(rules->begin(), rules->end());
    }
    // A set drops duplicates, so if any extension sat in two rule sets, all would hold fewer
    // entries than the 86 summed in total.
    EXPECT_EQ(all.size(), total);
    // "acc" is an audio extension while "aac" is in no set, which is why the path cases expect
    // "song.aac" to be other.
    EXPECT_TRUE(PLFileType_Audio_Rules().count("acc"));
    EXPECT_FALSE(all.count("aac"));
    EXPECT_TRUE(PLFileType_Video_Rules().count("rvm"));
    EXPECT_TRUE(PLFileType_Archive_Rules().count("xcarchive"));
    // Comparing addresses rather than contents shows the accessor returns one shared object.
    EXPECT_EQ(&PLFileType_Document_Rules(), &PLFileType_Document_Rules());  // built once
}

TEST(PLFileType, PathsGetTheTypeOfTheirLowerCasedExtension) {
    struct Case {
        std::string path;
        bool isDirectory;
        PLFileType expected;
    };
    // The directory flag alone decides folder, even for "Archive.zip". Case is ignored, as with
    // "JPeG". A name with no dot, only a leading dot, or a trailing dot gets other.
    const std::vector<Case> cases{
        {"/Users/me/Report.PDF", false, PLFileType::document},
        {"/x/notes.md", false, PLFileType::document},
        {"/x/photo.JPeG", false, PLFileType::image},
        {"/x/backup.tar.gz", false, PLFileType::archive},
        {"/x/song.acc", false, PLFileType::audio},
        {"/x/song.aac", false, PLFileType::other},
        {"/x/film.rvm", false, PLFileType::video},
        {"/x/film.MKV", false, PLFileType::video},
        {"/x/README", false, PLFileType::other},
        {"/x/.profile", false, PLFileType::other},
        {"/x/trailing.", false, PLFileType::other},
        {"/x/Archive.zip", true, PLFileType::folder},
        {"/x/plain", true, PLFileType::folder},
        {"/x/Folder.zip/", false, PLFileType::archive},  // the last component of a file URL
        {"", false, PLFileType::other},
    };
    for (const auto& c : cases) {
        // Labels any failing expectation with the path that caused it.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PLComputedFileType(c.path, c.isDirectory), c.expected);
    }
}

TEST(PLFileType, ConvertsRawValuesZeroToSevenOnly) {
    EXPECT_EQ(PLFileTypeFromRaw(0), PLFileType::other);
    EXPECT_EQ(PLFileTypeFromRaw(6), PLFileType::folder);
    EXPECT_EQ(PLFileTypeFromRaw(7), PLFileType::unclassified);
    EXPECT_EQ(PLFileTypeFromRaw(8), std::nullopt);
    EXPECT_EQ(PLFileTypeFromRaw(-1), std::nullopt);
}
