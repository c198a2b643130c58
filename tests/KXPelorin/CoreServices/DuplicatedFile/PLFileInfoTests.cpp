/*
 * Exercises the per-file record of the duplicate scan: reading attributes, a SHA-512 of the first
 * MiB kept as a state that confirmation can resume, a 4 KiB head hash, and an identity text that
 * agrees for equal size and first MiB. prepared() runs the four preparation calls in the order the
 * scan uses. Whole-content confirmation is checked both on a single record and in batches. In a
 * batch, a file with no agreeing partner is left without a digest but also without a failure mark.
 * bytesReadByProcess reads rchar from /proc/self/io to measure how much a call really read.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DuplicateFixtures.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLFileInfo.h"
#include "Platform/Digest.h"
#include "Platform/UniqueFd.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Each call returns a new tree on the same "files" folder of the test environment.
kxptest::FixtureTree tree() { return kxptest::FixtureTree(kxptest::TestEnvironment::current().root() / "files"); }

// Prepared as the scan prepares a record.
std::shared_ptr<PLFileInfo> prepared(const fs::path& path) {
    auto record = std::make_shared<PLFileInfo>(path);
    // The order matters: attributes give the size and inode that later reads check, getFileHash
    // digests the first MiB, and calculateFileObjHash builds the identity text from that result.
    record->getFileAttribute();
    record->getFileParentPath();
    record->getFileHash();
    record->calculateFileObjHash();
    return record;
}

// kBig is 5,000,000 bytes, well past the first MiB of 1,048,576 bytes.
constexpr std::uintmax_t kBig = 5'000'000;
constexpr std::uintmax_t kMiB = 1'048'576;

// Bytes this process has read so far.
std::uint64_t bytesReadByProcess() {
    // rchar counts bytes handed to this process by read calls, page-cache hits included. It stays
    // 0 if the line is missing.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

std::shared_ptr<PLFileInfo> withHead(const fs::path& path) {
    auto record = std::make_shared<PLFileInfo>(path);
    EXPECT_TRUE(record->readHead());
    EXPECT_TRUE(record->headRead);
    return record;
}

bool sameHead(const PLFileInfo& a, const PLFileInfo& b) {
    // Two heads agree only when both elements of their head hash match.
    return a.headHash[0] == b.headHash[0] && a.headHash[1] == b.headHash[1];
}

}  // namespace

TEST(PLFileInfo, NewRecordIsUnprepared) {
    PLFileInfo record("/a/b/c.txt");
    EXPECT_EQ(record.size, 0u);
    EXPECT_FALSE(record.isSymbolicLink);
    EXPECT_TRUE(record._fileHash.empty());
    EXPECT_FALSE(record._parent.has_value());
    EXPECT_FALSE(record._hash.has_value());
    EXPECT_EQ(record.fileAttributes, nullptr);
    EXPECT_TRUE(record.contentDigest.empty());
}

TEST(PLFileInfo, MissingFileHasNoAttributesAndSizeZero) {
    PLFileInfo record(tree().path("gone"));
    // The size is set to 77 first to show that a failed stat resets it to 0 instead of keeping a
    // stale value.
    record.size = 77;
    record.getFileAttribute();
    EXPECT_EQ(record.fileAttributes, nullptr);
    EXPECT_EQ(record.size, 0u);
    EXPECT_TRUE(record.readFailed);
}

TEST(PLFileInfo, SymbolicLinkIsDescribedItselfWithItsTarget) {
    auto t = tree();
    t.file("target.txt", std::string(5000, 'x')).symlink("link", "target.txt");
    PLFileInfo record(t.path("link"));
    record.getFileAttribute();
    EXPECT_TRUE(record.isSymbolicLink);
    // The link itself is described: its size is the 10-byte length of the target text, not the
    // 5,000 bytes of the file it points to.
    EXPECT_EQ(record.size, std::string("target.txt").size());
    EXPECT_EQ(record.linkTarget, "target.txt");
    EXPECT_EQ(record.type, fs::file_type::symlink);
}

TEST(PLFileInfo, FirstMiBDigestIsOnlyTheFastFirstTest) {
    auto t = tree();
    // Both files are 5,000,000 bytes and match in the first MiB. They differ only at 3,000,000,
    // beyond it.
    kxptest::pokedFile(t, "a", kBig, {{10, 'a'}, {3'000'000, 'x'}});
    kxptest::pokedFile(t, "b", kBig, {{10, 'a'}, {3'000'000, 'y'}});
    auto a = prepared(t.path("a"));
    auto b = prepared(t.path("b"));
    // Equal first MiB and size: equal texts, as the first test must give.
    EXPECT_EQ(a->_fileHash, b->_fileHash);
    EXPECT_EQ(a->hash(), b->hash());
    // The whole content tells them apart.
    ASSERT_TRUE(a->confirmContentDigest());
    ASSERT_TRUE(b->confirmContentDigest());
    EXPECT_NE(a->contentDigest, b->contentDigest);
    // The confirmed digest is the raw SHA-512 of the whole file, the same value Digest::ofFile
    // gives.
    EXPECT_EQ(a->contentDigest, *platform::Digest::ofFile(platform::DigestAlgorithm::sha512, t.path("a")));
}

TEST(PLFileInfo, SmallFilesAreHashedWhole) {
    auto t = tree();
    t.file("ten", "0123456789").file("empty", "");
    auto ten = prepared(t.path("ten"));
    auto empty = prepared(t.path("empty"));
    EXPECT_EQ(ten->prefixDigest, platform::Digest::of(platform::DigestAlgorithm::sha512, "0123456789"));
    EXPECT_EQ(empty->prefixDigest, platform::Digest::of(platform::DigestAlgorithm::sha512, ""));
    ASSERT_TRUE(ten->confirmContentDigest());
    // Under one MiB the prefix already covers the whole content, so confirmation yields the same
    // digest.
    EXPECT_EQ(ten->contentDigest, ten->prefixDigest);
    // A 1 MiB limit gives the same text as _fileHash. A 10-byte limit on a 10-byte file gives
    // digestText of the whole content.
    EXPECT_EQ(PLFileInfo::sha512HashOfFile(t.path("ten"), 1'048'576).value(), ten->_fileHash);
    EXPECT_EQ(PLFileInfo::sha512HashOfFile(t.path("ten"), 10).value(),
              PLFileInfo::digestText(platform::Digest::of(platform::DigestAlgorithm::sha512, "0123456789")));
}

TEST(PLFileInfo, FilesDifferingInTheFirstMiBHaveDifferentIdentities) {
    auto t = tree();
    kxptest::pokedFile(t, "a", kBig, {{100, 'a'}});
    kxptest::pokedFile(t, "b", kBig, {{100, 'b'}});
    EXPECT_NE(prepared(t.path("a"))->hash(), prepared(t.path("b"))->hash());
}

TEST(PLFileInfo, EqualityNeedsASizeAndEqualIdentities) {
    auto t = tree();
    t.file("a", "same").file("b", "same").file("c", "diff").file("empty", "");
    auto a = prepared(t.path("a"));
    auto b = prepared(t.path("b"));
    auto c = prepared(t.path("c"));
    auto empty = prepared(t.path("empty"));
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(*a == *c);
    // An empty record is unequal even to itself, so empty files never pair.
    EXPECT_FALSE(*empty == *empty);
    // Ordering follows the identity text.
    EXPECT_EQ(*a < *c, a->hash() < c->hash());
}

TEST(PLFileInfo, IdentityTextIsCachedUntilRecalculated) {
    auto t = tree();
    t.file("a", "content");
    auto a = prepared(t.path("a"));
    const std::string first = a->hash();
    // Changing _fileHash alone leaves hash() as it was until calculateFileObjHash rebuilds it.
    a->_fileHash = "something else";
    EXPECT_EQ(a->hash(), first);
    a->calculateFileObjHash();
    EXPECT_NE(a->hash(), first);
}

TEST(PLFileInfo, ParentIsTheHoldingFolder) {
    PLFileInfo record("/a/b/c.txt");
    // The parent keeps its trailing separator and is cached in _parent.
    EXPECT_EQ(record.parent(), fs::path("/a/b/"));
    EXPECT_EQ(record._parent, fs::path("/a/b/"));
}

TEST(PLFileInfo, FifoIsNeverOpenedForHashing) {
    auto t = tree();
    ASSERT_EQ(::mkfifo(t.path("pipe").c_str(), 0600), 0);
    // Would block forever if the scan opened it the ordinary way.
    EXPECT_FALSE(PLFileInfo::sha512HashOfFile(t.path("pipe"), 1'048'576).ok());
}

TEST(PLFileInfo, UnreadableContentLeavesAnEmptyTextAndAFailure) {
    if (!kxptest::TestEnvironment::rootOwnedFixture())
        GTEST_SKIP() << "needs an unprivileged run (root reads every file); scripts/test.sh runs it as uid 65534";
    auto t = tree();
    t.file("secret", "hidden content", fs::perms::none);
    // The size still comes from stat, which needs no read permission. Only the content reads fail.
    auto record = prepared(t.path("secret"));
    EXPECT_EQ(record->size, std::string("hidden content").size());
    EXPECT_TRUE(record->_fileHash.empty());
    EXPECT_TRUE(record->readFailed);
    EXPECT_FALSE(record->confirmContentDigest());
    auto result = PLFileInfo::sha512HashOfFile(t.path("secret"), 1'048'576);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isPermissionDenied());
}

TEST(PLFileInfo, HeadHashSeesOnlyTheFirstFourKiB) {
    auto t = tree();
    // In a 20,000-byte file, a poke at offset 4,096 lies just past the head, while pokes at 4,095
    // and 0 are inside it. So a and b share a head even though their contents differ.
    kxptest::pokedFile(t, "a", 20'000, {{4'096, 'a'}});
    kxptest::pokedFile(t, "b", 20'000, {{4'096, 'b'}});
    kxptest::pokedFile(t, "c", 20'000, {{4'095, 'c'}});
    kxptest::pokedFile(t, "d", 20'000, {{0, 'd'}});
    auto a = withHead(t.path("a"));
    // Differences after the head are left to the digests.
    EXPECT_TRUE(sameHead(*a, *withHead(t.path("b"))));
    EXPECT_FALSE(sameHead(*a, *withHead(t.path("c"))));
    EXPECT_FALSE(sameHead(*a, *withHead(t.path("d"))));
}

TEST(PLFileInfo, HeadHashOfAShortFileCoversAllOfIt) {
    auto t = tree();
    // For a file shorter than 4 KiB, all of it is hashed: a single changed last byte separates one
    // from two.
    t.file("one", "abc").file("two", "abd").file("three", "abc");
    EXPECT_FALSE(sameHead(*withHead(t.path("one")), *withHead(t.path("two"))));
    EXPECT_TRUE(sameHead(*withHead(t.path("one")), *withHead(t.path("three"))));
}

TEST(PLFileInfo, HeadOfAMissingFileOrAFifoIsAFailure) {
    auto t = tree();
    ASSERT_EQ(::mkfifo(t.path("pipe").c_str(), 0600), 0);
    // The FIFO would block forever if it were opened the ordinary way.
    for (const char* name : {"gone", "pipe"}) {
        PLFileInfo record(t.path(name));
        EXPECT_FALSE(record.readHead()) << name;
        EXPECT_FALSE(record.headRead) << name;
        EXPECT_TRUE(record.readFailed) << name;
    }
}

TEST(PLFileInfo, HeadReadThroughTheFolderHandleMatchesTheFullPath) {
    auto t = tree();
    kxptest::pokedFile(t, "sub/a", 9'000, {{100, 'a'}});
    // O_PATH opens the folder only as a handle. readHead opens "a" relative to it and must give
    // the same head as the full-path read.
    platform::UniqueFd folder(::open(t.path("sub").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.ok());
    PLFileInfo viaFolder(t.path("sub/a"));
    ASSERT_TRUE(viaFolder.readHead(folder.get()));
    EXPECT_TRUE(sameHead(viaFolder, *withHead(t.path("sub/a"))));
}

TEST(PLFileInfo, WholeContentDigestIsRightAroundTheFirstMiB) {
    auto t = tree();
    // The sizes are one below, at, one above and well past 1 MiB. Bytes are poked at the first and
    // last offsets so both edges affect the digests.
    const std::vector<std::uintmax_t> sizes{kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 12'345};
    for (std::uintmax_t size : sizes) {
        const std::string name = "f" + std::to_string(size);
        kxptest::pokedFile(t, name, size, {{0, 'h'}, {size - 1, 't'}});
        // The first MiB alone, then confirmed from the kept state.
        auto record = std::make_shared<PLFileInfo>(t.path(name));
        record->getFileAttribute();
        record->getFileHash();
        // getFileHash alone leaves contentDigest empty; only confirmation fills it.
        EXPECT_TRUE(record->contentDigest.empty()) << size;
        ASSERT_TRUE(record->confirmContentDigest()) << size;
        EXPECT_EQ(record->contentDigest, *platform::Digest::ofFile(platform::DigestAlgorithm::sha512, t.path(name)))
            << size;
        // prefixDigest covers at most the first MiB, which for kMiB - 1 is the whole file.
        EXPECT_EQ(record->prefixDigest,
                  *platform::Digest::ofFile(platform::DigestAlgorithm::sha512, t.path(name), kMiB))
            << size;
    }
}

TEST(PLFileInfo, ConfirmationReadsOnlyWhatFollowsTheFirstMiB) {
    auto t = tree();
    kxptest::pokedFile(t, "big", 8 * kMiB, {{7 * kMiB, 'x'}});
    auto record = prepared(t.path("big"));
    const auto before = bytesReadByProcess();
    ASSERT_TRUE(record->confirmContentDigest());
    // For the 8 MiB file only the last 7 MiB may be read, with less than half a MiB of slack, so
    // the first MiB is not read again.
    const auto read = bytesReadByProcess() - before;
    EXPECT_GE(read, 7 * kMiB);
    EXPECT_LT(read, 7 * kMiB + kMiB / 2);
    EXPECT_EQ(record->contentDigest, *platform::Digest::ofFile(platform::DigestAlgorithm::sha512, t.path("big")));
}

TEST(PLFileInfo, ReleasedRecordStillConfirmsFromTheStart) {
    auto t = tree();
    kxptest::pokedFile(t, "big", 3 * kMiB, {{2 * kMiB, 'x'}});
    auto record = prepared(t.path("big"));
    // Dropping the kept state makes confirmation read from offset 0, and the whole-file digest is
    // still correct.
    record->releaseContinuation();
    ASSERT_TRUE(record->confirmContentDigest());
    EXPECT_EQ(record->contentDigest, *platform::Digest::ofFile(platform::DigestAlgorithm::sha512, t.path("big")));
}

TEST(PLFileInfo, LargeFilesAreConfirmedTogetherIntoTheSetsThatAgreeToTheEnd) {
    auto t = tree();
    // One size, one first MiB; two contents after it, and one file apart from all others.
    for (const char* name : {"a1", "a2"}) kxptest::pokedFile(t, name, 3 * kMiB, {{2 * kMiB, 'a'}});
    for (const char* name : {"b1", "b2"}) kxptest::pokedFile(t, name, 3 * kMiB, {{2 * kMiB, 'b'}});
    kxptest::pokedFile(t, "c", 3 * kMiB, {{kMiB + 10, 'c'}});
    std::vector<std::shared_ptr<PLFileInfo>> records;
    std::vector<PLFileInfo*> files;
    for (const char* name : {"a1", "b1", "c", "a2", "b2"}) {
        records.push_back(prepared(t.path(name)));
        files.push_back(records.back().get());
    }
    // The records are passed in mixed order, and each set that agrees to the end gets its
    // whole-file digest.
    PLFileInfo::confirmContentDigests(files);
    const auto digestOf = [&](const char* name) {
        return *platform::Digest::ofFile(platform::DigestAlgorithm::sha512, t.path(name));
    };
    EXPECT_EQ(records[0]->contentDigest, digestOf("a1"));
    EXPECT_EQ(records[3]->contentDigest, digestOf("a2"));
    EXPECT_EQ(records[1]->contentDigest, digestOf("b1"));
    EXPECT_EQ(records[4]->contentDigest, digestOf("b2"));
    EXPECT_NE(records[0]->contentDigest, records[1]->contentDigest);
    // Nothing else agreed with it: no digest, and no failure either.
    EXPECT_TRUE(records[2]->contentDigest.empty());
    for (const auto& record : records) EXPECT_FALSE(record->readFailed);
}

TEST(PLFileInfo, ConfirmingTogetherStopsReadingOnceTheFilesDiffer) {
    auto t = tree();
    kxptest::pokedFile(t, "one", 16 * kMiB, {{2 * kMiB, 'x'}});
    kxptest::pokedFile(t, "two", 16 * kMiB, {{2 * kMiB, 'y'}});
    auto one = prepared(t.path("one"));
    auto two = prepared(t.path("two"));
    const auto before = bytesReadByProcess();
    PLFileInfo::confirmContentDigests({one.get(), two.get()});
    // Each read on from its first MiB to the chunk that differs, not to its end.
    EXPECT_LT(bytesReadByProcess() - before, 3 * kMiB);
    EXPECT_TRUE(one->contentDigest.empty());
    EXPECT_TRUE(two->contentDigest.empty());
}

TEST(PLFileInfo, ConfirmingTogetherRebuildsAReleasedStateAndSkipsConfirmedFiles) {
    auto t = tree();
    for (const char* name : {"x", "y", "z"}) kxptest::pokedFile(t, name, 2 * kMiB + 5, {{2 * kMiB, 'q'}});
    auto x = prepared(t.path("x"));
    auto y = prepared(t.path("y"));
    auto z = prepared(t.path("z"));
    y->releaseContinuation();
    // y has lost its state and z is already confirmed, yet the batch still gives all three the
    // whole-file digest.
    ASSERT_TRUE(z->confirmContentDigest());
    PLFileInfo::confirmContentDigests({x.get(), y.get(), z.get()});
    const auto whole = *platform::Digest::ofFile(platform::DigestAlgorithm::sha512, t.path("x"));
    EXPECT_EQ(x->contentDigest, whole);
    EXPECT_EQ(y->contentDigest, whole);
    EXPECT_EQ(z->contentDigest, whole);
}

TEST(PLFileInfo, FirstMiBsReadTogetherAreEachTheirFilesDigest) {
    auto t = tree();
    t.file("s1", "small same").file("s2", "small same").file("s3", "small diff");
    kxptest::pokedFile(t, "l1", 2 * kMiB, {{10, 'l'}, {kMiB + 1, 'a'}});
    kxptest::pokedFile(t, "l2", 2 * kMiB, {{10, 'l'}, {kMiB + 1, 'b'}});
    std::vector<std::shared_ptr<PLFileInfo>> small, large;
    for (const char* name : {"s1", "s3", "s2"}) small.push_back(std::make_shared<PLFileInfo>(t.path(name)));
    for (const char* name : {"l1", "l2"}) large.push_back(std::make_shared<PLFileInfo>(t.path(name)));
    // Small and large files go through separate batch calls.
    PLFileInfo::getFileHashes({small[0].get(), small[1].get(), small[2].get()});
    PLFileInfo::getFileHashes({large[0].get(), large[1].get()});
    const auto digestOf = [&](const char* name, std::optional<std::size_t> limit = std::nullopt) {
        return *platform::Digest::ofFile(platform::DigestAlgorithm::sha512, t.path(name), limit);
    };
    EXPECT_EQ(small[0]->prefixDigest, digestOf("s1"));
    EXPECT_EQ(small[2]->prefixDigest, digestOf("s2"));
    EXPECT_EQ(small[0]->_fileHash, small[2]->_fileHash);
    // No other file of the call agreed with it: no digest, no failure.
    EXPECT_TRUE(small[1]->prefixDigest.empty());
    EXPECT_FALSE(small[1]->readFailed);
    // Equal first MiBs; each file goes on from there with its own state.
    EXPECT_EQ(large[0]->prefixDigest, digestOf("l1", kMiB));
    EXPECT_EQ(large[1]->prefixDigest, large[0]->prefixDigest);
    ASSERT_TRUE(large[0]->confirmContentDigest());
    ASSERT_TRUE(large[1]->confirmContentDigest());
    EXPECT_EQ(large[0]->contentDigest, digestOf("l1"));
    EXPECT_EQ(large[1]->contentDigest, digestOf("l2"));
}

TEST(PLFileInfo, AFileReplacedAfterItWasListedIsNeverRead) {
    auto t = tree();
    t.file("a", "listed content").file("b", "listed content");
    auto listed = std::make_shared<PLFileInfo>(t.path("a").string());
    auto other = std::make_shared<PLFileInfo>(t.path("b").string());
    // The attributes are recorded before the file is replaced.
    for (auto* record : {listed.get(), other.get()}) record->getFileAttribute();
    // Another file under the listed name, of the listed size (made first, so it is another inode).
    t.file("a.new", "LISTED CONTENT");
    fs::rename(t.path("a.new"), t.path("a"));
    EXPECT_FALSE(listed->readHead());
    // readFailed is cleared between steps so each call's failure is seen on its own.
    listed->readFailed = false;
    listed->getFileHash();
    EXPECT_TRUE(listed->readFailed);
    EXPECT_TRUE(listed->_fileHash.empty());
    listed->readFailed = false;
    // In a batch, only the replaced file is marked failed; its partner is read normally.
    PLFileInfo::getFileHashes({listed.get(), other.get()});
    EXPECT_TRUE(listed->readFailed);
    EXPECT_FALSE(other->readFailed);
    // Confirmation also refuses to read the replaced file.
    EXPECT_FALSE(listed->confirmContentDigest());
}
