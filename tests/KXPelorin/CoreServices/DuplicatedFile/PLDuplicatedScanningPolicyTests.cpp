/*
 * Checks the defaults of a scanning policy and the text that description() builds from it. A fresh
 * policy has every rule switched off, a long-extension threshold of 6, no excluded folders and a
 * predicate that accepts any path. The description writes one line per rule, under a directory
 * heading and then a file heading.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicatedScanningPolicy.h"

TEST(PLDuplicatedScanningPolicy, DefaultsScanEverything) {
    PLDuplicatedScanningPolicy policy;
    EXPECT_FALSE(policy.ignoreHiddenDirectories || policy.ignoreUndeletableDirectories ||
                 policy.useExcludedDirectories || policy.useExcludedDirectoryTypes || policy.ignoreHiddenFiles ||
                 policy.ignoreUndeletableFiles || policy.ignoreFilesWithoutExtension ||
                 policy.ignoreFilesWithLongExtension || policy.useExcludedFileTypes || policy.usePredicate);
    EXPECT_EQ(policy.longExtensionThreshold, 6);
    EXPECT_TRUE(policy.excludedDirectories().empty());
    // A callable predicate exists by default and accepts every path, even though usePredicate is
    // off.
    ASSERT_TRUE(policy.predicate());
    EXPECT_TRUE(policy.predicate()(std::filesystem::path("/any")));
}

TEST(PLDuplicatedScanningPolicy, DescriptionListsEveryRule) {
    PLDuplicatedScanningPolicy policy;
    EXPECT_EQ(policy.description(),
              "\n[Directory Policies]\n"
              "Ignore Hidden Directories: NO\n"
              "Ignore Undeletable Directories: NO\n"
              "Excluded Directories: N/A\n"
              "Excluded Directory Types: N/A\n"
              "[File Policies]\n"
              "Ignore Hidden Files: NO\n"
              "Ignore Undeletable Files: NO\n"
              "Ignore Files Without Extension: NO\n"
              "Ignore Files With Long Extension: NO\n"
              "Excluded File Types: N/A\n"
              "Predicate: NO\n");

    policy.ignoreHiddenFiles = true;
    policy.ignoreFilesWithLongExtension = true;
    policy.longExtensionThreshold = 4;
    policy.useExcludedFileTypes = true;
    policy.setExcludedFileTypes({".tar", ".iso"});
    policy.usePredicate = true;
    const auto text = policy.description();
    EXPECT_NE(text.find("Ignore Hidden Files: YES\n"), std::string::npos);
    // With this rule on, the line shows the threshold as ">4" instead of YES.
    EXPECT_NE(text.find("Ignore Files With Long Extension: >4\n"), std::string::npos);
    // The excluded types come out sorted, one per indented line: .iso comes before .tar even
    // though they were given the other way round.
    EXPECT_NE(text.find("Excluded File Types: {(\n    .iso,\n    .tar\n)}\n"), std::string::npos);
    EXPECT_NE(text.find("Predicate: YES\n"), std::string::npos);
}
