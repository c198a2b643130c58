/*
 * Tests PLFileObject, which wraps a path and reports existence, attributes, dates, size, type,
 * icon and display name, along with selection and removal state and their observers. Trees are
 * built under the environment's "files" folder with chained FixtureTree calls, at() turns seconds
 * into wall times, and themed() builds the expected value for an icon taken from a theme.
 * Attributes are read once at construction; the size is measured lazily and kept once it is
 * nonzero, and the type is cached at its first read. Application bundles take their display name
 * and icon from Info.plist and localisation tables, never through a link. A link that may lead
 * onto a share listed in the mount table is not followed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "Platform/FileManager.h"
#include "Platform/PropertyList.h"
#include "support/AppBundleFixture.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;

namespace {

// Every test shares this root, so paths must not collide across tests run in one environment.
FixtureTree tree() {
    auto root = kxptest::TestEnvironment::current().root() / "files";
    fs::create_directories(root);
    return FixtureTree(root);
}

// duration_cast truncates toward zero, so a fraction finer than the clock's tick is dropped; the
// half second in 1700000000.5 is expected to survive.
platform::Clock::WallTime at(double secondsSince1970) {
    return platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(
        std::chrono::duration<double>(secondsSince1970)));
}

// A theme's icon with no file of its own, for a folder (or a link to one) or anything else.
PLFileIcon themed(const std::string& themeName, bool folder) {
    // The first member is the icon's file, left empty because a themed icon has none. The folder
    // flag is set separately, since aggregate initialisation covers only the leading members.
    PLFileIcon icon{{}, themeName};
    icon.folder = folder;
    return icon;
}

}  // namespace

TEST(PLFileObject, ReadsAnExistingFile) {
    auto t = tree();
    // Setting the modification time explicitly lets the date be compared exactly, to the half
    // second.
    t.file("docs/Report.PDF", "12345").modified("docs/Report.PDF", at(1700000000.5));
    PLFileObject file(t.path("docs/Report.PDF").string());

    EXPECT_TRUE(file.exists());
    EXPECT_FALSE(file.isDirectory());
    EXPECT_EQ(file.fileName(), "Report.PDF");
    EXPECT_EQ(file.displayName(), "Report.PDF");
    EXPECT_EQ(file.fileSize(), 5u);
    ASSERT_TRUE(file.fileAttributes().has_value());
    ASSERT_TRUE(file.modificationDate().has_value());
    EXPECT_DOUBLE_EQ(file.modificationDate()->secondsSince1970, 1700000000.5);
    // The creation date is the birth time when the filesystem records one.
    EXPECT_EQ(file.creationDate().has_value(), file.fileAttributes()->created.has_value());
    // The extension match ignores case: ".PDF" still gives a document.
    EXPECT_EQ(file.fileType(), PLFileType::document);
    EXPECT_EQ(file.fileIcon(), (PLFileIcon{{}, "x-office-document"}));
    EXPECT_FALSE(file.lastUsedDate().has_value());
    EXPECT_FALSE(file.isSelected());
    EXPECT_FALSE(file.isRemoved());
    EXPECT_FALSE(file.bundleId().has_value());
}

TEST(PLFileObject, FolderSizeIsTheSumOfItsWholeTreeAndItsTypeIsFolder) {
    auto t = tree();
    // The directory's name ends in ".zip", but a folder is typed as a folder. Its size adds up the
    // files anywhere below it: 3 + 4 = 7, and the empty folder adds nothing.
    t.file("Photos.zip/a.txt", "abc").file("Photos.zip/inner/b.bin", "defg").dir("Photos.zip/empty");
    PLFileObject folder(t.path("Photos.zip").string());
    EXPECT_TRUE(folder.isDirectory());
    EXPECT_EQ(folder.fileSize(), 7u);
    EXPECT_EQ(folder.fileType(), PLFileType::folder);
    EXPECT_EQ(folder.fileIcon().themeName, "folder");
}

TEST(PLFileObject, IconFollowsLinksToFoldersAndNamesEverythingElseByItsExtension) {
    auto t = tree();
    t.file("app.log", "x").file("shot.png", "x").file("README", "x").dir("folder.log");
    t.symlink("to-folder.png", "folder.log").symlink("to-file.zip", "shot.png").symlink("dangling.mp3", "gone");
    const struct {
        const char* name;
        const char* themeName;
    } cases[] = {
        {"app.log", "text-x-generic"},         {"shot.png", "image-x-generic"},
        {"README", "text-x-generic"},          {"folder.log", "folder"},
        {"to-folder.png", "folder"},           {"to-file.zip", "package-x-generic"},
        {"dangling.mp3", "audio-x-generic"},
    };
    // A link is followed only to decide whether it leads to a folder. "to-file.zip" points at a
    // PNG but is named by its own ".zip" extension. A dangling link and "README", which has no
    // extension, also get a theme chosen from their names.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PLFileObject(t.path(c.name).string()).fileIcon(), themed(c.themeName, c.themeName == std::string("folder")));
    }
}

TEST(PLFileObject, MissingPathHasNoAttributesNoDatesNoSizeAndTheTypeOfItsExtension) {
    // A missing item is still typed by its extension, with case ignored (".MOV" gives video), and
    // still gets a themed icon.
    PLFileObject missing((kxptest::TestEnvironment::current().root() / "gone/movie.MOV").string());
    EXPECT_FALSE(missing.exists());
    EXPECT_FALSE(missing.isDirectory());
    EXPECT_FALSE(missing.fileAttributes().has_value());
    EXPECT_FALSE(missing.creationDate().has_value());
    EXPECT_FALSE(missing.modificationDate().has_value());
    EXPECT_EQ(missing.fileSize(), 0u);
    EXPECT_EQ(missing.fileType(), PLFileType::video);
    EXPECT_EQ(missing.displayName(), "movie.MOV");
    EXPECT_FALSE(missing.fileIcon().themeName.empty());
}

TEST(PLFileObject, DanglingLinkCountsAsMissingAndHasNoAttributes) {
    auto t = tree();
    t.symlink("link.txt", "nowhere.txt");
    // The link itself exists, but exists() answers for its missing target.
    PLFileObject link(t.path("link.txt").string());
    EXPECT_FALSE(link.exists());
    EXPECT_FALSE(link.fileAttributes().has_value());  // not read for an item that does not exist
}

TEST(PLFileObject, KeepsThePathAsGiven) {
    // The path is stored verbatim: "~" is not expanded and ".." is not resolved.
    PLFileObject file("~/Documents/../x.txt");
    EXPECT_EQ(file.filePath(), "~/Documents/../x.txt");
    EXPECT_FALSE(file.exists());
}

TEST(PLFileObject, AttributesAreReadOnceAtConstruction) {
    auto t = tree();
    t.file("a.txt", "abc").modified("a.txt", at(1600000000));
    PLFileObject file(t.path("a.txt").string());
    // exists() looks again at each call and turns false, while the modification date still comes
    // from the snapshot taken at construction.
    fs::remove(t.path("a.txt"));
    EXPECT_FALSE(file.exists());
    ASSERT_TRUE(file.modificationDate().has_value());
    EXPECT_DOUBLE_EQ(file.modificationDate()->secondsSince1970, 1600000000);
}

TEST(PLFileObject, SizeIsMeasuredAgainWhileZeroAndKeptOnceKnown) {
    auto t = tree();
    t.file("grow.log", "").dir("data").dir("deep/inner");
    struct Case {
        std::string path, grow, growMore;  // what fills the item, then what follows
        std::uint64_t first, more;
    };
    // t.file overwrites a file, so grow.log goes from 4 to 9 bytes. Each folder ends up with 4 + 9
    // = 13 bytes once both files are inside.
    const std::vector<Case> cases{
        {"grow.log", "grow.log", "grow.log", 4, 9},
        {"data", "data/a.bin", "data/b.bin", 4, 13},
        {"deep", "deep/inner/a.bin", "deep/b.bin", 4, 13},
    };
    std::vector<std::unique_ptr<PLFileObject>> items;
    for (const auto& c : cases) {
        items.push_back(std::make_unique<PLFileObject>(t.path(c.path).string()));
        EXPECT_EQ(items.back()->fileSize(), 0u) << c.path;
        // Reading zero twice shows that zero is never stored as a known size.
        EXPECT_EQ(items.back()->fileSize(), 0u) << c.path;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.path);
        t.file(c.grow, "1234");
        EXPECT_EQ(items[i]->fileSize(), c.first);  // an empty item is measured again at every read
        t.file(c.growMore, "123456789");
        EXPECT_EQ(items[i]->fileSize(), c.first);  // a known size is kept
        // After forgetFileSize the size is unknown again, so the next read measures the tree
        // afresh.
        items[i]->forgetFileSize();
        EXPECT_EQ(items[i]->fileSize(), c.more);
    }
}

TEST(PLFileObject, SetFileSizeSparesTheLookupAndIgnoresZero) {
    PLFileObject missing((kxptest::TestEnvironment::current().root() / "nothing-here").string());
    // An explicit size spares the lookup, even for a path that does not exist.
    missing.setFileSize(1234);
    EXPECT_EQ(missing.fileSize(), 1234u);
    // Zero means unknown and is ignored, so neither a set size nor a measured size can be reset by
    // writing 0.
    missing.setFileSize(0);
    EXPECT_EQ(missing.fileSize(), 1234u);

    auto t = tree();
    t.file("five.txt", "12345");
    PLFileObject file(t.path("five.txt").string());
    EXPECT_EQ(file.fileSize(), 5u);
    file.setFileSize(0);
    EXPECT_EQ(file.fileSize(), 5u);
}

TEST(PLFileObject, FileTypeStaysCachedAfterThePathChangesWhileTheComputedTypeFollows) {
    PLFileObject file("/somewhere/song.mp3");
    EXPECT_EQ(file.fileType(), PLFileType::audio);
    // setFilePath changes the name at once but not the cached type. computedFileType works from
    // the current path and gives image.
    file.setFilePath("/somewhere/picture.png");
    EXPECT_EQ(file.fileType(), PLFileType::audio);
    EXPECT_EQ(file.computedFileType(), PLFileType::image);
    EXPECT_EQ(file.fileName(), "picture.png");
}

TEST(PLFileObject, SelectStateChangedIsCalledOnlyWhenTheSelectionChanges) {
    PLFileObject file("/x/a.txt");
    int changes = 0;
    std::vector<bool> told;
    file.setSelectStateChanged([&] { ++changes; });
    // The observer checks that the new value is already stored when it is called.
    file.addObserver(PLFileObject::ObservedProperty::isSelected, [&](bool value) {
        told.push_back(value);
        EXPECT_EQ(file.isSelected(), value);
    });

    file.setIsSelected(true);
    EXPECT_EQ(changes, 1);
    file.setIsSelected(true);
    EXPECT_EQ(changes, 1);
    file.setIsSelected(false);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(file.isSelected());
    // The change callback fires only when the value differs, while observers hear repeated writes
    // as well.
    EXPECT_EQ(told, (std::vector<bool>{true, true, false}));  // observers hear every write
}

TEST(PLFileObject, RemovalStateIsStoredAndAnnouncedToItsOwnObserversOnly) {
    PLFileObject file("/x/a.txt");
    int selectChanges = 0;
    std::vector<bool> removedTold, selectedTold;
    file.setSelectStateChanged([&] { ++selectChanges; });
    auto token = file.addObserver(PLFileObject::ObservedProperty::isRemoved, [&](bool v) { removedTold.push_back(v); });
    file.addObserver(PLFileObject::ObservedProperty::isSelected, [&](bool v) { selectedTold.push_back(v); });

    // Removal writes reach only isRemoved observers and never call the selection change callback.
    file.setIsRemoved(true);
    file.setIsRemoved(true);
    EXPECT_TRUE(file.isRemoved());
    EXPECT_EQ(removedTold, (std::vector<bool>{true, true}));
    EXPECT_TRUE(selectedTold.empty());
    EXPECT_EQ(selectChanges, 0);

    // The token returned by addObserver detaches just that observer; later writes still update the
    // state.
    file.removeObserver(token);
    file.setIsRemoved(false);
    EXPECT_EQ(removedTold.size(), 2u);
    EXPECT_FALSE(file.isRemoved());
}

TEST(PLFileObject, PlainFieldsKeepWhatIsWritten) {
    PLFileObject file("/x/a.txt");
    file.setBundleId("com.example.app");
    file.setLocalizedName("本地");
    file.setBundleVersion("2.1");
    file.setLastUsedDate(platform::Date{42});
    // The error is built from errno EACCES with the path and reads back as permission denied.
    file.setRemoveError(platform::Error::fromErrno(EACCES, "/x/a.txt"));
    EXPECT_EQ(file.bundleId(), "com.example.app");
    EXPECT_EQ(file.localizedName(), "本地");
    EXPECT_EQ(file.bundleVersion(), "2.1");
    EXPECT_EQ(file.lastUsedDate(), platform::Date{42});
    ASSERT_TRUE(file.removeError().has_value());
    EXPECT_TRUE(file.removeError()->isPermissionDenied());
}

TEST(PLFileObject, ApplicationBundleShowsItsDisplayNameAndItsOwnIcon) {
    auto t = tree();
    auto app = kxptest::makeAppBundle(t.root(), "Foo", "com.example.foo", {});
    auto info = platform::PropertyList::readFile(app / "Contents/Info.plist");
    ASSERT_TRUE(info.ok());
    auto dict = *info->get<platform::Dict>();
    // CFBundleDisplayName supplies the shown name. CFBundleIconFile "AppIcon" is looked up as
    // Contents/Resources/AppIcon.png.
    dict["CFBundleDisplayName"] = "Foo Deluxe";
    dict["CFBundleIconFile"] = "AppIcon";
    ASSERT_TRUE(platform::PropertyList::writeFile(app / "Contents/Info.plist", dict));
    t.file("Foo.app/Contents/Resources/AppIcon.png", "png");

    PLFileObject file(app.string());
    EXPECT_EQ(file.fileName(), "Foo.app");
    EXPECT_EQ(file.displayName(), "Foo Deluxe");
    EXPECT_EQ(file.fileIcon().file, app / "Contents/Resources/AppIcon.png");
    ASSERT_TRUE(file.fileIcon().contents);
    // The icon carries the file's bytes as well as its path.
    EXPECT_EQ(*file.fileIcon().contents, "png");
    EXPECT_EQ(file.fileType(), PLFileType::folder);

    fs::remove(app / "Contents/Resources/AppIcon.png");
    // The icon is kept on the object, so deleting the file does not change it. A fresh object
    // falls back to the themed application icon, with the folder flag set.
    EXPECT_EQ(file.fileIcon().file, app / "Contents/Resources/AppIcon.png");  // cached

    PLFileObject again(app.string());
    EXPECT_EQ(again.fileIcon(), themed("application-x-executable", true));
}

TEST(PLFileObject, ApplicationWithoutDisplayNameShowsItsFolderNameWithoutExtension) {
    auto t = tree();
    auto app = kxptest::makeAppBundle(t.root(), "Bar", "com.example.bar", {});
    // The dictionary is rewritten with only an identifier, so the name falls back to the folder's
    // name without ".app".
    ASSERT_TRUE(platform::PropertyList::writeFile(app / "Contents/Info.plist",
                                                  platform::Dict{{"CFBundleIdentifier", "com.example.bar"}}));
    PLFileObject file(app.string());
    EXPECT_EQ(file.displayName(), "Bar");
}

TEST(PLFileObject, ApplicationDisplayNameIsTheLocalisedOneWhenTheBundleHasIt) {
    auto t = tree();
    auto app = kxptest::makeAppBundle(t.root(), "Qux", "com.example.qux", {});
    // Whatever language the lookup settles on, it finds the same table.
    for (const char* language : {"en", "zh-Hans"})
        t.file(std::string("Qux.app/Contents/Resources/Localization/") + language + "/InfoPlist.json",
               R"({"CFBundleDisplayName": "Qux 本地"})");
    PLFileObject file(app.string());
    EXPECT_EQ(file.displayName(), "Qux 本地");
}

// An application's icon and localized name are read as its Info.plist is judged: a link below the
// bundle (to the resources folder, the language folder, the table or the icon) is never followed,
// and the bundle shows its own name and the application icon instead.
TEST(PLFileObject, AnApplicationsIconAndLocalizedNameAreNeverReadThroughALink) {
    auto t = tree();
    // Resolved with canonical so that every link target is an absolute path with no links inside
    // it.
    const fs::path elsewhere = fs::canonical(t.root()) / "elsewhere";
    t.file("elsewhere/Resources/AppIcon.png", "png")
        .file("elsewhere/Resources/Localization/en/InfoPlist.json", R"({"CFBundleDisplayName": "Taken"})")
        .file("elsewhere/Resources/Localization/zh-Hans/InfoPlist.json", R"({"CFBundleDisplayName": "Taken"})");
    const struct {
        const char* name;
        std::vector<std::pair<const char*, std::string>> links;  // below Contents/Resources
    } cases[] = {
        {"Resources", {{"", (elsewhere / "Resources").string()}}},
        {"LanguageFolders",
         {{"Localization/en", (elsewhere / "Resources/Localization/en").string()},
          {"Localization/zh-Hans", (elsewhere / "Resources/Localization/zh-Hans").string()},
          {"AppIcon.png", (elsewhere / "Resources/AppIcon.png").string()}}},
        {"Tables",
         {{"Localization/en/InfoPlist.json", (elsewhere / "Resources/Localization/en/InfoPlist.json").string()},
          {"Localization/zh-Hans/InfoPlist.json", (elsewhere / "Resources/Localization/zh-Hans/InfoPlist.json").string()}}},
    };
    // Each case makes its own bundle named after the case, so the expected display name is simply
    // the case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = kxptest::makeAppBundle(t.root(), c.name, std::string("com.example.") + c.name, {});
        auto info = platform::PropertyList::readFile(app / "Contents/Info.plist");
        ASSERT_TRUE(info.ok());
        auto dict = *info->get<platform::Dict>();
        dict["CFBundleIconFile"] = "AppIcon";
        ASSERT_TRUE(platform::PropertyList::writeFile(app / "Contents/Info.plist", dict));
        for (const auto& [below, target] : c.links) {
            // An empty entry stands for Contents/Resources itself, which the "Resources" case
            // replaces with one link to the folder elsewhere.
            const fs::path link = *below ? app / "Contents/Resources" / below : app / "Contents/Resources";
            // Clears whatever the fixture put at that place, since a link cannot be created over
            // an existing file or folder.
            fs::remove_all(link);
            fs::create_directories(link.parent_path());
            fs::create_symlink(target, link);
        }
        PLFileObject file(app.string());
        EXPECT_EQ(file.displayName(), c.name);
        EXPECT_EQ(file.fileIcon(), themed("application-x-executable", true));
    }
}

// A link that may lead onto another machine's files (a share whose server may be gone) is not
// followed: it keeps its own attributes and is named by its extension. A link that stays on this
// computer is followed as ever, but never below a bundle: one whose Contents is a link is no
// application. The share is a plain folder that our mount table calls NFS.
TEST(PLFileObject, ALinkThatMayLeadOntoAShareIsNotFollowed) {
    auto t = tree();
    // Canonical paths, so the share's path in the mount table matches the link targets exactly.
    const fs::path files = fs::canonical(t.root());
    t.dir("share/folder").dir("local/folder");
    kxptest::writeInfoPlist(files / "share/Remote.app", "com.example.remote");
    kxptest::writeInfoPlist(files / "app-parts/Local.app", "com.example.local");
    // Remote.app's Contents leads onto the share, while Local.app's Contents stays on this
    // computer. Neither is treated as an application, because both Contents folders are links.
    t.dir("Remote.app").symlink("Remote.app/Contents", (files / "share/Remote.app/Contents").string());
    t.dir("Local.app").symlink("Local.app/Contents", (files / "app-parts/Local.app/Contents").string());
    t.symlink("share-folder.png", (files / "share/folder").string())
        .symlink("share-gone.mp3", (files / "share/gone").string())
        .symlink("local-folder.png", (files / "local/folder").string())
        .symlink("dangling.mp3", (files / "local/gone").string());
    // A fake mountinfo under the system root lists the root as ext4 and files/share as nfs4, and
    // this is what marks the share as remote.
    FixtureTree(kxptest::TestEnvironment::current().systemRoot())
        .file("proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                     "40 22 0:60 / " + (files / "share").string() + " rw - nfs4 host:/export rw\n");
    const struct {
        const char* name;
        bool exists, attributes, directory;
        const char* themeName;
        const char* displayName;
    } cases[] = {
        {"share-folder.png", true, true, false, "image-x-generic", "share-folder.png"},
        {"share-gone.mp3", true, true, false, "audio-x-generic", "share-gone.mp3"},
        {"Remote.app", true, true, true, "folder", "Remote.app"},  // its bundle lies on the share
        {"local-folder.png", true, true, true, "folder", "local-folder.png"},
        {"dangling.mp3", false, false, false, "audio-x-generic", "dangling.mp3"},
        {"Local.app", true, true, true, "folder", "Local.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PLFileObject file((files / c.name).string());
        EXPECT_EQ(file.exists(), c.exists);
        EXPECT_EQ(file.fileAttributes().has_value(), c.attributes);
        EXPECT_EQ(file.isDirectory(), c.directory);
        EXPECT_EQ(file.fileIcon(), themed(c.themeName, c.directory));
        EXPECT_EQ(file.displayName(), c.displayName);
    }
}
