/*
 * Exercises UserDefaults against real files in the defaults folder: typed reads and their
 * fallbacks, write-through to an XML property list, sharing between objects, threads and forked
 * processes of one domain, re-reading and merging around other writers, setting corrupt files
 * aside, refusing unusable suite names or folders, and retrying failed writes. Tests check two
 * things separately: what the object answers, and what PropertyList or a raw byte read finds on
 * disk. Two helpers support them: a recorder that captures the layer's diagnostics, and a launcher
 * that starts forked children together behind one pipe.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Bundle.h"
#include "Platform/Diagnostics.h"
#include "Platform/Layout.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

using platform::Array;
using platform::Data;
using platform::Date;
using platform::Dict;
using platform::PropertyList;
using platform::UserDefaults;
using platform::Value;

namespace {

// Returns the file's raw bytes; a missing or unreadable file gives an empty string, so substring
// checks on it simply fail.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records a failed read as a non-fatal expectation, then returns an empty Dict for an unreadable
// file or a non-dictionary root, so callers' comparisons fail instead of dereferencing an empty
// result.
Dict fileContents(const fs::path& path) {
    auto read = PropertyList::readFile(path);
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().description());
    if (!read.ok() || !read->is<Dict>()) return {};
    return *read->get<Dict>();
}

// Collects the layer's diagnostics while it lives.
class DiagnosticRecorder {
public:
    DiagnosticRecorder() {
        // The sink may be called from any thread that logs, so each append takes the mutex; level,
        // file, function and line are ignored.
        platform::setDiagnosticSink([this](platform::DiagnosticLevel, std::string_view message, const char*,
                                           const char*, int) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(message);
        });
    }
    // Clearing the sink on destruction keeps later diagnostics from reaching this recorder once it
    // is gone.
    ~DiagnosticRecorder() { platform::setDiagnosticSink({}); }

    // Returns a copy taken under the lock, so callers can iterate while other threads keep
    // logging.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Child processes that wait at a shared gate, so they really run at the same time.
class ChildProcesses {
public:
    ChildProcesses() {
        // If the pipe cannot be made, both ends are -1; children then fail their read at once and
        // run without waiting.
        if (::pipe(gate_) != 0) gate_[0] = gate_[1] = -1;
    }
    ~ChildProcesses() {
        for (int fd : gate_)
            if (fd >= 0) ::close(fd);
    }

    // The child's exit code is 0 when body returns true.
    template <class Body>
    void spawn(Body body) {
        // A failed fork yields -1, which is still pushed so run() reports -1 for that child in
        // spawn order.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate_[1]);
            // The child closes its copy of the write end first; otherwise the read below could
            // never see end-of-file, because a writer would stay open. It blocks until the parent
            // closes the last write end, retrying only on EINTR.
            char c;
            while (::read(gate_[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(body() ? 0 : 1);
        }
        pids_.push_back(pid);
    }

    // Opens the gate and returns each child's exit code (-1: did not start or exit normally).
    std::vector<int> run() {
        ::close(gate_[1]);
        // Marks the write end closed so the destructor does not close it twice.
        gate_[1] = -1;
        std::vector<int> codes;
        for (pid_t pid : pids_) {
            int status = 0;
            // A fork that failed has no child to wait for.
            if (pid <= 0) {
                codes.push_back(-1);
                continue;
            }
            // Waits for each child in spawn order, retrying only on EINTR; a child killed by a
            // signal counts as -1.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        return codes;
    }

private:
    int gate_[2] = {-1, -1};
    std::vector<pid_t> pids_;
};

}  // namespace

// Stores one value of each property-list kind, then checks the typed getters on matching,
// mismatched and absent keys.
TEST(UserDefaults, TypedGettersReadStoredValuesAndDefaultWhenAbsent) {
    auto defaults = UserDefaults::suite("com.orb.solvane.group");
    ASSERT_TRUE(defaults->isUsable());
    defaults->set("flag", Value(true));
    defaults->set("count", Value(-5));
    defaults->set("ratio", Value(2.75));
    defaults->set("name", Value("Grüße"));
    defaults->set("when", Value(Date{1700000000.5}));
    defaults->set("blob", Value(Data{1, 2, 3}));
    defaults->set("list", Value(Array{Value(1), Value("two")}));
    defaults->set("map", Value(Dict{{"inner", Value(false)}}));

    EXPECT_TRUE(defaults->boolForKey("flag"));
    EXPECT_EQ(defaults->integerForKey("count"), -5);
    EXPECT_DOUBLE_EQ(defaults->doubleForKey("ratio"), 2.75);
    EXPECT_EQ(defaults->stringForKey("name"), "Grüße");
    ASSERT_TRUE(defaults->dateForKey("when").has_value());
    EXPECT_DOUBLE_EQ(defaults->dateForKey("when")->secondsSince1970, 1700000000.5);
    EXPECT_EQ(defaults->dataForKey("blob"), (Data{1, 2, 3}));
    EXPECT_TRUE(Value(defaults->arrayForKey("list")) == Value(Array{Value(1), Value("two")}));
    EXPECT_TRUE(Value(defaults->dictionaryForKey("map")) == Value(Dict{{"inner", Value(false)}}));

    // Numbers convert between the number getters.
    EXPECT_TRUE(defaults->boolForKey("count"));
    // The fraction is dropped when a real is read as an integer: 2.75 reads as 2.
    EXPECT_EQ(defaults->integerForKey("ratio"), 2);
    EXPECT_DOUBLE_EQ(defaults->doubleForKey("count"), -5.0);
    // Other types give the empty answer.
    EXPECT_FALSE(defaults->dateForKey("name").has_value());
    // A string is not converted to data, a dictionary to an array, or an array to a dictionary;
    // each returns an empty container.
    EXPECT_TRUE(defaults->dataForKey("name").empty());
    EXPECT_TRUE(defaults->arrayForKey("map").empty());
    EXPECT_TRUE(defaults->dictionaryForKey("list").empty());

    // Every getter on a missing key returns its zero value rather than failing.
    EXPECT_FALSE(defaults->contains("absent"));
    EXPECT_TRUE(defaults->object("absent").isNull());
    EXPECT_FALSE(defaults->boolForKey("absent"));
    EXPECT_EQ(defaults->integerForKey("absent"), 0);
    EXPECT_EQ(defaults->doubleForKey("absent"), 0.0);
    EXPECT_EQ(defaults->stringForKey("absent"), "");
    EXPECT_FALSE(defaults->dateForKey("absent").has_value());
    EXPECT_TRUE(defaults->dataForKey("absent").empty());
    EXPECT_TRUE(defaults->arrayForKey("absent").empty());
    EXPECT_TRUE(defaults->dictionaryForKey("absent").empty());
}

TEST(UserDefaults, WritesThroughToAnXmlListInTheDefaultsFolder) {
    // The date lies a quarter second before the epoch, so its XML form must show 23:59:59.75 of
    // the previous day.
    const Dict expected{{"count", Value(-1)}, {"when", Value(Date{-0.25})}, {"on", Value(true)}};
    fs::path path;
    {
        auto defaults = UserDefaults::suite("com.example.persist");
        path = defaults->filePath();
        // The file path is the defaults folder plus the domain name and ".plist".
        EXPECT_EQ(path, platform::Layout::userDefaultsFolder() / "com.example.persist.plist");
        for (const auto& [key, value] : expected) defaults->set(key, value);
    }
    // Written at once, as signed integers and real dates.
    EXPECT_NE(readBytes(path).find("<integer>-1</integer>"), std::string::npos);
    EXPECT_NE(readBytes(path).find("<date>1969-12-31T23:59:59.75Z</date>"), std::string::npos);
    EXPECT_TRUE(Value(fileContents(path)) == Value(expected));

    // A fresh object for the same domain must load the written file, while another domain starts
    // empty.
    auto again = UserDefaults::suite("com.example.persist");
    EXPECT_TRUE(Value(again->dictionaryRepresentation()) == Value(expected));
    EXPECT_TRUE(UserDefaults::suite("com.example.other")->dictionaryRepresentation().empty());
}

// One object comes from suite() and the other from the constructor; a write or removal through
// either must show in the other.
TEST(UserDefaults, ObjectsOfOneDomainSeeEachOthersWrites) {
    auto first = UserDefaults::suite("com.example.shared");
    auto second = std::make_shared<UserDefaults>("com.example.shared");
    EXPECT_FALSE(second->contains("k"));
    first->set("k", Value(7));
    EXPECT_EQ(second->integerForKey("k"), 7);
    second->remove("k");
    EXPECT_FALSE(first->contains("k"));
}

TEST(UserDefaults, RemovingOrSettingNullDeletesTheKey) {
    auto defaults = UserDefaults::suite("com.example.remove");
    defaults->set("a", Value(1));
    defaults->set("b", Value(2));
    // The nested null is dropped before storing, so both the in-memory value and the file keep
    // only "kept".
    defaults->set("c", Value(Dict{{"gone", Value()}, {"kept", Value(3)}}));
    defaults->remove("a");
    defaults->set("b", Value());
    EXPECT_FALSE(defaults->contains("a"));
    EXPECT_FALSE(defaults->contains("b"));
    // Nulls cannot be stored, so they are not kept in memory either.
    EXPECT_TRUE(defaults->object("c") == Value(Dict{{"kept", Value(3)}}));
    EXPECT_TRUE(Value(fileContents(defaults->filePath())) == Value(Dict{{"c", Value(Dict{{"kept", Value(3)}})}}));
}

// Two forked children write one suite at once after a shared start. The file must hold each
// child's keys, none of the removed ones, and the last counter value. That is a0 to a149, b0 to
// b149, "keep" and "counter": 2 * 150 + 2 = 302 entries.
TEST(UserDefaults, TwoProcessesWritingOneSuiteLoseNothing) {
    constexpr int kPerChild = 150;
    const std::string suite = "com.orb.solvane.group";
    {
        // The setup object and its writes finish before any fork, so both children start from the
        // same file.
        auto setup = UserDefaults::suite(suite);
        setup->set("keep", Value("kept"));
        for (int i = 0; i < kPerChild; ++i) setup->set("r" + std::to_string(i), Value(i));
    }

    // One child adds its keys and removes the r-keys as it goes; the other adds its own keys and
    // keeps rewriting one more.
    ChildProcesses children;
    children.spawn([&] {
        auto d = UserDefaults::suite(suite);
        for (int i = 0; i < kPerChild; ++i) {
            d->set("a" + std::to_string(i), Value(i));
            d->remove("r" + std::to_string(i));
        }
        // A child's exit code is 0 only if its final synchronize succeeded.
        return d->synchronize();
    });
    children.spawn([&] {
        auto d = UserDefaults::suite(suite);
        for (int i = 0; i < kPerChild; ++i) {
            d->set("b" + std::to_string(i), Value(-i));
            d->set("counter", Value(i));
        }
        return d->synchronize();
    });
    EXPECT_EQ(children.run(), (std::vector<int>{0, 0}));

    const auto path = UserDefaults::suite(suite)->filePath();
    const Dict merged = fileContents(path);
    for (int i = 0; i < kPerChild; ++i) {
        const auto a = merged.find("a" + std::to_string(i));
        const auto b = merged.find("b" + std::to_string(i));
        ASSERT_TRUE(a != merged.end() && a->second == Value(i)) << "lost a" << i;
        ASSERT_TRUE(b != merged.end() && b->second == Value(-i)) << "lost b" << i;
        EXPECT_EQ(merged.count("r" + std::to_string(i)), 0u) << "r" << i << " came back";
    }
    EXPECT_TRUE(merged.at("keep") == Value("kept"));
    // Only the second child writes "counter", and its last value is kPerChild - 1 = 149.
    EXPECT_TRUE(merged.at("counter") == Value(kPerChild - 1));
    EXPECT_EQ(merged.size(), 2u * kPerChild + 2);
    // This process sees the merged file too.
    EXPECT_TRUE(Value(UserDefaults::suite(suite)->dictionaryRepresentation()) == Value(merged));
}

// Four threads write 25 distinct keys each, odd threads through one object and even threads
// through the other: 100 keys must reach the file and the other object.
TEST(UserDefaults, ThreadsWritingThroughTwoObjectsLoseNothing) {
    auto first = UserDefaults::suite("com.example.threads");
    auto second = UserDefaults::suite("com.example.threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            auto& d = t % 2 ? first : second;
            for (int i = 0; i < 25; ++i) d->set("t" + std::to_string(t) + "-" + std::to_string(i), Value(i));
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(fileContents(first->filePath()).size(), 100u);
    EXPECT_EQ(second->dictionaryRepresentation().size(), 100u);
}

// A file rewritten by another writer must be picked up on the next read, including keys it no
// longer has.
TEST(UserDefaults, FileChangedByAnotherWriterIsReRead) {
    auto defaults = UserDefaults::suite("com.example.reread");
    defaults->set("mine", Value(1));
    EXPECT_FALSE(defaults->contains("theirs"));

    // Another program replaces the file behind this object's back.
    ASSERT_TRUE(PropertyList::writeFile(defaults->filePath(),
                                        Value(Dict{{"mine", Value(1)}, {"theirs", Value("x")}}))
                    .ok());
    EXPECT_EQ(defaults->stringForKey("theirs"), "x");

    // The second rewrite drops "mine", so the object must reflect the file rather than its own
    // earlier set.
    ASSERT_TRUE(PropertyList::writeFile(defaults->filePath(), Value(Dict{{"theirs", Value("y")}})).ok());
    EXPECT_FALSE(defaults->contains("mine"));
    EXPECT_EQ(defaults->stringForKey("theirs"), "y");
}

// A set after an outside rewrite must merge over the current file: "theirs" survives alongside the
// object's own keys.
TEST(UserDefaults, WriteKeepsWhatAnotherWriterAddedMeanwhile) {
    auto defaults = UserDefaults::suite("com.example.merge");
    defaults->set("mine", Value(1));
    const auto path = defaults->filePath();
    // Same size, same inode reuse or not: the write must still merge over the current file.
    ASSERT_TRUE(PropertyList::writeFile(path, Value(Dict{{"mine", Value(1)}, {"theirs", Value(2)}})).ok());
    defaults->set("also", Value(3));
    EXPECT_TRUE(Value(fileContents(path)) ==
                Value(Dict{{"mine", Value(1)}, {"theirs", Value(2)}, {"also", Value(3)}}));
}

TEST(UserDefaults, CorruptFileIsKeptAsideAndTheNextWriteSucceeds) {
    kxptest::FakeClock clock(platform::Clock::WallTime(std::chrono::seconds(1'767'225'600)));  // 2026-01-01 UTC
    DiagnosticRecorder diagnostics;
    const fs::path folder = platform::Layout::userDefaultsFolder();
    fs::create_directories(folder);
    const fs::path path = folder / "com.example.corrupt.plist";
    // The XML breaks off mid-dictionary, so it cannot be parsed as a property list.
    const std::string garbage = "<?xml version=\"1.0\"?><plist><dict><key>half";
    std::ofstream(path, std::ios::binary) << garbage;

    auto defaults = UserDefaults::suite("com.example.corrupt");
    // A corrupt file reads as empty; the following write moves it aside and starts a new file.
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
    defaults->set("fresh", Value(1));

    // The aside name adds ".corrupt-" and the fake clock's UTC time, in basic ISO form, to the
    // file name.
    const fs::path aside = folder / "com.example.corrupt.plist.corrupt-20260101T000000Z";
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(readBytes(aside), garbage);
    EXPECT_TRUE(Value(fileContents(path)) == Value(Dict{{"fresh", Value(1)}}));
    // At least one diagnostic line must name the aside path, so the moved file can be found.
    const auto lines = diagnostics.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(aside.string()) != std::string::npos; }));

    // A second corruption in the same second does not overwrite the first one kept aside.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "garbage again";
    defaults->set("fresher", Value(2));
    EXPECT_EQ(readBytes(aside), garbage);
    // A clash with an existing aside file gets the suffix "-1" instead of replacing it.
    EXPECT_EQ(readBytes(aside.string() + "-1"), "garbage again");
    EXPECT_TRUE(Value(fileContents(path)) == Value(Dict{{"fresher", Value(2)}}));
}

TEST(UserDefaults, SuiteThatCannotBeOpenedReadsAndWritesNothing) {
    const fs::path folder = platform::Layout::userDefaultsFolder();
    fs::create_directories(folder);
    // This file sits beside the defaults folder, where "../escape" with ".plist" added would
    // point.
    std::ofstream(folder.parent_path() / "escape.plist") << "untouched";
    // The last name holds an embedded NUL, so it is built with an explicit length of 5.
    const std::string names[] = {"", ".", "..", "a/b", "../escape", "com..example", std::string("nul\0x", 5)};
    for (const auto& name : names) {
        auto defaults = UserDefaults::suite(name);
        ASSERT_NE(defaults, nullptr);
        EXPECT_FALSE(defaults->isUsable()) << name;
        // Every call must still be accepted on an unusable object, doing nothing and returning
        // empty results.
        defaults->set("k", Value(1));
        EXPECT_TRUE(defaults->object("k").isNull()) << name;
        EXPECT_FALSE(defaults->contains("k"));
        EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
        EXPECT_FALSE(defaults->synchronize());
        defaults->remove("k");
    }
    // No name may create any file in the folder or touch the file outside it.
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(readBytes(folder.parent_path() / "escape.plist"), "untouched");
}

TEST(UserDefaults, DefaultsFolderThatIsAFileReadsAndWritesNothing) {
    const fs::path folder = platform::Layout::userDefaultsFolder();
    fs::remove_all(folder);
    fs::create_directories(folder.parent_path());
    // A regular file occupies the defaults folder's path, so no suite can be opened beneath it.
    std::ofstream(folder) << "a file";

    auto defaults = UserDefaults::suite("com.example.blocked");
    EXPECT_FALSE(defaults->isUsable());
    defaults->set("k", Value(1));
    EXPECT_TRUE(defaults->object("k").isNull());
    EXPECT_FALSE(defaults->synchronize());
    EXPECT_EQ(readBytes(folder), "a file");
}

TEST(UserDefaults, FailedWriteIsKeptAndRetried) {
    DiagnosticRecorder diagnostics;
    auto defaults = UserDefaults::suite("com.example.retry");
    const auto path = defaults->filePath();
    // A directory at the file's path makes every write fail.
    fs::create_directories(path);  // something that is not a readable list stands in the way

    defaults->set("k", Value(1));
    // The failed write keeps the change in memory, reports false from synchronize, logs a
    // diagnostic and leaves the directory alone.
    EXPECT_EQ(defaults->integerForKey("k"), 1);  // this process still sees its change
    EXPECT_FALSE(defaults->synchronize());
    EXPECT_FALSE(diagnostics.lines().empty());
    EXPECT_TRUE(fs::is_directory(path));

    fs::remove(path);
    // Once the obstacle is gone, synchronize retries the pending change and succeeds.
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_TRUE(Value(fileContents(path)) == Value(Dict{{"k", Value(1)}}));
}

// A temporary bundle with an Info.plist is made the main bundle; standard() must take its domain
// from the bundle identifier.
TEST(UserDefaults, StandardUsesTheMainBundleIdentifier) {
    const auto bundle = kxptest::TestEnvironment::current().tmp() / "Tool.app";
    fs::create_directories(bundle / "Contents");
    ASSERT_TRUE(PropertyList::writeFile(bundle / "Contents/Info.plist",
                                        Value(Dict{{"CFBundleIdentifier", Value("com.example.tool")}}))
                    .ok());
    platform::Bundle::setMainForTesting(bundle);

    auto standard = UserDefaults::standard();
    // standard() returns the same shared object on each call.
    EXPECT_EQ(standard, UserDefaults::standard());
    EXPECT_EQ(standard->domain(), "com.example.tool");
    EXPECT_EQ(standard->filePath(), platform::Layout::userDefaultsFolder() / "com.example.tool.plist");
    standard->set("launches", Value(1));
    // The standard object is an ordinary suite for that domain, so a suite object reads its write.
    EXPECT_EQ(UserDefaults::suite("com.example.tool")->integerForKey("launches"), 1);
}
