/*
 * Tests for PLTrieNode::findCommonPrefixes, which takes a list of paths and keeps only those not
 * lying under another listed path, in any order. Coverage is by whole path component, not by text,
 * so "/a/bc" is not under "/a/b". A parameterized table covers listing order, duplicates, the
 * root, the empty string, trailing slashes and non-ASCII names. Two further tests check that the
 * input list is left untouched and that very deep paths work.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KXPelorin/CoreServices/DuplicatedFile/PLTrieNode.h"

using testing::UnorderedElementsAreArray;

namespace {

// name both labels failures and becomes the generated test name, so it must stay a valid test
// identifier and be unique.
struct TrieCase {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> expected;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const TrieCase& c, std::ostream* os) { *os << c.name; }

class PLTrieNodeCases : public testing::TestWithParam<TrieCase> {};

}  // namespace

TEST_P(PLTrieNodeCases, KeepsOnlyTheOutermostPaths) {
    const auto& c = GetParam();
    EXPECT_THAT(PLTrieNode::findCommonPrefixes(c.words), UnorderedElementsAreArray(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    PLTrieNode, PLTrieNodeCases,
    testing::Values(TrieCase{"nested", {"/a/b", "/a/b/c", "/a/b/c/d"}, {"/a/b"}},
                    TrieCase{"nestedListedInnerFirst", {"/a/b/c/d", "/a/b/c", "/a/b"}, {"/a/b"}},
                    TrieCase{"sharedTextPrefixOnly", {"/a/b", "/a/bc"}, {"/a/b", "/a/bc"}},
                    TrieCase{"siblings", {"/a/b/c", "/a/b/d"}, {"/a/b/c", "/a/b/d"}},
                    TrieCase{"repeatedPath", {"/a/b", "/a/b"}, {"/a/b"}},
                    TrieCase{"unrelatedAndNested", {"/x", "/a/b", "/a/b/c"}, {"/x", "/a/b"}},
                    TrieCase{"empty", {}, {}},
                    TrieCase{"rootDoesNotCover", {"/", "/a"}, {"/", "/a"}},
                    TrieCase{"emptyTextCoversAbsolutePaths", {"", "/a", "/b/c"}, {""}},
                    TrieCase{"trailingSlashDoesNotCover", {"/a/b/", "/a/b/c"}, {"/a/b/", "/a/b/c"}},
                    TrieCase{"nonAsciiNames", {"/données/é", "/données/é/ü", "/données/éa"},
                             {"/données/é", "/données/éa"}}),
    [](const testing::TestParamInfo<TrieCase>& info) { return std::string(info.param.name); });

TEST(PLTrieNode, LeavesTheInputUnchangedAndGivesTheSameAnswerTwice) {
    // Unsorted, repeated and nested: sorting, merging or pruning the list in place would show.
    const std::vector<std::string> words{"/b/c", "/a/b", "/b", "/a/b", "/a/b/c", "/a/bc"};
    // Passes a copy so it can be compared with the untouched original after each call.
    auto list = words;
    const auto first = PLTrieNode::findCommonPrefixes(list);
    EXPECT_EQ(list, words);
    // "/b" covers "/b/c", the two "/a/b" merge and cover "/a/b/c", and "/a/bc" stands alone.
    EXPECT_THAT(first, UnorderedElementsAreArray({"/a/b", "/a/bc", "/b"}));
    EXPECT_THAT(PLTrieNode::findCommonPrefixes(list), UnorderedElementsAreArray(first));
    EXPECT_EQ(list, words);
}

TEST(PLTrieNode, HandlesVeryDeepPaths) {
    std::string deep;
    // Builds 2000 "/d" components. "/d/d" is their first two, so it covers both deep paths.
    for (int i = 0; i < 2000; ++i) deep += "/d";
    EXPECT_THAT(PLTrieNode::findCommonPrefixes({deep + "/x", "/d/d", deep}), UnorderedElementsAreArray({"/d/d"}));
}
