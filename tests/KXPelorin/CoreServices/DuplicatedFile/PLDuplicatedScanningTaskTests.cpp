/*
 * Drives the blocking duplicate scan end to end on real folder trees and checks which files come
 * back grouped together. Each scan runs on a worker thread through runScan, which advances a fake
 * clock in 20 ms steps while the scan paces its progress, so no real time is waited. A result maps
 * a hash text to its files, and groupsBelow turns it into sets of root-relative paths so groups
 * compare regardless of order. Further cases call the hashing, byte-compare and counting-curve
 * helpers directly, and check the folder, file, mount, link and FIFO rules of the walk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <xxhash.h>

#include "DuplicateFixtures.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicatedScanningPolicy.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicatedScanningTask.h"
#include "KXPelorinLib/File/SimpleFile.h"
#include "support/FakeClock.h"
#include "support/FixtureShare.h"
#include "support/FixtureTree.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;
using Result = PLDuplicatedScanningTask::Result;

namespace {

// Runs the blocking scan on a worker and moves fake time on while it paces its progress.
Result runScan(const std::vector<fs::path>& urls, const PLDuplicatedScanningPolicy& policy,
               PLDuplicatedFileScanningProgress::Callback callback = nullptr) {
    // The clock lives for the whole scan, and the polling loop below is its only driver.
    kxptest::FakeClock clock;
    // std::launch::async forces a separate thread, so the blocking scan never runs on this one.
    // The reference captures stay valid because the future is consumed before this function
    // returns.
    auto future = std::async(std::launch::async, [&] {
        return PLDuplicatedScanningTask::findDuplicatedFilesIn(urls, policy, callback);
    });
    // A scan that never ends is reported here; the worker still holds the test until its time-out.
    EXPECT_TRUE(kxptest::RealTimeWait(std::chrono::seconds(60))
                    .until([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                           [&] {
                               // Time moves 20 ms only after waitForSleepers reports a waiting
                               // sleeper within 20 ms. Otherwise the loop simply polls the future
                               // again.
                               if (clock.waitForSleepers(1, std::chrono::milliseconds(20)))
                                   clock.advance(std::chrono::milliseconds(20));
                           }));
    // Even after a failed 60 s wait, get() still blocks until the scan returns.
    return future.get();
}

// Every reported file, by its path below the root.
std::set<std::set<std::string>> groupsBelow(const Result& result, const fs::path& root) {
    // A set of sets ignores the order of groups and of files within each group. The hash keys are
    // dropped.
    std::set<std::set<std::string>> groups;
    for (const auto& [hash, files] : result) {
        std::set<std::string> group;
        for (const auto& file : files) group.insert(fs::relative(file, root).string());
        groups.insert(group);
    }
    return groups;
}

struct Fixture {
    // Every Fixture points at the same "chunks" folder under the environment's tmp directory, so
    // trees built by earlier fixtures can still be there.
    kxptest::FixtureTree tree{kxptest::TestEnvironment::current().tmp() / "chunks"};
    fs::path root() const { return tree.root(); }
};

}  // namespace

TEST(PLDuplicatedScanningTask, EqualFilesFormOneGroupAndOtherContentIsLeftOut) {
    Fixture f;
    // "abc" appears twice. "xyz" has no partner, and "abcd" and "abcd!" differ in size, so neither
    // forms a group.
    f.tree.file("a/one.bin", "abc").file("b/two.bin", "abc").file("c/three.bin", "xyz");
    f.tree.file("d/longer.bin", "abcd").file("e/longer.bin", "abcd!");
    PLDuplicatedScanningPolicy policy;
    const auto result = runScan({f.root()}, policy);
    EXPECT_EQ(groupsBelow(result, f.root()), (std::set<std::set<std::string>>{{"a/one.bin", "b/two.bin"}}));
    ASSERT_EQ(result.size(), 1u);
    // The key begins with the size in hex and a bar, so 3 bytes gives "3|".
    EXPECT_EQ(result.begin()->first.substr(0, 2), "3|");
}

TEST(PLDuplicatedScanningTask, DefaultPolicyScansHiddenItemsButNeverEmptyFilesOrLinks) {
    Fixture f;
    // Hidden folders and hidden names are scanned by default. The two empty files never pair, and
    // link.txt pointing at target/real.txt is not counted as a third copy.
    f.tree.file(".hidden/copy.txt", "same").file("visible/.copy.txt", "same");
    f.tree.file("empty1.txt", "").file("empty2.txt", "");
    f.tree.file("target/real.txt", "linked").file("target2/real.txt", "linked");
    f.tree.symlink("link.txt", (f.root() / "target/real.txt").string());
    PLDuplicatedScanningPolicy policy;
    const auto result = runScan({f.root()}, policy);
    EXPECT_EQ(groupsBelow(result, f.root()), (std::set<std::set<std::string>>{
                                                 {".hidden/copy.txt", "visible/.copy.txt"},
                                                 {"target/real.txt", "target2/real.txt"}}));
}

TEST(PLDuplicatedScanningTask, FileRulesRejectByNameAndExtension) {
    struct Row {
        const char* what;
        std::function<void(PLDuplicatedScanningPolicy&)> configure;
        std::vector<std::string> names;
        bool kept;
    };
    // Excluded types match the extension with its dot and in exact case, so "tar" and ".TAR" keep
    // archive.tar. The default limit of 6 keeps "abcdef" but drops "abcdefg". A predicate counts
    // only while usePredicate is set.
    const std::vector<Row> rows = {
        {"exact extension", [](auto& p) { p.useExcludedFileTypes = true; p.setExcludedFileTypes({".tar"}); },
         {"archive.tar"}, false},
        {"extension without dot", [](auto& p) { p.useExcludedFileTypes = true; p.setExcludedFileTypes({"tar"}); },
         {"archive.tar"}, true},
        {"other case", [](auto& p) { p.useExcludedFileTypes = true; p.setExcludedFileTypes({".TAR"}); },
         {"archive.tar"}, true},
        {"six characters", [](auto& p) { p.ignoreFilesWithLongExtension = true; }, {"a.abcdef"}, true},
        {"seven characters", [](auto& p) { p.ignoreFilesWithLongExtension = true; }, {"a.abcdefg"}, false},
        {"no extension", [](auto& p) { p.ignoreFilesWithoutExtension = true; }, {"README"}, false},
        {"hidden file", [](auto& p) { p.ignoreHiddenFiles = true; }, {".secret.txt"}, false},
        {"predicate", [](auto& p) { p.usePredicate = true; p.setPredicate([](const fs::path&) { return false; }); },
         {"plain.txt"}, false},
        {"predicate off", [](auto& p) { p.setPredicate([](const fs::path&) { return false; }); }, {"plain.txt"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Fixture f;
        // The folder is shared by every Fixture, so the previous row's pair is removed before this
        // row's pair is built.
        fs::remove_all(f.root());
        for (const auto& name : row.names) f.tree.file(std::string("x/") + name, "dup").file(std::string("y/") + name, "dup");
        PLDuplicatedScanningPolicy policy;
        row.configure(policy);
        // Each row makes exactly one pair of equal files: a rule that keeps them gives one group,
        // and a rule that rejects them gives none.
        EXPECT_EQ(runScan({f.root()}, policy).size(), row.kept ? 1u : 0u);
    }
}

TEST(PLDuplicatedScanningTask, ExcludedFolderTakesItsContentsButNotASiblingWithTheSamePrefix) {
    Fixture f;
    f.tree.file("skip/a.txt", "one").file("skip/deep/b.txt", "one");
    f.tree.file("skipped/c.txt", "two").file("other/d.txt", "two");
    PLDuplicatedScanningPolicy policy;
    policy.useExcludedDirectories = true;
    // Exclusion works by whole path component. skip and everything below it are dropped, so its
    // pair disappears, while "skipped" is still walked despite sharing the prefix.
    policy.setExcludedDirectories({(f.root() / "skip").string()});
    EXPECT_EQ(groupsBelow(runScan({f.root()}, policy), f.root()),
              (std::set<std::set<std::string>>{{"skipped/c.txt", "other/d.txt"}}));
}

TEST(PLDuplicatedScanningTask, FolderRulesSkipHiddenAndTypedFolders) {
    Fixture f;
    // Three equal files are made, and each policy below drops one folder, leaving a group of the
    // other two.
    f.tree.file(".cache/a.txt", "one").file("Tool.app/b.txt", "one").file("plain/c.txt", "one");
    PLDuplicatedScanningPolicy hidden;
    hidden.ignoreHiddenDirectories = true;
    EXPECT_EQ(groupsBelow(runScan({f.root()}, hidden), f.root()),
              (std::set<std::set<std::string>>{{"Tool.app/b.txt", "plain/c.txt"}}));
    PLDuplicatedScanningPolicy typed;
    typed.useExcludedDirectoryTypes = true;
    // The type is matched against the folder name's extension, here Tool.app.
    typed.setExcludedDirectoryTypes({".app"});
    EXPECT_EQ(groupsBelow(runScan({f.root()}, typed), f.root()),
              (std::set<std::set<std::string>>{{".cache/a.txt", "plain/c.txt"}}));
}

TEST(PLDuplicatedScanningTask, RootsThatAreNoFoldersGiveNothing) {
    Fixture f;
    f.tree.file("a.txt", "same").file("b.txt", "same");
    PLDuplicatedScanningPolicy policy;
    // A file given as a root, an empty root list and a missing path all give an empty result.
    EXPECT_TRUE(runScan({f.root() / "a.txt"}, policy).empty());
    EXPECT_TRUE(runScan({}, policy).empty());
    EXPECT_TRUE(runScan({f.root() / "missing"}, policy).empty());
}

TEST(PLDuplicatedScanningTask, ProgressRunsFromZeroToOneHundredAndCallbacksSeeTheNewValue) {
    Fixture f;
    f.tree.file("a/x.txt", "same").file("b/x.txt", "same");
    PLDuplicatedScanningPolicy policy;
    std::vector<double> seen;
    std::vector<std::string> texts;
    bool consistent = true;
    runScan({f.root()}, policy, [&](PLDuplicatedFileScanningProgress& progress) {
        seen.push_back(progress.progress());
        texts.push_back(progress.progressText());
        // Each callback's oldProgress must equal the value the previous callback saw, so no update
        // happens without a call.
        if (seen.size() > 1 && progress.oldProgress() != seen[seen.size() - 2]) consistent = false;
    });
    ASSERT_FALSE(seen.empty());
    // The values start at exactly 0 with empty text, end at exactly 100, and never go down in
    // between.
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 100.0);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(consistent);
    EXPECT_EQ(texts.front(), "");
    EXPECT_EQ(texts.back(), "正在生成结果页面……");
    // Some step's text carries the analysed file's name and its size in bytes, which is 4 B for
    // "same".
    EXPECT_NE(std::find(texts.begin(), texts.end(), "正在分析文件: x.txt (4 B)"), texts.end());
}

TEST(PLDuplicatedScanningTask, CountingProgressFollowsItsCurve) {
    struct Row {
        std::int64_t files;
        double progress;
    };
    // The curve rises linearly by 1 per 1,000 files up to 10 at 10,000. After that each tenfold
    // adds 5, with linear steps in between: 55,000 is halfway from 10,000 to 100,000 and gives
    // 12.5. It is capped at 25.
    for (const auto& row : std::vector<Row>{{0, 0}, {5'000, 5}, {10'000, 10}, {55'000, 12.5}, {100'000, 15},
                                            {1'000'000, 20}, {10'000'000, 25}, {20'000'000, 25}})
        EXPECT_NEAR(PLDuplicatedScanningTask::countingProgress(row.files), row.progress, 1e-6) << row.files;
}

TEST(PLDuplicatedScanningTask, HashIsTheSizeAndTheSeededXxh3OfTheWholeContent) {
    Fixture f;
    std::string content(4096, '\0');
    // Filling with i*31 mod 251 gives the 4,096 bytes varied content.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
    f.tree.file("page.bin", content);
    std::string big(70'000 * 2, 'q');
    // The file is 140,000 bytes with a single 'r' at 100,000, so a digest of only the start would
    // not match.
    big[100'000] = 'r';
    f.tree.file("big.bin", big);

    const auto hash = PLDuplicatedScanningTask::hashForFile(SimpleFile(f.root() / "page.bin"));
    ASSERT_TRUE(hash);
    const auto expected = XXH3_128bits_withSeed(content.data(), content.size(), 4627);
    char text[64];
    // The expected key is the size in lowercase hex, a bar, then the seeded 128-bit XXH3 as its
    // high and low 64 bits in 16 hex digits each. For 4,096 bytes the key starts "1000|".
    std::snprintf(text, sizeof text, "1000|%016llx%016llx", static_cast<unsigned long long>(expected.high64),
                  static_cast<unsigned long long>(expected.low64));
    EXPECT_EQ(*hash, text);
    // The length is 37: four size digits, the bar and 32 digest digits.
    EXPECT_EQ(hash->size(), 5u + 32u);

    // Several blocks stream into the same digest as one call.
    const auto bigHash = PLDuplicatedScanningTask::hashForFile(SimpleFile(f.root() / "big.bin"));
    const auto bigExpected = XXH3_128bits_withSeed(big.data(), big.size(), 4627);
    std::snprintf(text, sizeof text, "%zx|%016llx%016llx", big.size(),
                  static_cast<unsigned long long>(bigExpected.high64),
                  static_cast<unsigned long long>(bigExpected.low64));
    EXPECT_EQ(bigHash, std::optional<std::string>(text));

    // A missing file gives no value at all, rather than an empty key.
    EXPECT_FALSE(PLDuplicatedScanningTask::hashForFile(SimpleFile(f.root() / "missing.bin")));
}

TEST(PLDuplicatedScanningTask, ContentComparisonConfirmsOnlyIdenticalBytes) {
    Fixture f;
    std::string block(200'000, 'a');
    std::string lastDiffers = block;
    lastDiffers.back() = 'b';
    // The base file is 200,000 'a's. "three" differs only in its last byte and "short" is one byte
    // shorter, so both a full read and the length check are needed to tell them apart.
    f.tree.file("one", block).file("two", block).file("three", lastDiffers).file("short", block.substr(1));
    EXPECT_TRUE(PLDuplicatedScanningTask::sameContent(f.root() / "one", f.root() / "two"));
    EXPECT_FALSE(PLDuplicatedScanningTask::sameContent(f.root() / "one", f.root() / "three"));
    EXPECT_FALSE(PLDuplicatedScanningTask::sameContent(f.root() / "one", f.root() / "short"));
    EXPECT_FALSE(PLDuplicatedScanningTask::sameContent(f.root() / "one", f.root() / "missing"));
}

TEST(PLDuplicatedScanningTask, NeverEntersPseudoFileSystems) {
    // The kernel's views hold look-alike files (every sysfs file says it has 4096 bytes).
    PLDuplicatedScanningPolicy policy;
    // Roots inside pseudo filesystems are given directly. Still nothing is listed, which the log
    // line with a count of 0 confirms.
    const auto result = runScan({"/proc/sys/vm", "/sys/kernel/mm", "/sys/class", "/dev"}, policy);
    EXPECT_TRUE(result.empty());
    EXPECT_THAT(kxptest::mainLogText(), HasSubstr("获取文件列表完成: 0 文件"));
}

TEST(PLDuplicatedScanningTaskAsRoot, NeverEntersAPseudoFileSystemBelowItsLocation) {
    if (!kxptest::TestEnvironment::runningAsRoot())
        GTEST_SKIP() << "needs root to mount; scripts/test.sh runs it in its root pass";
    Fixture f;
    f.tree.file("a/one.bin", "abc").file("b/two.bin", "abc");
    // A sysfs mounted inside the tree is passed over. The two real files are still paired, and the
    // log counts exactly 2 listed files.
    kxptest::ScopedMount sysfs({}, f.tree.path("kernel"), "sysfs");
    if (!sysfs.mounted()) GTEST_SKIP() << sysfs.why();
    PLDuplicatedScanningPolicy policy;
    EXPECT_EQ(groupsBelow(runScan({f.root()}, policy), f.root()),
              (std::set<std::set<std::string>>{{"a/one.bin", "b/two.bin"}}));
    EXPECT_THAT(kxptest::mainLogText(), HasSubstr("获取文件列表完成: 2 文件"));
}

// Plain folders stand in for the mounts: only our mount table says that "share" is another
// machine's and "usb" a local disk through FUSE.
TEST(PLDuplicatedScanningTask, PassesTheMountPointsOfOtherMachinesBelowALocation) {
    Fixture f;
    f.tree.file("plain/one.bin", "abc").file("usb/two.bin", "abc");
    f.tree.file("share/three.bin", "abc").file("share/four.bin", "xyz").file("share/five.bin", "xyz");
    const fs::path kernel = fs::canonical(f.root());
    // The table entries are written under the canonical root path. They mark share as fuse.sshfs
    // and usb as fuseblk.
    kxptest::writeOurMountTable({{kernel / "share", "fuse.sshfs"}, {kernel / "usb", "fuseblk"}});
    PLDuplicatedScanningPolicy policy;
    // Below a scanned root, the sshfs share is skipped while the fuseblk disk is walked, so only
    // plain and usb pair.
    EXPECT_EQ(groupsBelow(runScan({f.root()}, policy), f.root()),
              (std::set<std::set<std::string>>{{"plain/one.bin", "usb/two.bin"}}));
    // Chosen itself, the share is scanned.
    EXPECT_EQ(groupsBelow(runScan({f.root() / "share"}, policy), f.root()),
              (std::set<std::set<std::string>>{{"share/five.bin", "share/four.bin"}}));
}

TEST(PLDuplicatedScanningTask, HardLinksLinksFifosAndBundlesAreNeverCopies) {
    Fixture f;
    // None of these may pair with real.bin: b/linked.bin is the same inode, c/link.bin and d lead
    // back to a, App.app holds a copy inside a bundle, and the FIFO has no file content.
    f.tree.file("a/real.bin", "shared bytes");
    kxptest::hardLink(f.tree, "b/linked.bin", "a/real.bin");
    f.tree.symlink("c/link.bin", "../a/real.bin");
    f.tree.symlink("d", "a");
    f.tree.file("App.app/Contents/Info.plist", "<plist/>").file("App.app/Contents/copy.bin", "shared bytes");
    ASSERT_EQ(::mkfifo(f.tree.path("fifo.bin").c_str(), 0600), 0);
    f.tree.file("other/copy.bin", "other bytes").file("other2/copy.bin", "other bytes");
    PLDuplicatedScanningPolicy policy;
    // A reader of the FIFO would wait for ever: the scan ends, and finds only the two real copies.
    EXPECT_EQ(groupsBelow(runScan({f.root()}, policy), f.root()),
              (std::set<std::set<std::string>>{{"other/copy.bin", "other2/copy.bin"}}));
}

TEST(PLDuplicatedScanningTask, ALocationGivenTwiceIsWalkedOnce) {
    Fixture f;
    f.tree.file("a/one.bin", "abc");
    PLDuplicatedScanningPolicy policy;
    // The root twice plus its subfolder a must give a single walk. Otherwise one.bin would be met
    // several times and form a group with itself.
    EXPECT_TRUE(runScan({f.root(), f.root() / "a", f.root()}, policy).empty());
}

TEST(PLDuplicatedScanningTaskAsRoot, ABindMountedFolderIsWalkedOnce) {
    if (!kxptest::TestEnvironment::runningAsRoot())
        GTEST_SKIP() << "needs root to mount; scripts/test.sh runs it in its root pass";
    Fixture f;
    f.tree.file("a/one.bin", "abc");
    // Binding a onto again shows one.bin under two paths, and the scan must still find no pair.
    kxptest::ScopedMount bind(f.tree.path("a"), f.tree.path("again"));
    if (!bind.mounted()) GTEST_SKIP() << bind.why();
    PLDuplicatedScanningPolicy policy;
    EXPECT_TRUE(runScan({f.root()}, policy).empty());
}
