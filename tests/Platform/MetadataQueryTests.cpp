/*
 * Exercises MetadataQuery, a file search that walks folder scopes and keeps the entries whose
 * content kind, name and size match a MetadataPredicate, judged by its results, its list of
 * unreadable folders and its notifications. Most tests build a FixtureTree under the test
 * environment's home or system root, run the query to the end through gather, and compare the
 * sorted scope-relative paths that pathsOf gives. gather ties the end of a run to the
 * didFinishGathering notification: its observer stops the query, then waitUntilStopped and
 * draining the operation queue make the results safe to read. The layout and HOME come from
 * environment variables set per test, and the share and mount cases rely on support fixtures, with
 * some needing root.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/DuplicatedFile/DuplicateFixtures.h"
#include "Platform/Dispatch.h"
#include "Platform/MetadataQuery.h"
#include "Platform/NotificationCenter.h"
#include "support/FixtureShare.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/StalledShare.h"
#include "support/TestEnvironment.h"
#include "support/TrappedLookups.h"

using kxptest::FixtureTree;
using kxptest::TestEnvironment;
using platform::MetadataItem;
using platform::MetadataPredicate;
using platform::MetadataQuery;
using platform::MetadataSearchScope;
using platform::MetadataSortDescriptor;
using platform::NotificationCenter;
namespace fs = std::filesystem;

namespace {

// Both roots are looked up on each call through TestEnvironment::current(), so each test gets the
// folders of its own environment.
fs::path home() { return TestEnvironment::current().home(); }
fs::path systemRoot() { return TestEnvironment::current().systemRoot(); }
// The third argument 1 overwrites any earlier value; the layout decides which trash and system
// folders the query leaves out, as the linux and macos tests below show.
void useLayout(const char* name) { setenv("KXP_SETTING_LAYOUT", name, 1); }

// The prefixes are compared with the kinds that contentTypeForName gives, so
// "com.apple.disk-image" also admits the more specific "com.apple.disk-image-udif" of a .dmg file.
MetadataPredicate imagesAndPackages() {
    MetadataPredicate p;
    p.contentTypePrefixes = {"com.apple.disk-image", "com.apple.installer-package"};
    return p;
}

// Runs the query until its gathering ends, the way the scanners do: the finish handler stops it.
std::vector<MetadataItem> gather(MetadataQuery& query) {
    // Each call makes a fresh queue, so notifications arrive on it and not on the main queue,
    // which these tests do not run.
    auto queue = std::make_shared<platform::dispatch::OperationQueue>();
    query.setOperationQueue(queue);
    // The token unregisters the observer when gather returns. Passing &query as the sender limits
    // the observer to this query's notifications, so another query finishing cannot stop this one.
    platform::ObserverToken token(
        NotificationCenter::defaultCenter(),
        NotificationCenter::defaultCenter().addObserver(
            MetadataQuery::didFinishGatheringNotification, [&](const platform::Notification&) { query.stopQuery(); },
            &query));
    // The observer is in place before the start, so the finish notification cannot be missed, even
    // for a scope that finishes at once.
    EXPECT_TRUE(query.startQuery());
    // This returns once the observer's stopQuery has run; draining the queue afterwards lets the
    // handler finish before the results are read.
    query.waitUntilStopped();
    queue->waitUntilAllOperationsAreFinished();
    return query.results();
}

// Sorting makes expectations independent of walk order; an item outside base would come out with
// ".." parts.
std::vector<std::string> pathsOf(const std::vector<MetadataItem>& items, const fs::path& base) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.path.lexically_relative(base).string());
    std::sort(out.begin(), out.end());
    return out;
}

// skipHidden defaults to true, which leaves out dot-named files and everything below a dot-named
// folder.
std::vector<std::string> searchIn(const fs::path& folder, MetadataPredicate predicate, bool skipHidden = true) {
    MetadataQuery query;
    query.setPredicate(std::move(predicate));
    query.setSkipsHiddenEntries(skipHidden);
    query.setSearchScopes({MetadataSearchScope::inFolder(folder)});
    return pathsOf(gather(query), folder);
}

}  // namespace

// Kinds come from the extension with case ignored, so "A.DMG" gets the same kind as "a.dmg". A
// name that is only an extension ("dmg"), one that starts with the dot (".dmg") or one that ends
// in a dot yields the empty kind.
TEST(MetadataQuery, ExtensionTableGivesKindsAndPrefixesCoverSpecificKinds) {
    struct Case {
        const char* name;
        const char* kind;
    } cases[] = {
        {"a.dmg", "com.apple.disk-image-udif"},
        {"A.DMG", "com.apple.disk-image-udif"},
        {"b.iso", "com.apple.disk-image"},
        {"c.img", "com.apple.disk-image"},
        {"d.pkg", "com.apple.installer-package-archive"},
        {"e.mpkg", "com.apple.installer-package"},
        {"f.deb", "com.apple.installer-package"},
        {"g.rpm", "com.apple.installer-package"},
        {"notes.txt", ""},
        {"dmg", ""},
        {".dmg", ""},
        {"trailing.", ""},
    };
    // Streaming the name labels a failing case.
    for (const auto& c : cases) EXPECT_EQ(MetadataQuery::contentTypeForName(c.name), c.kind) << c.name;

    // The reverse lookup ignores case in the kind and also returns extensions of more specific
    // kinds: "dmg" is listed though its kind is the udif one, and "pkg" though its kind ends in
    // "-archive".
    auto images = MetadataQuery::extensionsForContentType("COM.apple.disk-image");
    std::sort(images.begin(), images.end());
    EXPECT_EQ(images, (std::vector<std::string>{"dmg", "img", "iso"}));
    auto packages = MetadataQuery::extensionsForContentType("com.apple.installer-package");
    std::sort(packages.begin(), packages.end());
    EXPECT_EQ(packages, (std::vector<std::string>{"deb", "mpkg", "pkg", "rpm"}));
}

// Matches come from any depth and with any extension case, while readme.txt, a .app folder and a
// folder that is named folder.dmg stay out, so file kinds match only regular files.
TEST(MetadataQuery, FindsFilesOfTheKindsInEveryLevelAndNothingElse) {
    FixtureTree tree(home() / "scope");
    tree.file("Downloads/tool.dmg", "12345")
        .file("Downloads/deep/er/setup.PKG", "1")
        .file("disc.iso")
        .file("linux/x.deb")
        .file("linux/y.rpm")
        .file("readme.txt", "text")
        .dir("Bundle.app/Contents")
        .dir("folder.dmg");
    EXPECT_EQ(searchIn(tree.root(), imagesAndPackages()),
              (std::vector<std::string>{"Downloads/deep/er/setup.PKG", "Downloads/tool.dmg", "disc.iso", "linux/x.deb",
                                        "linux/y.rpm"}));
}

// A .app folder counts as a bundle only when Contents/Info.plist is reached without links:
// NoInfo.app has no Info.plist, file.app is a file, Linked.app's Contents is a file,
// LinkedContents.app is itself a link, and Contents.app's Contents is a link. A found bundle is
// not entered, so Inner.app stays unreported, while NoInfo.app, not being a bundle, is walked and
// its Helper.app is found.
TEST(MetadataQuery, ApplicationBundlesAreFolderResultsNeverEntered) {
    FixtureTree outside(home() / "outside");
    outside.file("Contents/Info.plist");
    FixtureTree tree(home() / "scope");
    tree.file("Editor.app/Contents/Info.plist")
        .file("Editor.app/Contents/Helpers/Inner.app/Contents/Info.plist")
        .file("Editor.app/Contents/Resources/inside.dmg")
        .file("deep/er/Tool.APP/Contents/Info.plist")
        .dir("NoInfo.app/Contents")
        .file("NoInfo.app/Contents/Helper.app/Contents/Info.plist")
        .file("file.app", "a file is no bundle")
        .file("Linked.app/Contents", "")
        .symlink("LinkedContents.app", outside.root().string())
        .file("disc.dmg");
    // Contents.app is a real folder whose Contents is a link to a folder that does hold
    // Info.plist.
    fs::create_directories(tree.path("Contents.app"));
    fs::create_directory_symlink(outside.path("Contents"), tree.path("Contents.app/Contents"));
    MetadataPredicate bundles;
    bundles.contentTypePrefixes = {"com.apple.application-bundle"};
    EXPECT_EQ(searchIn(tree.root(), bundles),
              (std::vector<std::string>{"Editor.app", "NoInfo.app/Contents/Helper.app", "deep/er/Tool.APP"}));
    // Asked for files only, bundles stay folders to walk.
    EXPECT_EQ(searchIn(tree.root(), imagesAndPackages()),
              (std::vector<std::string>{"Editor.app/Contents/Resources/inside.dmg", "disc.dmg"}));

    // Scoped at "deep" so exactly one bundle comes back, showing that its display name keeps its
    // case and its kind is the plain bundle kind.
    MetadataQuery query;
    query.setPredicate(bundles);
    query.setSearchScopes({MetadataSearchScope::inFolder(tree.path("deep"))});
    const auto items = gather(query);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].displayName, "Tool.APP");
    EXPECT_EQ(items[0].contentType, "com.apple.application-bundle");
    EXPECT_TRUE(items[0].contentModificationDate.has_value());
}

// 300 bytes of content give fsSize 300, and the path is the absolute one, through a folder name
// that holds a space.
TEST(MetadataQuery, ResultsCarryPathNameSizeKindAndDates) {
    FixtureTree tree(home() / "scope");
    tree.file("One Two/image.dmg", std::string(300, 'x'));
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::inFolder(tree.root())});
    const auto items = gather(query);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].path, tree.path("One Two/image.dmg"));
    EXPECT_EQ(items[0].displayName, "image.dmg");
    EXPECT_EQ(items[0].fsSize, 300u);
    EXPECT_EQ(items[0].contentType, "com.apple.disk-image-udif");
    EXPECT_TRUE(items[0].contentModificationDate.has_value());
    EXPECT_TRUE(items[0].lastUsedDate.has_value());
    EXPECT_EQ(query.resultCount(), 1u);
}

// A link to a file, a link to a folder and a dangling link all carry matching names, yet none is
// reported and the linked folder is not walked.
TEST(MetadataQuery, NeverFollowsSymbolicLinks) {
    FixtureTree outside(home() / "outside");
    outside.file("far.dmg").file("folder/inner.dmg");
    FixtureTree tree(home() / "scope");
    tree.file("own.dmg")
        .symlink("link-to-file.dmg", outside.path("far.dmg").string())
        .symlink("link-to-folder", outside.path("folder").string())
        .symlink("dangling.dmg", "/nowhere/at/all.dmg");
    EXPECT_EQ(searchIn(tree.root(), imagesAndPackages()), (std::vector<std::string>{"own.dmg"}));
}

TEST(MetadataQuery, SkipsHiddenEntriesUnlessAskedNotTo) {
    FixtureTree tree(home() / "scope");
    // "a/.b/c.iso" checks that a hidden folder hides its contents at any depth, not only at the
    // top of the scope.
    tree.file("seen.dmg").file(".hidden.dmg").file(".cache/in-hidden-folder.dmg").file("a/.b/c.iso");
    EXPECT_EQ(searchIn(tree.root(), imagesAndPackages()), (std::vector<std::string>{"seen.dmg"}));
    EXPECT_EQ(searchIn(tree.root(), imagesAndPackages(), false),
              (std::vector<std::string>{".cache/in-hidden-folder.dmg", ".hidden.dmg", "a/.b/c.iso", "seen.dmg"}));
}

// In the linux layout the home trash and a volume's ".Trash-1000" and ".Trash" folders are skipped
// even when hidden entries are allowed; with setSkipsTrash(false) all five files come back.
TEST(MetadataQuery, SkipsTheHomeTrashAndVolumeTrashFolders) {
    useLayout("linux");
    FixtureTree tree(home());
    tree.file("kept.dmg")
        .file(".local/share/Trash/files/trashed.dmg")
        .file(".local/share/Trash/files/sub/trashed2.iso")
        .file("volume/.Trash-1000/files/other.dmg")
        .file("volume/.Trash/old.dmg");
    EXPECT_EQ(searchIn(home(), imagesAndPackages(), false), (std::vector<std::string>{"kept.dmg"}));

    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSkipsHiddenEntries(false);
    query.setSkipsTrash(false);
    query.setSearchScopes({MetadataSearchScope::inFolder(home())});
    EXPECT_EQ(gather(query).size(), 5u);
}

// In the macos layout the home ".Trash" is skipped, and so is its nested folder.
TEST(MetadataQuery, SkipsTheMacosTrashInThatLayout) {
    useLayout("macos");
    FixtureTree tree(home());
    tree.file("kept.dmg").file(".Trash/gone.dmg").file(".Trash/folder/gone2.pkg");
    EXPECT_EQ(searchIn(home(), imagesAndPackages(), false), (std::vector<std::string>{"kept.dmg"}));
}

// sparseFile sets sizes without writing data. With bounds 100 and 200, 99 and 201 are dropped and
// both edges are kept; a minimum alone sets no upper bound. This predicate has no kind prefixes,
// so the .bin files are not filtered by kind.
TEST(MetadataQuery, SizeBoundsAreInclusive) {
    FixtureTree tree(home() / "scope");
    tree.sparseFile("small.bin", 99).sparseFile("low.bin", 100).sparseFile("high.bin", 200).sparseFile("big.bin", 201);
    MetadataPredicate p;
    p.minimumSize = 100;
    p.maximumSize = 200;
    EXPECT_EQ(searchIn(tree.root(), p), (std::vector<std::string>{"high.bin", "low.bin"}));
    MetadataPredicate atLeast;
    atLeast.minimumSize = 200;
    EXPECT_EQ(searchIn(tree.root(), atLeast), (std::vector<std::string>{"big.bin", "high.bin"}));
}

// Names are compared ignoring case and combined with the kind filter: "d/install.txt" matches a
// name but not a kind. Adding minimumSize 1 drops "b/install.dmg", which was written without
// content, and keeps the three-byte "a/Install.DMG".
TEST(MetadataQuery, NamesMatchIgnoringCaseAndCombineWithOtherConditions) {
    FixtureTree tree(home() / "scope");
    tree.file("a/Install.DMG", "123").file("b/install.dmg").file("c/other.dmg").file("d/install.txt");
    MetadataPredicate p = imagesAndPackages();
    p.names = {"install.dmg", "install.txt"};
    EXPECT_EQ(searchIn(tree.root(), p), (std::vector<std::string>{"a/Install.DMG", "b/install.dmg"}));
    p.minimumSize = 1;
    EXPECT_EQ(searchIn(tree.root(), p), (std::vector<std::string>{"a/Install.DMG"}));
}

// Spaces, "%", "#" and non-ASCII names are kept literally; "a%20b" is not decoded into a space.
TEST(MetadataQuery, PathsWithSpacesPercentHashAndChineseWork) {
    FixtureTree tree(home() / "scope");
    tree.file("下载 文件夹/安装 #1 100%.dmg").file("a%20b/c#d.iso");
    EXPECT_EQ(searchIn(tree.root(), imagesAndPackages()),
              (std::vector<std::string>{"a%20b/c#d.iso", "下载 文件夹/安装 #1 100%.dmg"}));
}

// Two files share size 30, so the later sort has a tie for the second key to settle.
TEST(MetadataQuery, SortsByTheDescriptorsStably) {
    FixtureTree tree(home() / "scope");
    tree.sparseFile("b/beta.dmg", 30).sparseFile("Alpha.dmg", 30).sparseFile("c/gamma.iso", 10).sparseFile("delta.pkg", 50);
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::inFolder(tree.root())});
    query.setSortDescriptors({{MetadataSortDescriptor::Key::displayName, true}});
    auto items = gather(query);
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha.dmg", "beta.dmg", "delta.pkg", "gamma.iso"}));

    // Size descending puts delta (50) first and gamma (10) last, and the name key orders Alpha
    // before beta at 30. Results are read without another gathering, so setting descriptors
    // reorders the results the query already holds.
    query.setSortDescriptors({{MetadataSortDescriptor::Key::fsSize, false}, {MetadataSortDescriptor::Key::displayName, true}});
    names.clear();
    for (const auto& i : query.results()) names.push_back(i.displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"delta.pkg", "Alpha.dmg", "beta.dmg", "gamma.iso"}));
}

// The localComputer scope walks the system root, skipping proc, sys and dev while walking mnt.
TEST(MetadataQuery, LocalComputerScopeWalksTheSystemRootButNotPseudoFolders) {
    FixtureTree sys(systemRoot());
    sys.file("Users/someone/Downloads/a.dmg")
        .file("mnt/other-volume/b.iso")
        .file("proc/1/c.dmg")
        .file("sys/d.dmg")
        .file("dev/e.dmg");
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::localComputer()});
    EXPECT_EQ(pathsOf(gather(query), systemRoot()),
              (std::vector<std::string>{"Users/someone/Downloads/a.dmg", "mnt/other-volume/b.iso"}));

    // The expected list is the same as for localComputer above.
    MetadataQuery unlimited;  // no scope at all means the whole computer
    unlimited.setPredicate(imagesAndPackages());
    EXPECT_EQ(pathsOf(gather(unlimited), systemRoot()),
              (std::vector<std::string>{"Users/someone/Downloads/a.dmg", "mnt/other-volume/b.iso"}));
}

// A walk from above leaves out usr, var, opt and tmp. "usrdata/kept.iso" is kept, so exclusion
// goes by whole path components, not by string prefix.
TEST(MetadataQuery, WalksFromAboveLeaveOutTheSystemFoldersOfTheLayout) {
    FixtureTree sys(systemRoot());
    sys.file("usr/lib/grub/i386-pc/boot.img")
        .file("var/cache/apt/archives/tool.deb")
        .file("opt/vendor/installer.iso")
        .file("tmp/left.dmg")
        .file("usrdata/kept.iso")
        .file("Users/someone/Downloads/a.dmg");
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::localComputer()});
    EXPECT_EQ(pathsOf(gather(query), systemRoot()),
              (std::vector<std::string>{"Users/someone/Downloads/a.dmg", "usrdata/kept.iso"}));

    // A scope at or inside an excluded folder is searched.
    EXPECT_EQ(searchIn(systemRoot() / "var", imagesAndPackages()),
              (std::vector<std::string>{"cache/apt/archives/tool.deb"}));
    // A scope chosen below an excluded folder is searched whole too.
    EXPECT_EQ(searchIn(systemRoot() / "usr/lib", imagesAndPackages()),
              (std::vector<std::string>{"grub/i386-pc/boot.img"}));

    // In the macos layout, Library and Applications under the home are left out of a walk of the
    // home.
    useLayout("macos");
    FixtureTree user(home());
    user.file("Library/Caches/c.dmg").file("Applications/d.dmg").file("Downloads/e.dmg");
    EXPECT_EQ(searchIn(home(), imagesAndPackages()), (std::vector<std::string>{"Downloads/e.dmg"}));
}

// The passwd fixture gives account homes under var and srv, which are excluded from a walk from
// above. The walk still enters "var/home/..." and "srv/home/...", while "var/lib/daemon/d.iso",
// also an account's home, and "srv/www/f.iso" stay out.
TEST(MetadataQuery, TheUsersHomesInsideSystemFoldersAreSearchedFromAbove) {
    FixtureTree sys(systemRoot());
    sys.file("etc/passwd",
             "root:x:0:0:root:/root:/bin/bash\n"
             "daemon:x:1:1:daemon:/var/lib/daemon:/usr/sbin/nologin\n"
             "alice:x:1000:1000:Alice:/var/home/alice:/bin/bash\n"
             "bob:x:1001:1001:Bob:/srv/home/bob:/bin/bash\n"
             "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n")
        .file("var/home/alice/Downloads/a.dmg")
        .file("srv/home/bob/b.iso")
        .file("opt/people/me/Downloads/c.dmg")
        .file("var/lib/daemon/d.iso")
        .file("var/cache/apt/archives/tool.deb")
        .file("root/e.dmg")
        .file("srv/www/f.iso");
    // The running user's home lies in a system folder too.
    setenv("HOME", (systemRoot() / "opt/people/me").c_str(), 1);
    // With HOME pointing under opt, the running user's folder is searched although opt is
    // excluded.
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::localComputer()});
    EXPECT_EQ(pathsOf(gather(query), systemRoot()),
              (std::vector<std::string>{"opt/people/me/Downloads/c.dmg", "root/e.dmg", "srv/home/bob/b.iso",
                                        "var/home/alice/Downloads/a.dmg"}));

    // Folders chosen inside /var and /opt are searched whole.
    EXPECT_EQ(searchIn(systemRoot() / "var", imagesAndPackages()),
              (std::vector<std::string>{"cache/apt/archives/tool.deb", "home/alice/Downloads/a.dmg", "lib/daemon/d.iso"}));
    // Chosen directly, "var/lib" yields the file that the walk from above left out.
    EXPECT_EQ(searchIn(systemRoot() / "var/lib", imagesAndPackages()), (std::vector<std::string>{"daemon/d.iso"}));
    EXPECT_EQ(searchIn(systemRoot() / "opt", imagesAndPackages()),
              (std::vector<std::string>{"people/me/Downloads/c.dmg"}));
}

// A home inside a system folder is searched from itself, but not when it lies on another machine's
// share below the scope: the walk would have to ask that share.
TEST(MetadataQuery, AHomeOnAShareBelowTheScopeIsNotSearched) {
    // The passwd fixture gives one home under var/home and one under srv/home.
    FixtureTree sys(systemRoot());
    sys.file("etc/passwd",
             "alice:x:1000:1000:Alice:/var/home/alice:/bin/bash\n"
             "bob:x:1001:1001:Bob:/srv/home/bob:/bin/bash\n")
        .file("var/home/alice/Downloads/a.dmg")
        .file("srv/home/bob/b.iso");
    // The test mount table marks srv/home as an nfs4 mount, so the home below it counts as another
    // machine's share.
    kxptest::writeOurMountTable({{systemRoot() / "srv/home", "nfs4"}});
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::localComputer()});
    EXPECT_EQ(pathsOf(gather(query), systemRoot()), (std::vector<std::string>{"var/home/alice/Downloads/a.dmg"}));
    // Chosen itself, the home is searched.
    EXPECT_EQ(searchIn(systemRoot() / "srv/home/bob", imagesAndPackages()), (std::vector<std::string>{"b.iso"}));
}

// "home" is a relative link to "data/home", so "home/u/Library/" names "data/home/u/Library" by
// another path.
TEST(MetadataQuery, ExcludedFoldersCanBeSetAndMatchAlsoThroughAnotherPath) {
    FixtureTree sys(systemRoot());
    sys.file("data/home/u/Library/a.dmg").file("data/home/u/Downloads/b.dmg").file("usr/c.iso");
    fs::create_directory_symlink("data/home", systemRoot() / "home");

    MetadataQuery query;
    // Before anything is set, the excluded list holds the layout's folders, starting with usr.
    EXPECT_EQ(query.excludedFolders().front(), systemRoot() / "usr");  // the layout's row until set
    // Named through the link, the folder is still left out where the walk meets it by its real path.
    query.setExcludedFolders({systemRoot() / "home/u/Library/"});
    // Setting the list replaces the layout's folders, which is why "usr/c.iso" now appears; the
    // trailing slash in the set path does not stop the match.
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::localComputer()});
    EXPECT_EQ(pathsOf(gather(query), systemRoot()),
              (std::vector<std::string>{"data/home/u/Downloads/b.dmg", "usr/c.iso"}));

    // An empty list excludes nothing, so the Library file comes back on the same query.
    query.setExcludedFolders({});
    EXPECT_EQ(pathsOf(gather(query), systemRoot()),
              (std::vector<std::string>{"data/home/u/Downloads/b.dmg", "data/home/u/Library/a.dmg", "usr/c.iso"}));
}

// Root is skipped because mode 000 does not stop root from reading.
TEST(MetadataQuery, FoldersThatCannotBeReadAreReported) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root reads any folder";
    FixtureTree tree(home() / "scope");
    tree.file("open/a.dmg").file("locked/b.dmg").file(".hidden-locked/c.dmg");
    fs::permissions(tree.path("locked"), fs::perms::none);
    fs::permissions(tree.path(".hidden-locked"), fs::perms::none);
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    // The second scope does not exist, which checks that a missing scope adds no entry to the
    // unreadable list.
    query.setSearchScopes({MetadataSearchScope::inFolder(tree.root()),
                           MetadataSearchScope::inFolder(home() / "no-such-folder")});
    EXPECT_EQ(pathsOf(gather(query), tree.root()), std::vector<std::string>{"open/a.dmg"});
    // Neither a hidden folder the walk never enters nor a missing scope is an unreadable place.
    const auto unreadable = query.unreadableFolders();
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].path, tree.path("locked"));
    // Each entry carries the error, here a permission denial.
    EXPECT_TRUE(unreadable[0].error.isPermissionDenied());

    // Once the folder can be read again, a new gathering reports it as readable, so the list is
    // rebuilt on each run.
    fs::permissions(tree.path("locked"), fs::perms::owner_all);
    gather(query);
    EXPECT_TRUE(query.unreadableFolders().empty());
}

// Overlapping scopes (the home and its Downloads), a relative path and an empty path still give
// each file once, and the last two add nothing here.
TEST(MetadataQuery, UserHomeScopeAndOverlappingScopesGiveEachFileOnce) {
    FixtureTree tree(home());
    tree.file("Downloads/a.dmg").file("b.iso");
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::userHome(), MetadataSearchScope::inFolder(home() / "Downloads"),
                           MetadataSearchScope::inFolder("relative/Downloads"), MetadataSearchScope::inFolder({})});
    EXPECT_EQ(pathsOf(gather(query), home()), (std::vector<std::string>{"Downloads/a.dmg", "b.iso"}));
}

// gather returns, so the finish notification is posted even when the scope does not exist, and the
// query ends up stopped with no results.
TEST(MetadataQuery, MissingOrUnreadableScopeFinishesEmpty) {
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::inFolder(home() / "no-such-folder")});
    EXPECT_TRUE(gather(query).empty());
    EXPECT_TRUE(query.isStopped());
}

TEST(MetadataQuery, FoldersThatCannotBeReadAreListedWithTheResults) {
    // Mode 000 does not stop root, so these folders would be read.
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root reads folders of mode 000";
    const fs::path folder = home() / "Mixed";
    FixtureTree tree(folder);
    tree.file("open/a.dmg", "x").file("shut/b.dmg", "x").file("open/deeper/shut/c.dmg", "x");
    // The permissions are set after the files are written; one locked folder lies at the top and
    // one nested inside a readable folder.
    tree.dir("shut", fs::perms::none).dir("open/deeper/shut", fs::perms::none);
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::inFolder(folder)});
    EXPECT_EQ(pathsOf(gather(query), folder), std::vector<std::string>{"open/a.dmg"});
    std::vector<fs::path> unreadable;
    for (const auto& place : query.unreadableFolders()) unreadable.push_back(place.path);
    // The comparison is in this exact order, the nested folder before "shut".
    EXPECT_EQ(unreadable, (std::vector<fs::path>{folder / "open/deeper/shut", folder / "shut"}));

    // The next gathering starts its list afresh.
    fs::permissions(tree.path("shut"), fs::perms::owner_all);
    fs::permissions(tree.path("open/deeper/shut"), fs::perms::owner_all);
    gather(query);
    EXPECT_TRUE(query.unreadableFolders().empty());
}

// 250 files spread over five folders (i / 50 gives f0 to f4), enough to get progress notifications
// between the start and the finish.
TEST(MetadataQuery, NotificationsComeInOrderOnTheQueueWithTheQueryAsSender) {
    FixtureTree tree(home() / "scope");
    for (int i = 0; i < 250; ++i) tree.file("f" + std::to_string(i / 50) + "/n" + std::to_string(i) + ".dmg");
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::inFolder(tree.root())});
    auto queue = std::make_shared<platform::dispatch::OperationQueue>();
    query.setOperationQueue(queue);

    std::mutex mutex;
    std::vector<std::string> seen;
    bool onMainThread = false;
    auto& center = NotificationCenter::defaultCenter();
    // The handler runs on the queue's thread, so the shared vector and flag are guarded by the
    // mutex.
    auto record = [&](const platform::Notification& n) {
        std::lock_guard lock(mutex);
        seen.push_back(n.name);
        onMainThread = onMainThread || platform::dispatch::isMainThread();
        // Stopping from the finish handler mirrors gather and lets waitUntilStopped return.
        if (n.name == MetadataQuery::didFinishGatheringNotification) query.stopQuery();
    };
    platform::ObserverToken a(center, center.addObserver(MetadataQuery::didStartGatheringNotification, record, &query));
    platform::ObserverToken b(center, center.addObserver(MetadataQuery::gatheringProgressNotification, record, &query));
    platform::ObserverToken c(center, center.addObserver(MetadataQuery::didFinishGatheringNotification, record, &query));
    int other = 0;
    // Registered with &other as the sender, this observer must never fire for the query's
    // notifications, which the check that other stays 0 confirms.
    platform::ObserverToken d(center, center.addObserver(MetadataQuery::didFinishGatheringNotification,
                                                         [&](const platform::Notification&) { ++other; }, &other));

    ASSERT_TRUE(query.startQuery());
    EXPECT_TRUE(query.isStarted());
    // A second start while the query is running is refused.
    EXPECT_FALSE(query.startQuery());
    query.waitUntilStopped();
    queue->waitUntilAllOperationsAreFinished();

    // The queue has drained, but the lock still pairs with the handler's writes.
    std::lock_guard lock(mutex);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), MetadataQuery::didStartGatheringNotification);
    EXPECT_EQ(seen.back(), MetadataQuery::didFinishGatheringNotification);
    // Every notification between the first and the last must be a progress one.
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], MetadataQuery::gatheringProgressNotification);
    EXPECT_FALSE(onMainThread);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(query.resultCount(), 250u);
    EXPECT_FALSE(query.isGathering());
    EXPECT_TRUE(query.isStopped());
}

// Without setOperationQueue, notifications go to the main queue, so the test pumps it with
// MainQueue::runUntil until the handler has stopped the query.
TEST(MetadataQuery, WithoutAQueueNotificationsArriveOnTheMainQueue) {
    FixtureTree tree(home() / "scope");
    tree.file("x.dmg");
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::inFolder(tree.root())});
    bool finishedOnMain = false;
    platform::ObserverToken token(
        NotificationCenter::defaultCenter(),
        NotificationCenter::defaultCenter().addObserver(
            MetadataQuery::didFinishGatheringNotification,
            [&](const platform::Notification&) {
                finishedOnMain = platform::dispatch::isMainThread();
                query.stopQuery();
            },
            &query));
    ASSERT_TRUE(query.startQuery());
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return query.isStopped(); }));
    EXPECT_TRUE(finishedOnMain);
    EXPECT_EQ(query.resultCount(), 1u);
}

// Changing scopes between runs replaces the results: the second gathering finds only the second
// folder's two files.
TEST(MetadataQuery, RestartSearchesOnlyTheNewScopes) {
    FixtureTree first(home() / "first");
    first.file("one.dmg");
    FixtureTree second(home() / "second");
    second.file("two.iso").file("three.pkg");
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::inFolder(first.root())});
    EXPECT_EQ(gather(query).size(), 1u);
    query.setSearchScopes({MetadataSearchScope::inFolder(second.root())});
    EXPECT_EQ(pathsOf(gather(query), second.root()), (std::vector<std::string>{"three.pkg", "two.iso"}));
}

// Stopping right after the start may leave a partial result, so only an upper bound of 40 is
// checked, and waitUntilStopped must still return.
TEST(MetadataQuery, StopDuringGatheringKeepsWhatWasFoundAndReleasesWaiters) {
    FixtureTree tree(home() / "scope");
    for (int i = 0; i < 40; ++i) tree.file("d" + std::to_string(i) + "/f.dmg");
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::inFolder(tree.root())});
    ASSERT_TRUE(query.startQuery());
    query.stopQuery();
    query.waitUntilStopped();
    EXPECT_TRUE(query.isStopped());
    EXPECT_FALSE(query.isStarted());
    EXPECT_LE(query.resultCount(), 40u);
    // A stopped query can run again and then finds everything.
    EXPECT_EQ(gather(query).size(), 40u);
}

// With updates disabled, gathering finishes but publishes nothing; enabling updates makes both
// found files visible.
TEST(MetadataQuery, DisabledUpdatesHoldTheResultsBack) {
    FixtureTree tree(home() / "scope");
    tree.file("a.dmg").file("b.dmg");
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setSearchScopes({MetadataSearchScope::inFolder(tree.root())});
    query.disableUpdates();
    EXPECT_TRUE(gather(query).empty());
    query.enableUpdates();
    EXPECT_EQ(query.resultCount(), 2u);
}

// Staying on the scope's device still walks nested folders on that same device.
TEST(MetadataQuery, StayingOnTheScopeDeviceStillFindsEverythingOnThatDevice) {
    FixtureTree tree(home() / "scope");
    tree.file("a.dmg").file("x/y/b.iso");
    MetadataQuery query;
    query.setPredicate(imagesAndPackages());
    query.setStaysOnScopeDevice(true);
    query.setSearchScopes({MetadataSearchScope::inFolder(tree.root())});
    EXPECT_EQ(pathsOf(gather(query), tree.root()), (std::vector<std::string>{"a.dmg", "x/y/b.iso"}));
}

// Our mount table names "far-share" another machine's share (the folders are plain ones): a walk
// from above passes it, one that starts at it walks it, as the user chose.
TEST(MetadataQuery, PassesAnotherMachinesShareBelowAScopeAndWalksOneAtTheScope) {
    // Canonical so the scope matches the path under which the share fixture records its share.
    const fs::path scope = fs::canonical(TestEnvironment::current().root()) / "walked";
    kxptest::FixtureShare share(scope);
    // An empty failure string means the share fixture was set up.
    ASSERT_EQ(share.failure(), "");
    FixtureTree(scope).file("far-share/inner/a.dmg").file("near-folder/inner/b.dmg").file("c.dmg");
    // The link row checks that a scope named through a link still passes the share below it.
    fs::create_directory_symlink(scope, TestEnvironment::current().root() / "link-to-walked");
    struct Row {
        const char* name;
        fs::path scope;
        std::vector<std::string> found;
    };
    const Row rows[] = {
        {"above", scope, {"c.dmg", "near-folder/inner/b.dmg"}},
        {"throughALink", TestEnvironment::current().root() / "link-to-walked", {"c.dmg", "near-folder/inner/b.dmg"}},
        {"atTheShare", share.share(), {"inner/a.dmg"}},
        {"inTheShare", share.share() / "inner", {"a.dmg"}},
    };
    for (const Row& row : rows) {
        // SCOPED_TRACE labels each failure with the row's name.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(searchIn(row.scope, imagesAndPackages()), row.found);
    }
}

namespace {

// The expected result is empty; this walk runs only for the lookups it makes, which the trap
// counts.
void walkBesideAShare() {
    const fs::path scope = fs::canonical(TestEnvironment::current().root()) / "walked";
    kxptest::FixtureShare share(scope);
    ASSERT_EQ(share.failure(), "");
    EXPECT_EQ(searchIn(scope, imagesAndPackages()), std::vector<std::string>{});
}

}  // namespace

// On a share whose server is gone, any lookup there never returns: the walk never looks up the
// share's own name, on whatever thread. This test runs itself again in a child, under a trap that
// counts the lookups through a name.
TEST(MetadataQuery, NeverLooksUpAShareBelowItsScope) {
    // The pairs state that "far-share" must never be looked up and "near-folder" must be, in the
    // child run of walkBesideAShare.
    kxptest::expectLookupsOfThisTest(walkBesideAShare, {{"far-share", false}, {"near-folder", true}});
}

// A disk image or a bundle mounted into the scope (a file or folder bind mount of the same disk)
// is another file system's: it is never offered for removal.
TEST(MetadataQueryAsRoot, MountPointsAreNeverOffered) {
    // Skipped unless running as root, since mounting needs it.
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root (mounts): runs in the root pass";
    FixtureTree source(home() / "source");
    source.file("real.dmg", "12345").file("Real.app/Contents/Info.plist");
    FixtureTree tree(home() / "scope");
    // "mounted.dmg" and "Mounted.app" are empty targets that the mounts will cover.
    tree.file("own.dmg", "1").file("mounted.dmg", "").file("Own.app/Contents/Info.plist").dir("Mounted.app");
    kxptest::ScopedMount bundle(source.path("Real.app"), tree.path("Mounted.app"));
    // When the bind mount cannot be made, the test is skipped with the reason the fixture gives.
    if (!bundle.mounted()) GTEST_SKIP() << bundle.why();
    // A file is bind-mounted onto a file (the scoped mount makes folders).
    ASSERT_EQ(::mount(source.path("real.dmg").c_str(), tree.path("mounted.dmg").c_str(), nullptr, MS_BIND, nullptr), 0);
    // Neither mounted entry is offered, though each now shows real content of a matching kind.
    EXPECT_EQ(searchIn(tree.root(), imagesAndPackages()), (std::vector<std::string>{"own.dmg"}));
    MetadataPredicate bundles;
    bundles.contentTypePrefixes = {"com.apple.application-bundle"};
    EXPECT_EQ(searchIn(tree.root(), bundles), (std::vector<std::string>{"Own.app"}));
    ::umount2(tree.path("mounted.dmg").c_str(), MNT_DETACH);
}

// A folder the user chose on a share whose server then stopped answering: the walk waits in a
// lookup until the share answers. Dropping the query (a page cancelled, the program quitting) must
// not wait for it: the walk ends on its own once the share answers.
TEST(MetadataQueryAsRoot, DroppingAQueryStuckOnAStalledShareDoesNotWaitForItsWalk) {
    // Skipped unless running as root, since the stalled share is a FUSE mount.
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root (a FUSE mount): runs in the root pass";
    FixtureTree source(home() / "source");
    source.file("a/b.dmg", "12345");
    kxptest::StalledShare share(source.root(), TestEnvironment::current().tmp() / "share", home() / "server");
    if (!share.mounted()) GTEST_SKIP() << share.why();
    auto query = std::make_unique<MetadataQuery>();
    query->setPredicate(imagesAndPackages());
    query->setSearchScopes({MetadataSearchScope::inFolder(share.target())});
    // Held until dropped: a query that is dropped waited for would wait the whole bound.
    share.stall(std::chrono::seconds(30));
    ASSERT_TRUE(query->startQuery());
    // This confirms the walk is blocked in a lookup on the share before the query is dropped.
    ASSERT_TRUE(share.waitUntilWaitedOn()) << "the walk never reached the share";

    // Destroying the query while its walk is blocked must return without waiting for the share.
    query.reset();

    // releasedByBound reports whether the share was released only because the 30-second bound ran
    // out.
    EXPECT_FALSE(share.releasedByBound()) << "dropping the query waited for the share to answer";
}
