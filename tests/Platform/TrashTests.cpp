#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KXPelorin/CoreServices/DuplicatedFile/DuplicateFixtures.h"
#include "Platform/Trash.h"
#include "support/FakeClock.h"
#include "support/FixtureTree.h"
#include "support/RealTimeWait.h"
#include "support/SshfsShare.h"
#include "support/SyscallTrap.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

using kxptest::FakeClock;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
using kxptest::namesIn;
using platform::Trash;
namespace fs = std::filesystem;

namespace {

fs::path tmp() { return TestEnvironment::current().tmp(); }
fs::path home() { return TestEnvironment::current().home(); }
fs::path trashRoot() { return home() / ".local/share/Trash"; }
fs::path filesDir() { return trashRoot() / "files"; }
fs::path infoDir() { return trashRoot() / "info"; }

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

dev_t deviceOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_dev : 0;
}

platform::Clock::WallTime utc(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute) + seconds(second);
}

void useLayout(const char* name) { setenv("KXP_SETTING_LAYOUT", name, 1); }

// Puts the entry `name` of the home Trash back where it came from, as a file manager does: never
// over a file that took that place meanwhile.
bool restore(const std::string& name) {
    const auto original = Trash::originalPath(name);
    const fs::path entry = filesDir() / name;
    if (!original || ::link(entry.c_str(), original->c_str()) != 0) return false;
    return ::unlink(entry.c_str()) == 0 && ::unlink(Trash::informationFile(name).c_str()) == 0;
}

}  // namespace

TEST(Trash, EnsureFoldersMakesPrivateFilesAndInfoFolders) {
    ::umask(022);
    ASSERT_TRUE(Trash::ensureFolders());
    EXPECT_EQ(modeOf(trashRoot()), 0700u);
    EXPECT_EQ(modeOf(filesDir()), 0700u);
    EXPECT_EQ(modeOf(infoDir()), 0700u);
    EXPECT_EQ(Trash::filesFolder(), filesDir());
    // A second call leaves what is there.
    FixtureTree(filesDir()).file("kept", "x");
    ASSERT_TRUE(Trash::ensureFolders());
    EXPECT_EQ(readAll(filesDir() / "kept"), "x");
}

TEST(Trash, TrashWritesTheInfoFileThenMovesTheItem) {
    FakeClock clock(utc(2026, 1, 15, 8, 30, 5));
    FixtureTree tree(tmp());
    tree.file("notes.txt", "hello");

    auto entry = Trash::trash(tree.path("notes.txt"));
    ASSERT_TRUE(entry) << entry.error().description();
    EXPECT_EQ(*entry, filesDir() / "notes.txt");
    EXPECT_FALSE(present(tree.path("notes.txt")));
    EXPECT_EQ(readAll(filesDir() / "notes.txt"), "hello");
    // Local time (CET in winter: UTC+1).
    EXPECT_EQ(readAll(infoDir() / "notes.txt.trashinfo"),
              "[Trash Info]\nPath=" + tmp().string() + "/notes.txt\nDeletionDate=2026-01-15T09:30:05\n");
    EXPECT_EQ(Trash::originalPath("notes.txt"), tree.path("notes.txt"));
}

TEST(Trash, DeletionDateIsLocalTimeWithDaylightSaving) {
    FakeClock clock(utc(2026, 7, 1, 22, 59, 59));  // CEST: UTC+2, the next day
    FixtureTree tree(tmp());
    tree.file("summer");
    ASSERT_TRUE(Trash::trash(tree.path("summer")));
    std::string info = readAll(infoDir() / "summer.trashinfo");
    EXPECT_NE(info.find("\nDeletionDate=2026-07-02T00:59:59\n"), std::string::npos) << info;
}

TEST(Trash, PathIsPercentEncodedAndDecodedBack) {
    FixtureTree tree(tmp());
    const std::string name = "a b%c 文件 #?&+=;.txt";
    tree.file("my docs/" + name, "content");
    ASSERT_TRUE(Trash::trash(tree.path("my docs/" + name)));
    // The test folder's own path holds only unreserved characters.
    ASSERT_EQ(tmp().string().find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~/"),
              std::string::npos);
    std::string info = readAll(infoDir() / (name + ".trashinfo"));
    EXPECT_NE(info.find("\nPath=" + tmp().string() +
                        "/my%20docs/a%20b%25c%20%E6%96%87%E4%BB%B6%20%23%3F%26%2B%3D%3B.txt\n"),
              std::string::npos)
        << info;
    EXPECT_EQ(readAll(filesDir() / name), "content");
    EXPECT_EQ(Trash::originalPath(name), tree.path("my docs/" + name));
}

TEST(Trash, OriginalPathReadsRelativeAndRejectsBrokenInfo) {
    ASSERT_TRUE(Trash::ensureFolders());
    struct Case {
        const char* info;
        std::optional<fs::path> expected;
    };
    const std::vector<Case> cases = {
        {"[Trash Info]\nPath=/x/a%20b\nDeletionDate=2026-01-01T00:00:00\n", fs::path("/x/a b")},
        // Relative paths count from the folder holding the Trash.
        {"[Trash Info]\nPath=docs/f\n", home() / ".local/share/docs/f"},
        {"[Trash Info]\r\nPath=/crlf\r\n", fs::path("/crlf")},
        {"[Other]\nPath=/wrong/group\n", std::nullopt},
        {"[Trash Info]\nPath=/bad%2\n", std::nullopt},
        {"[Trash Info]\nPath=/bad%zz\n", std::nullopt},
        {"[Trash Info]\nPath=/nul%00byte\n", std::nullopt},
        {"[Trash Info]\nDeletionDate=2026-01-01T00:00:00\n", std::nullopt},
    };
    int i = 0;
    for (const auto& c : cases) {
        std::string name = "entry" + std::to_string(i++);
        std::ofstream(infoDir() / (name + ".trashinfo")) << c.info;
        EXPECT_EQ(Trash::originalPath(name), c.expected) << c.info;
    }
    EXPECT_EQ(Trash::originalPath("missing"), std::nullopt);
    EXPECT_EQ(Trash::originalPath("../info/entry0"), std::nullopt);
    EXPECT_EQ(Trash::originalPath(""), std::nullopt);
}

TEST(Trash, CollidingNamesGetNumbersBeforeTheExtension) {
    FixtureTree tree(tmp());
    struct Case {
        std::string name;
        bool folder;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"report.pdf", false, {"report.pdf", "report.2.pdf", "report.3.pdf"}},
        {"Tool.app", true, {"Tool.app", "Tool.2.app"}},
        {"noext", false, {"noext", "noext.2"}},
        {".hidden", false, {".hidden", ".hidden.2"}},
        {"trailing.", false, {"trailing.", "trailing..2"}},
    };
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            if (c.folder)
                tree.file(c.name + "/Contents/Info.plist", std::to_string(i));
            else
                tree.file(c.name, std::to_string(i));
            auto entry = Trash::trash(tree.path(c.name));
            ASSERT_TRUE(entry) << entry.error().description();
            EXPECT_EQ(entry->filename(), c.expected[i]);
            EXPECT_TRUE(present(infoDir() / (c.expected[i] + ".trashinfo"))) << c.expected[i];
            EXPECT_EQ(Trash::originalPath(c.expected[i]), tree.path(c.name));
        }
    }
    // Every earlier entry kept its own content.
    EXPECT_EQ(readAll(filesDir() / "report.pdf"), "0");
    EXPECT_EQ(readAll(filesDir() / "report.2.pdf"), "1");
    EXPECT_EQ(readAll(filesDir() / "Tool.2.app/Contents/Info.plist"), "1");
}

TEST(Trash, OrphanEntriesAndInfoFilesAreNeverOverwritten) {
    ASSERT_TRUE(Trash::ensureFolders());
    FixtureTree(filesDir()).file("orphan", "old entry");
    std::ofstream(infoDir() / "lonely.trashinfo") << "[Trash Info]\nPath=/somewhere/lonely\n";
    FixtureTree tree(tmp());
    tree.file("orphan", "new").file("lonely", "new");

    auto first = Trash::trash(tree.path("orphan"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "orphan.2");
    EXPECT_EQ(readAll(filesDir() / "orphan"), "old entry");
    EXPECT_FALSE(present(infoDir() / "orphan.trashinfo"));  // the claim was given back

    auto second = Trash::trash(tree.path("lonely"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "lonely.2");
    EXPECT_EQ(Trash::originalPath("lonely"), fs::path("/somewhere/lonely"));
}

TEST(Trash, LongNamesAreShortenedSoTheInfoFileFits) {
    FixtureTree tree(tmp());
    // 250 bytes: the item fits, "<name>.trashinfo" would not.
    std::string name;
    while (name.size() < 240) name += "文";  // 3 bytes each: 240 bytes
    name += "abcdef.txt";
    tree.file(name, "long");
    auto entry = Trash::trash(tree.path(name));
    ASSERT_TRUE(entry) << entry.error().description();
    std::string kept = entry->filename().string();
    EXPECT_LE(kept.size() + std::string(".trashinfo").size(), 255u);
    EXPECT_EQ(kept.substr(kept.size() - 4), ".txt");
    EXPECT_EQ(readAll(*entry), "long");
    EXPECT_EQ(Trash::originalPath(kept), tree.path(name));
}

TEST(Trash, ALinkIsTrashedItselfAndNoLinkedFolderAboveItIsFollowed) {
    FixtureTree tree(tmp());
    tree.file("real/target", "data").symlink("real/link", "target").symlink("alias", "real");
    auto throughLink = Trash::trash(tree.path("alias/link"));
    ASSERT_FALSE(throughLink);
    EXPECT_TRUE(platform::isRemovalError(throughLink.error(), platform::removal::Status::linkInPath))
        << throughLink.error().description();
    EXPECT_TRUE(present(tree.path("real/link")));
    auto entry = Trash::trash(tree.path("real/link"));
    ASSERT_TRUE(entry) << entry.error().description();
    EXPECT_TRUE(fs::is_symlink(*entry));
    EXPECT_EQ(readAll(tree.path("real/target")), "data");
    EXPECT_FALSE(present(tree.path("real/link")));
    EXPECT_EQ(Trash::originalPath("link"), tree.path("real/link"));
}

TEST(Trash, MissingItemsAndTheTrashItselfAreRefused) {
    FixtureTree tree(tmp());
    auto missing = Trash::trash(tree.path("nothing-here"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, platform::kFileNoSuchFileErrorCode);
    EXPECT_FALSE(Trash::trash(""));

    ASSERT_TRUE(Trash::ensureFolders());
    FixtureTree(filesDir()).file("inside", "x");
    for (const fs::path& p : {filesDir() / "inside", filesDir(), infoDir(), trashRoot(), home() / ".local", home()}) {
        auto refused = Trash::trash(p);
        EXPECT_FALSE(refused) << p;
        EXPECT_TRUE(present(p)) << p;
    }
    EXPECT_EQ(namesIn(filesDir()), std::vector<std::string>{"inside"});
    EXPECT_TRUE(namesIn(infoDir()).empty());
}

TEST(Trash, EraseRemovesEntryAndInfoWithoutFollowingLinks) {
    FixtureTree tree(tmp());
    tree.file("outside/precious", "keep").file("folder/a", "1").symlink("folder/escape", "../outside");
    ASSERT_TRUE(Trash::trash(tree.path("folder")));
    ASSERT_TRUE(present(infoDir() / "folder.trashinfo"));

    ASSERT_TRUE(Trash::erase("folder"));
    EXPECT_FALSE(present(filesDir() / "folder"));
    EXPECT_FALSE(present(infoDir() / "folder.trashinfo"));
    EXPECT_EQ(readAll(tree.path("outside/precious")), "keep");
    EXPECT_EQ(Trash::originalPath("folder"), std::nullopt);
}

TEST(Trash, EraseRefusesUnknownAndEscapingNames) {
    FixtureTree tree(tmp());
    tree.file("victim", "v");
    ASSERT_TRUE(Trash::ensureFolders());
    auto unknown = Trash::erase("unknown");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, platform::kFileNoSuchFileErrorCode);
    // "../../../../tmp/victim" and friends never leave the Trash.
    const fs::path up = fs::path("..") / ".." / ".." / ".." / "tmp" / "victim";
    for (const std::string& name : {up.string(), std::string(".."), std::string("."), std::string("")})
        EXPECT_FALSE(Trash::erase(name)) << name;
    EXPECT_EQ(readAll(tree.path("victim")), "v");
    EXPECT_TRUE(present(filesDir()));
}

TEST(Trash, EraseOfAnEntryWithoutInfoAndOfInfoWithoutEntry) {
    ASSERT_TRUE(Trash::ensureFolders());
    FixtureTree(filesDir()).file("bare", "x");
    std::ofstream(infoDir() / "ghost.trashinfo") << "[Trash Info]\nPath=/ghost\n";
    EXPECT_TRUE(Trash::erase("bare"));
    EXPECT_FALSE(present(filesDir() / "bare"));
    EXPECT_TRUE(Trash::erase("ghost"));
    EXPECT_FALSE(present(infoDir() / "ghost.trashinfo"));
}

namespace {

// Another program may put a new information file under the entry's name at any moment: held at the
// very call that would take the information file away, the test swaps it for another one. That
// one stays, and an information file nobody swapped still goes. Should a second one take the name
// before the first can go back, the first becomes an entry of its own, from where it was: the sweep
// leaves it, and it goes back once its name is free. With `refused`, renameat2 fails with that
// error, as on a file system that cannot rename without replacing.
void expectSwappedInformationFilesStay(int refused) {
    struct Case {
        const char* name;
        int swaps;  // at how many of the held calls a new file takes the name
        std::function<platform::Result<void>(const std::string&, const platform::ItemIdentity&,
                                             const platform::ItemIdentity&)>
            erase;
    };
    const std::vector<Case> cases = {
        {"listed entry", 1, [](const std::string& name, const auto& entry, const auto& info) {
             return Trash::eraseListed(name, entry, info);
         }},
        {"listed entry, the name taken twice", 2, [](const std::string& name, const auto& entry, const auto& info) {
             return Trash::eraseListed(name, entry, info);
         }},
        {"entry by name", 1, [](const std::string& name, const auto&, const auto&) { return Trash::erase(name); }},
        {"information of a gone entry", 1, [](const std::string& name, const auto&, const auto& info) {
             fs::remove(filesDir() / name);
             return Trash::eraseInformation(name, info);
         }},
        {"nothing swapped", 0, [](const std::string& name, const auto& entry, const auto& info) {
             return Trash::eraseListed(name, entry, info);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree tree(tmp());
        tree.file("report.txt", "mine");
        auto trashed = Trash::trash(tree.path("report.txt"));
        ASSERT_TRUE(trashed) << trashed.error().description();
        const std::string name = trashed->filename().string();
        const fs::path info = infoDir() / (name + ".trashinfo");
        const auto entryIdentity = platform::FileManager::defaultManager().identityOfItem(*trashed);
        const auto infoIdentity = platform::FileManager::defaultManager().identityOfItem(info);
        ASSERT_TRUE(entryIdentity && infoIdentity);

        kxptest::SyscallTrap trap(info.filename().string(), [&](int stop) {
            if (stop >= c.swaps) return;
            const std::string theirs = "[Trash Info]\nPath=/theirs/" + std::to_string(stop) + "\n";
            const fs::path written = infoDir() / ("written-" + std::to_string(stop));
            std::ofstream(written) << theirs;
            fs::rename(written, info);
        });
        if (refused) {
            ASSERT_TRUE(trap.refuse(SYS_renameat2, refused));
        }
        const int status = trap.runFunction([&] { return c.erase(name, *entryIdentity, *infoIdentity) ? 0 : 1; });
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(present(*trashed));
        EXPECT_GE(trap.stops(), std::min(c.swaps, 1));
        if (refused) {
            EXPECT_GE(trap.refused(), 1);
        }
        ASSERT_LE(c.swaps, 2);
        const std::string kept = info.filename().string();  // the entry the first of two swaps becomes
        if (c.swaps == 0) {
            EXPECT_TRUE(namesIn(infoDir()).empty());
            EXPECT_TRUE(namesIn(filesDir()).empty());
        } else {
            EXPECT_EQ(readAll(info), "[Trash Info]\nPath=/theirs/" + std::to_string(c.swaps - 1) + "\n");
            ASSERT_TRUE(Trash::removeAbandoned());
            if (c.swaps == 1) {
                EXPECT_EQ(namesIn(infoDir()), std::vector<std::string>{kept});
                EXPECT_TRUE(namesIn(filesDir()).empty());
            } else {
                EXPECT_EQ(namesIn(infoDir()), (std::vector<std::string>{kept, kept + ".trashinfo"}));
                EXPECT_EQ(namesIn(filesDir()), std::vector<std::string>{kept});
                EXPECT_EQ(readAll(filesDir() / kept), "[Trash Info]\nPath=/theirs/0\n");
                EXPECT_EQ(Trash::originalPath(kept), info);
                // Once the entry that took its name has gone, it goes back there.
                fs::remove(info);
                EXPECT_TRUE(restore(kept));
                EXPECT_EQ(readAll(info), "[Trash Info]\nPath=/theirs/0\n");
                EXPECT_TRUE(namesIn(filesDir()).empty());
            }
        }
        fs::remove_all(filesDir());
        fs::remove_all(infoDir());
    }
}

// The errors renameat2 gives where the file system cannot rename without replacing.
constexpr int kNoReplaceUnsupported[] = {EINVAL, ENOSYS, EOPNOTSUPP};

}  // namespace

TEST(Trash, AnInformationFileSwappedRightBeforeItsEraseStays) { expectSwappedInformationFilesStay(0); }

// There the move back has no renameat2 to refuse a name taken meanwhile.
TEST(Trash, AnInformationFileSwappedRightBeforeItsEraseStaysWhereRenamesCannotRefuseToReplace) {
    for (const int refused : kNoReplaceUnsupported) {
        SCOPED_TRACE(refused);
        expectSwappedInformationFilesStay(refused);
    }
}

// Held at a call of the move, the test puts its own file or (empty) folder where the move is
// going or where the item was: it stays as it is. Taken at the first call that moves the item,
// the entry's name: the item goes to the next free name. A folder cannot be hard-linked: it moves
// over an empty placeholder folder of its own, whose creation is the claim; taken right at that
// claim, the name is the test's and the item goes to the next one. Replaced by a rename at the first
// call after the link (an editor's save), the item's own name: the new file stays there and the
// item, linked already, is in the Trash.
TEST(Trash, AnEntryNameTakenRightBeforeTheMoveStaysWhereRenamesCannotRefuseToReplace) {
    enum class Race { entryName, placeholderClaim, itemName };
    struct Case {
        const char* name;
        bool folder;
        int refused;
        Race race;
    };
    const Case cases[] = {
        {"report.txt", false, EINVAL, Race::entryName},     {"report.txt", false, ENOSYS, Race::entryName},
        {"report.txt", false, EOPNOTSUPP, Race::entryName}, {"Pictures", true, EINVAL, Race::entryName},
        {"Pictures", true, EOPNOTSUPP, Race::entryName},    {"Pictures", true, EINVAL, Race::placeholderClaim},
        {"Pictures", true, ENOSYS, Race::placeholderClaim}, {"report.txt", false, EINVAL, Race::itemName},
        {"report.txt", false, ENOSYS, Race::itemName},      {"report.txt", false, EOPNOTSUPP, Race::itemName},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.refused) + " " +
                     std::to_string(static_cast<int>(c.race)));
        FixtureTree tree(tmp() / ("row" + std::to_string(row++)));
        if (c.folder)
            tree.file(std::string(c.name) + "/inner", "mine");
        else
            tree.file(c.name, "mine");
        ASSERT_TRUE(Trash::ensureFolders());
        const fs::path taken = c.race == Race::itemName ? tree.path(c.name) : filesDir() / c.name;
        const int raceAt = c.race == Race::entryName ? 0 : 1;
        struct stat theirs {};
        kxptest::SyscallTrap trap(c.name, [&](int stop) {
            if (stop != raceAt) return;
            if (c.folder) {
                fs::create_directory(taken);
            } else {
                const fs::path saved = taken.parent_path() / "saved";
                std::ofstream(saved) << "theirs";
                fs::rename(saved, taken);
            }
            ::lstat(taken.c_str(), &theirs);
        });
        ASSERT_TRUE(trap.refuse(SYS_renameat2, c.refused));
        trap.holdAt(SYS_mkdirat, 1);
        const int status = trap.runFunction([&] { return Trash::trash(tree.path(c.name)) ? 0 : 1; });
        EXPECT_EQ(status, 0);
        EXPECT_GE(trap.refused(), 1);
        ASSERT_GT(trap.stops(), raceAt);

        struct stat now {};
        ASSERT_EQ(::lstat(taken.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, theirs.st_ino);
        if (c.folder)
            EXPECT_TRUE(namesIn(taken).empty());
        else
            EXPECT_EQ(readAll(taken), "theirs");
        const std::string entry = c.race != Race::itemName ? (c.folder ? std::string(c.name) + ".2" : "report.2.txt")
                                                           : std::string(c.name);
        EXPECT_EQ(readAll(c.folder ? filesDir() / entry / "inner" : filesDir() / entry), "mine");
        EXPECT_EQ(Trash::originalPath(entry), tree.path(c.name));
        // Nothing else is left, under a private name or not.
        EXPECT_EQ(namesIn(infoDir()), std::vector<std::string>{entry + ".trashinfo"});
        if (c.race == Race::itemName) {
            EXPECT_EQ(namesIn(filesDir()), std::vector<std::string>{entry});
            EXPECT_EQ(namesIn(tree.root()), std::vector<std::string>{c.name});
        } else {
            std::vector<std::string> both{c.name, entry};
            std::sort(both.begin(), both.end());
            EXPECT_EQ(namesIn(filesDir()), both);
            EXPECT_TRUE(namesIn(tree.root()).empty());
        }
        fs::remove_all(filesDir());
        fs::remove_all(infoDir());
    }
}

// Where renames cannot refuse to replace, the item is linked into the Trash, then its old name is
// moved aside, which here fails (EIO). Replaced by a rename right after the link, the old name shows
// another file: the link is all that is left of the item, and it stays in the Trash. Still the
// item's, the old name keeps it and the link goes.
TEST(Trash, AnItemWhoseNameIsTakenRightAfterItsLinkStaysInTheTrashWhenTheMoveAsideFails) {
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken);
        FixtureTree tree(tmp() / (taken ? "taken" : "kept"));
        tree.file("report.txt", "mine");
        ASSERT_TRUE(Trash::ensureFolders());
        const fs::path item = tree.path("report.txt");
        bool swapped = false;
        // Held at each look at the name; the first once the link is there is right after it.
        kxptest::SyscallTrap trap("report.txt", [&](int) {
            if (!taken || swapped || !present(filesDir() / "report.txt")) return;
            std::ofstream(tree.path("saved")) << "theirs";
            fs::rename(tree.path("saved"), item);
            swapped = true;
        });
        ASSERT_TRUE(trap.refuse(SYS_renameat2, EINVAL));
        trap.holdAt(SYS_newfstatat, 1);
        ASSERT_TRUE(trap.answer(SYS_renameat, -EIO, 1));
        const int status = trap.runFunction([&] { return Trash::trash(item) ? 0 : 1; });
        EXPECT_EQ(trap.answered(), 1);
        EXPECT_EQ(swapped, taken);
        if (taken) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(readAll(item), "theirs");
            EXPECT_EQ(readAll(filesDir() / "report.txt"), "mine");
            EXPECT_EQ(Trash::originalPath("report.txt"), item);
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(readAll(item), "mine");
            EXPECT_TRUE(namesIn(filesDir()).empty());
            EXPECT_TRUE(namesIn(infoDir()).empty());
        }
        fs::remove_all(filesDir());
        fs::remove_all(infoDir());
    }
}

// Where renames cannot refuse to replace, the item is linked into the Trash. Held right at the link,
// the test sets the item aside and puts another file under its name: the link is of that file. Put
// back right after the link, the item is under its name again while the link shows another file,
// as every link does on a share that shows each link as a file of its own (sshfs): the link goes
// and the item moves over a placeholder of its own. Left there, the other file is not the item: the
// link goes, the move is refused as changed, and the Trash holds nothing of it.
TEST(Trash, ALinkThatDoesNotShowTheItemGoesAgain) {
    int row = 0;
    for (const int refused : kNoReplaceUnsupported) {
        for (const bool itemBack : {true, false}) {
            SCOPED_TRACE(std::to_string(refused) + (itemBack ? " item back" : " other file stays"));
            FixtureTree tree(tmp() / ("row" + std::to_string(row++)));
            tree.file("report.txt", "mine");
            ASSERT_TRUE(Trash::ensureFolders());
            const fs::path item = tree.path("report.txt");
            bool back = false;
            // Stops: the link (0), then whatever comes next under the item's name.
            kxptest::SyscallTrap trap("report.txt", [&](int stop) {
                if (stop == 0) {
                    fs::rename(item, tree.path("aside"));
                    std::ofstream(tree.path("saved")) << "theirs";
                    fs::rename(tree.path("saved"), item);
                } else if (itemBack && !back) {
                    fs::rename(item, tree.path("theirs"));
                    fs::rename(tree.path("aside"), item);
                    back = true;
                }
            });
            ASSERT_TRUE(trap.refuse(SYS_renameat2, refused));
            const int status = trap.runFunction([&] {
                const auto moved = Trash::trash(item);
                if (moved) return 0;
                return platform::isRemovalError(moved.error(), platform::removal::Status::changed) ? 2 : 1;
            });
            EXPECT_GE(trap.refused(), 1);
            EXPECT_GE(trap.stops(), 2);
            EXPECT_EQ(back, itemBack);
            if (itemBack) {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(namesIn(filesDir()), std::vector<std::string>{"report.txt"});
                EXPECT_EQ(readAll(filesDir() / "report.txt"), "mine");
                EXPECT_EQ(namesIn(infoDir()), std::vector<std::string>{"report.txt.trashinfo"});
                EXPECT_EQ(Trash::originalPath("report.txt"), item);
                EXPECT_EQ(namesIn(tree.root()), std::vector<std::string>{"theirs"});
                EXPECT_EQ(readAll(tree.path("theirs")), "theirs");
            } else {
                EXPECT_EQ(status, 2);
                EXPECT_TRUE(namesIn(filesDir()).empty());
                EXPECT_TRUE(namesIn(infoDir()).empty());
                EXPECT_EQ(readAll(item), "theirs");
                EXPECT_EQ(readAll(tree.path("aside")), "mine");
            }
            fs::remove_all(filesDir());
            fs::remove_all(infoDir());
        }
    }
}

// Where renames cannot refuse to replace, the item is linked into the Trash and its old name moved
// aside. An editor's save right after the link puts another file there, which the move aside takes
// with it; a second save right before that file can go back keeps it out. That file is the user's:
// it becomes an entry of its own, from the item's place, which the sweep leaves, and which goes back
// there once the user makes room.
TEST(Trash, AFileSavedTwiceUnderTheItemsNameDuringItsMoveIsAnEntryOfItsOwn) {
    struct Case {
        const char* layout;
        int refused;
    };
    const Case cases[] = {{"linux", EINVAL}, {"linux", ENOSYS}, {"linux", EOPNOTSUPP}, {"macos", EINVAL}};
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.refused));
        useLayout(c.layout);
        const bool freedesktop = std::string(c.layout) == "linux";
        const fs::path files = Trash::filesFolder();
        FixtureTree tree(tmp() / ("row" + std::to_string(row++)));
        tree.file("report.txt", "mine");
        const fs::path item = tree.path("report.txt");
        // Stops: the link into the Trash (0), the move aside (1), the link back (2).
        kxptest::SyscallTrap trap("report.txt", [&](int stop) {
            if (stop != 1 && stop != 2) return;
            std::ofstream(tree.path("saved")) << "save " << stop;
            fs::rename(tree.path("saved"), item);
        });
        ASSERT_TRUE(trap.refuse(SYS_renameat2, c.refused));
        const int status = trap.runFunction([&] { return Trash::trash(item) ? 0 : 1; });
        EXPECT_EQ(status, 0);
        EXPECT_GE(trap.refused(), 1);
        EXPECT_GE(trap.stops(), 3);

        // The child that moved it has ended: the sweep would take a private name of its.
        ASSERT_TRUE(Trash::removeAbandoned());
        EXPECT_EQ(readAll(item), "save 2");
        EXPECT_EQ(namesIn(files), (std::vector<std::string>{"report.2.txt", "report.txt"}));
        EXPECT_EQ(readAll(files / "report.txt"), "mine");
        EXPECT_EQ(readAll(files / "report.2.txt"), "save 1");
        if (freedesktop) {
            EXPECT_EQ(namesIn(infoDir()), (std::vector<std::string>{"report.2.txt.trashinfo", "report.txt.trashinfo"}));
            EXPECT_EQ(Trash::originalPath("report.txt"), item);
            EXPECT_EQ(Trash::originalPath("report.2.txt"), item);
            fs::rename(item, tree.path("report latest.txt"));
            EXPECT_TRUE(restore("report.2.txt"));
            EXPECT_EQ(readAll(item), "save 1");
            EXPECT_EQ(namesIn(infoDir()), std::vector<std::string>{"report.txt.trashinfo"});
        }
        fs::remove_all(files);
        fs::remove_all(infoDir());
    }
}

namespace {

struct PrivateNameOwners {
    std::string ended;    // a process that has ended: no one will finish with its names (empty: none made)
    std::string running;  // this one
};

// Emptying's fixture: "one" in the Trash, "outside" left in `tree`; the owners of private names.
PrivateNameOwners trashOneBesideOutside(FixtureTree& tree) {
    tree.file("one", "1").file("outside", "keep");
    EXPECT_TRUE(Trash::trash(tree.path("one")));
    PrivateNameOwners owners{{}, std::to_string(::getpid())};
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child) owners.ended = std::to_string(child);
    return owners;
}

}  // namespace

// An erase moves an information file to a private name, looks at it there, then unlinks it: a
// process that ended in between left it there. Emptying takes it, unless its process still runs (an
// erase under way); nothing else of the folder that is not information goes, no link is followed.
TEST(Trash, EmptyTakesInformationAnEndedEraseLeftUnderItsPrivateName) {
    FixtureTree tree(tmp());
    const auto [ended, running] = trashOneBesideOutside(tree);
    ASSERT_FALSE(ended.empty());
    FixtureTree info(infoDir());
    info.file(".kxp-erasing-" + ended + "-0-0", "[Trash Info]\nPath=/left\n")
        .file(".kxp-erasing-" + ended + "-12-3", "")
        .symlink(".kxp-erasing-" + ended + "-1-0", tree.path("outside").string())
        .file(".kxp-erasing-" + running + "-0-0", "under way")
        .file(".kxp-erasing-" + ended + "-0", "not ours")
        .file(".kxp-erasing-" + ended + "-0-0-x", "not ours")
        .file(".kxp-erasing-x-0-0", "not ours")
        .file(".kxp-erasing-" + ended + "-2-0/inner", "a folder is never entered")
        .file("not-info", "left alone");

    ASSERT_TRUE(Trash::empty());
    EXPECT_TRUE(namesIn(filesDir()).empty());
    std::vector<std::string> expected = {
        ".kxp-erasing-" + ended + "-0",   ".kxp-erasing-" + ended + "-0-0-x", ".kxp-erasing-" + ended + "-2-0",
        ".kxp-erasing-" + running + "-0-0", ".kxp-erasing-x-0-0",               "not-info",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(infoDir()), expected);
    EXPECT_EQ(readAll(tree.path("outside")), "keep");
    EXPECT_EQ(readAll(infoDir() / (".kxp-erasing-" + ended + "-2-0/inner")), "a folder is never entered");
}

// A move holds the item's old name under a private name beside its entry, in the Trash's files
// folder, and a move back links it to its old name before that private name goes. Emptying takes
// what a move whose process ended left there as one more link of a file still there under another
// name (its entry, or its old name), never one under way, never a folder (none is held so). A
// file's only link stays, it may be all there is of it; an entry only named like it is an entry.
// No link is followed.
TEST(Trash, EmptyTakesASecondLinkAnEndedMoveLeftUnderItsPrivateName) {
    FixtureTree tree(tmp());
    const auto [ended, running] = trashOneBesideOutside(tree);
    ASSERT_FALSE(ended.empty());
    tree.file("saved", "the user's");
    FixtureTree(filesDir())
        .file(".kxp-erasing-" + ended + "-0-0", "only link")
        .symlink(".kxp-erasing-" + ended + "-1-0", tree.path("outside").string())
        .file(".kxp-erasing-" + running + "-0-0", "under way")
        .file(".kxp-erasing-" + ended + "-2-0/inner", "a folder is never entered")
        .file(".kxp-erasing-x-0-0", "an entry");
    fs::create_hard_link(filesDir() / "one", filesDir() / (".kxp-erasing-" + ended + "-3-0"));
    fs::create_hard_link(tree.path("saved"), filesDir() / (".kxp-erasing-" + ended + "-4-0"));

    ASSERT_TRUE(Trash::empty());
    std::vector<std::string> expected = {".kxp-erasing-" + ended + "-0-0", ".kxp-erasing-" + ended + "-1-0",
                                         ".kxp-erasing-" + ended + "-2-0", ".kxp-erasing-" + running + "-0-0"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(filesDir()), expected);
    EXPECT_TRUE(namesIn(infoDir()).empty());
    EXPECT_EQ(readAll(filesDir() / (".kxp-erasing-" + ended + "-0-0")), "only link");
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(filesDir() / (".kxp-erasing-" + ended + "-1-0"), ec), tree.path("outside"));
    EXPECT_EQ(readAll(tree.path("outside")), "keep");
    EXPECT_EQ(readAll(tree.path("saved")), "the user's");
    EXPECT_EQ(fs::hard_link_count(tree.path("saved")), 1u);
    EXPECT_EQ(readAll(filesDir() / (".kxp-erasing-" + running + "-0-0")), "under way");
}

TEST(Trash, EmptyRemovesEveryEntryAndStrayInfo) {
    FixtureTree tree(tmp());
    tree.file("one", "1").file("two/inner", "2");
    ASSERT_TRUE(Trash::trash(tree.path("one")));
    ASSERT_TRUE(Trash::trash(tree.path("two")));
    std::ofstream(infoDir() / "stray.trashinfo") << "[Trash Info]\nPath=/stray\n";
    std::ofstream(infoDir() / "not-info") << "left alone";

    ASSERT_TRUE(Trash::empty());
    EXPECT_TRUE(namesIn(filesDir()).empty());
    EXPECT_EQ(namesIn(infoDir()), std::vector<std::string>{"not-info"});
}

TEST(Trash, MacosLayoutMovesIntoDotTrashWithoutInfo) {
    useLayout("macos");
    EXPECT_EQ(Trash::filesFolder(), home() / ".Trash");
    ASSERT_TRUE(Trash::ensureFolders());
    EXPECT_FALSE(present(home() / ".Trash"));  // a missing Trash stays missing
    EXPECT_FALSE(present(trashRoot()));

    FixtureTree tree(tmp());
    tree.file("doc.txt", "a");
    auto first = Trash::trash(tree.path("doc.txt"));
    ASSERT_TRUE(first) << first.error().description();
    EXPECT_EQ(*first, home() / ".Trash/doc.txt");
    tree.file("doc.txt", "b");
    auto second = Trash::trash(tree.path("doc.txt"));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, home() / ".Trash/doc.2.txt");
    EXPECT_EQ(namesIn(home() / ".Trash"), (std::vector<std::string>{"doc.2.txt", "doc.txt"}));
    EXPECT_FALSE(present(trashRoot()));
    EXPECT_EQ(Trash::originalPath("doc.txt"), std::nullopt);

    ASSERT_TRUE(Trash::erase("doc.txt"));
    EXPECT_EQ(namesIn(home() / ".Trash"), std::vector<std::string>{"doc.2.txt"});
    ASSERT_TRUE(Trash::empty());
    EXPECT_TRUE(namesIn(home() / ".Trash").empty());
}

TEST(Trash, FailureOnAFolderWithoutRightsLeavesTheItem) {
    auto fixture = TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "no root-owned fixture, or running as root (rights are not refused to root)";
    fs::path file = *fixture / "locked/file";
    std::string before = readAll(file);
    auto result = Trash::trash(file);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isPermissionDenied()) << result.error().description();
    EXPECT_EQ(readAll(file), before);
    // Nothing half-done is left in the home Trash either.
    EXPECT_TRUE(namesIn(filesDir()).empty());
    EXPECT_TRUE(namesIn(infoDir()).empty());
}

// One test, because /dev/shm is shared by every process that runs at the same time.
TEST(Trash, ItemOnAnotherFilesystemGoesToItsTopFolderTrashOrFailsKeepingIt) {
    const fs::path shm = "/dev/shm";
    if (!fs::is_directory(shm) || ::access(shm.c_str(), W_OK) != 0)
        GTEST_SKIP() << "/dev/shm is missing or not writable";
    ASSERT_TRUE(Trash::ensureFolders());
    if (deviceOf(shm) == deviceOf(trashRoot())) GTEST_SKIP() << "/dev/shm is on the same filesystem as the test home";
    struct stat shmStat {};
    ASSERT_EQ(::stat(shm.c_str(), &shmStat), 0);
    if (deviceOf(shm.parent_path()) == shmStat.st_dev) GTEST_SKIP() << "/dev/shm is not the top of its filesystem";

    std::string pattern = (shm / "kxp-trash-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path work = pattern;
    const fs::path topTrash = shm / (".Trash-" + std::to_string(::geteuid()));
    const bool hadTopTrash = present(topTrash);
    struct Cleanup {
        fs::path work, topTrash;
        bool hadTopTrash;
        std::vector<std::string> entries;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(work, ec);
            if (!hadTopTrash) {
                fs::remove_all(topTrash, ec);
                return;
            }
            for (const auto& e : entries) {
                fs::remove_all(topTrash / "files" / e, ec);
                fs::remove(topTrash / "info" / (e + ".trashinfo"), ec);
            }
        }
    } cleanup{work, topTrash, hadTopTrash, {}};

    FixtureTree tree(work);
    tree.file("moved file.txt", "on another device").dir("decoy");

    if (!hadTopTrash) {
        // A Trash folder that someone else planted as a link is never used.
        fs::create_directory_symlink(tree.path("decoy"), topTrash);
        auto refused = Trash::trash(tree.path("moved file.txt"));
        EXPECT_FALSE(refused);
        EXPECT_EQ(readAll(tree.path("moved file.txt")), "on another device");
        EXPECT_TRUE(namesIn(tree.path("decoy")).empty());
        fs::remove(topTrash);
    }

    auto entry = Trash::trash(tree.path("moved file.txt"));
    if (!entry) {
        EXPECT_NE(entry.error().message.find("/dev/shm"), std::string::npos) << entry.error().description();
        EXPECT_EQ(readAll(tree.path("moved file.txt")), "on another device");
        return;
    }
    cleanup.entries.push_back(entry->filename().string());
    EXPECT_EQ(entry->parent_path(), topTrash / "files");
    EXPECT_EQ(readAll(*entry), "on another device");
    EXPECT_FALSE(present(tree.path("moved file.txt")));
    EXPECT_EQ(modeOf(topTrash) & 077, 0u);
    // Recorded relative to the top folder, so the volume can be mounted elsewhere.
    std::string info = readAll(topTrash / "info" / (entry->filename().string() + ".trashinfo"));
    EXPECT_NE(info.find("\nPath=" + work.filename().string() + "/moved%20file.txt\n"), std::string::npos) << info;
    // Nothing went to the home Trash.
    EXPECT_TRUE(namesIn(filesDir()).empty());
    EXPECT_TRUE(namesIn(infoDir()).empty());
}

constexpr const char* kNeedsRoot = "needs root to mount; scripts/test.sh runs it in its root pass";

// On a share that shows every file as its server's user's (sshfs unless told otherwise), moves
// started at once each find the Trash folder that one of them made, showing the server's user: every
// one takes it, whichever made it. Each round is a share of its own, all mounted at once, so that
// each makes its Trash under the moves.
TEST(TrashOnSshfsAsRoot, MovesStartedTogetherAllTakeTheTrashOneOfThemMade) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    const fs::path root = TestEnvironment::current().root();
    fs::permissions(root, fs::perms::others_exec, fs::perm_options::add);
    constexpr int kRounds = 8;
    constexpr int kMoves = 16;
    std::vector<std::unique_ptr<kxptest::SshfsShare>> shares;
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = "share" + std::to_string(round);
        shares.push_back(std::make_unique<kxptest::SshfsShare>(root / name / "served", home() / "far" / name,
                                                               root / name / "sshfs", 65534, false));
        if (!shares.back()->mounted()) GTEST_SKIP() << shares.back()->why();
    }
    for (const auto& share : shares) {
        SCOPED_TRACE(share->target().filename().string());
        FixtureTree far(share->target());
        for (int i = 0; i < kMoves; ++i) far.file("copy " + std::to_string(i), "content " + std::to_string(i));

        // Shared with the movers, which outlive the test if one never ends.
        struct Moves {
            std::latch start{kMoves};
            std::mutex mutex;
            std::map<int, std::string> refused;
            int ended = 0;
        };
        auto moves = std::make_shared<Moves>();
        std::vector<std::thread> movers;
        for (int i = 0; i < kMoves; ++i)
            movers.emplace_back([moves, i, item = far.path("copy " + std::to_string(i))] {
                moves->start.arrive_and_wait();
                const auto moved = Trash::trash(item);
                std::lock_guard lock(moves->mutex);
                if (!moved) moves->refused[i] = moved.error().description();
                ++moves->ended;
            });
        const auto allEnded = kxptest::RealTimeWait(std::chrono::seconds(60)).until([&] {
            std::lock_guard lock(moves->mutex);
            return moves->ended == kMoves;
        });
        for (auto& mover : movers) allEnded ? mover.join() : mover.detach();
        ASSERT_TRUE(allEnded) << "a move never ended";

        const fs::path trash = share->served() / (".Trash-" + std::to_string(::geteuid()));
        for (int i = 0; i < kMoves; ++i) {
            const std::string copy = "copy " + std::to_string(i);
            SCOPED_TRACE(copy);
            EXPECT_FALSE(moves->refused.contains(i)) << moves->refused[i];
            EXPECT_EQ(readAll(trash / "files" / copy), "content " + std::to_string(i));
            EXPECT_TRUE(present(trash / "info" / (copy + ".trashinfo")));
            EXPECT_FALSE(present(share->served() / copy));
        }
    }
}

// Nothing judged on one share passes to the next. The kernel may give a new mount the number and
// device of one gone before it: a share mounted in the place of the first, whose Trash folder
// another user of its server made showing the owner the first share showed for ours, is refused,
// and the item stays.
TEST(TrashOnSshfsAsRoot, WhatIsKnownOfAShareGoesWithItsMount) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    const fs::path root = TestEnvironment::current().root();
    fs::permissions(root, fs::perms::others_exec, fs::perm_options::add);
    const fs::path target = home() / "far";
    const std::string trashName = ".Trash-" + std::to_string(::geteuid());
    {
        kxptest::SshfsShare first(root / "first/served", target, root / "first/sshfs", 65534, false);
        if (!first.mounted()) GTEST_SKIP() << first.why();
        FixtureTree(target).file("notes.txt", "three lines");
        ASSERT_TRUE(Trash::trash(target / "notes.txt"));
        ASSERT_EQ(readAll(first.served() / trashName / "files/notes.txt"), "three lines");
    }
    // The next share's server runs as another user (sftp-server wants one the system knows); uid
    // 65534, a user there too, made its Trash folder.
    const struct passwd* daemon = ::getpwnam("daemon");
    ASSERT_NE(daemon, nullptr) << "no user daemon on this system";
    const uid_t serverUser = daemon->pw_uid;
    const fs::path served = root / "second/served";
    fs::create_directories(served);
    for (const fs::path& folder : {served / trashName, served / trashName / "files", served / trashName / "info"}) {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0) << std::strerror(errno);
    }
    kxptest::SshfsShare second(served, target, root / "second/sshfs", serverUser, false);
    if (!second.mounted()) GTEST_SKIP() << second.why();
    FixtureTree(target).file("beach.jpg", "sand and sea");

    const auto moved = Trash::trash(target / "beach.jpg");

    ASSERT_FALSE(moved) << "moved to " << moved->string();
    EXPECT_NE(moved.error().description().find("owned or writable by others"), std::string::npos)
        << moved.error().description();
    EXPECT_EQ(readAll(served / "beach.jpg"), "sand and sea");
    EXPECT_TRUE(namesIn(served / trashName / "files").empty());
}

namespace {

// Gives `folder` to uid 65533, private as a Trash folder is.
void giveToAnotherUser(const fs::path& folder) {
    ASSERT_EQ(::chown(folder.c_str(), 65533, 65533), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0) << std::strerror(errno);
}

}  // namespace

// On a local file system only our own user's Trash folder is taken: one another user made first,
// or put in the place of the one the move made between its making and its opening (as root, the
// item would land in that user's folder), is refused, and the item stays where it was.
TEST(TrashAsRoot, OnALocalFileSystemATrashFolderOfAnotherOwnerIsRefused) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    const std::string trashName = ".Trash-" + std::to_string(::geteuid());
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped in after it was made" : "made by another user first");
        const fs::path disk = tmp() / (swapped ? "swapped" : "before");
        kxptest::ScopedMount tmpfs({}, disk, "tmpfs");
        if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.why();
        const fs::path trash = disk / trashName;
        FixtureTree(disk).file("pics/beach.jpg", "sand and sea");
        if (!swapped) {
            fs::create_directory(trash);
            giveToAnotherUser(trash);
        }
        // Held right before the Trash folder is opened, once the move has made it.
        kxptest::SyscallTrap trap(trashName, [&](int stop) {
            if (!swapped || stop != 0) return;
            fs::remove(trash);
            fs::create_directory(trash);
            giveToAnotherUser(trash);
        });
        trap.holdAt(SYS_openat, 1);
        const int status = trap.runFunction([&] {
            const auto moved = Trash::trash(disk / "pics/beach.jpg");
            if (moved) return 1;
            return moved.error().description().find("owned or writable by others") == std::string::npos ? 2 : 0;
        });

        EXPECT_EQ(status, 0) << "1: moved; 2: refused for another reason";
        if (swapped) {
            EXPECT_GE(trap.stops(), 1);
        }
        EXPECT_EQ(readAll(disk / "pics/beach.jpg"), "sand and sea");
        EXPECT_EQ(namesIn(trash), std::vector<std::string>{});
        EXPECT_TRUE(namesIn(filesDir()).empty());
    }
}
