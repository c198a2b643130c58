/*
 * Tests the stream that watches folders and delivers batches of change events to a callback on a
 * dispatch queue. Each test builds a fixture tree, starts a stream through a helper that also
 * waits until the watches are in place, and then changes files. It then runs the main queue until
 * a `Recorder` has seen the expected path and flag bits. Both watch depths are covered: recursive
 * and top level. The tests also cover how folders that are created, moved in, moved out, removed
 * and made again are followed. They check event identifiers and the Trash's special case, where a
 * copy in counts as a move in. They check what `stop` guarantees: no callback after it returns, no
 * return while a callback is still running, and stopping from inside the callback.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/FileSystemEvents.h"
#include "Platform/Trash.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"

using kxptest::FixtureTree;
using kxptest::MainQueue;
using kxptest::TestEnvironment;
using platform::FileSystemEvent;
using platform::FileSystemEventStream;
namespace flag = platform::fsevent_flag;
namespace fs = std::filesystem;

namespace {

// Pins the numeric flag values so that any change to the bit layout fails at compile time instead
// of silently changing what the raw-bit comparisons below test.
static_assert(flag::itemCreated == 0x100 && flag::itemRemoved == 0x200 && flag::itemRenamed == 0x800);
static_assert(flag::itemIsFile == 0x10000 && flag::itemIsDir == 0x20000 && flag::itemIsSymlink == 0x40000);
static_assert(flag::itemModified == 0x1000 && flag::itemInodeMetaMod == 0x400);
static_assert(flag::mustScanSubDirs == 0x1 && flag::kernelDropped == 0x4);

// Scratch space that belongs to the current test, where each `FixtureTree` is built.
fs::path tmp() { return TestEnvironment::current().tmp(); }

// The temporary stream is flushed and closed at the end of the statement, so the change has
// happened before the caller goes on.
void writeFile(const fs::path& p, const std::string& content = "x") { std::ofstream(p) << content; }

// Collects the events a stream delivers on the main queue.
class Recorder {
public:
    // The lambda captures `this`, so the recorder must outlive any stream using it. Events are
    // only touched on the queue that delivers them, which is the main queue in every use here.
    FileSystemEventStream::Callback callback() {
        return [this](const std::vector<FileSystemEvent>& batch) {
            ++batches;
            events.insert(events.end(), batch.begin(), batch.end());
        };
    }

    // The first event about `path` whose flags hold all of `bits`, waiting for it.
    std::optional<FileSystemEvent> waitFor(const fs::path& path, std::uint32_t bits) {
        // `runUntil` keeps running main-queue tasks, and with them the callback, until the
        // predicate holds or it gives up. `found` then stays empty.
        std::optional<FileSystemEvent> found;
        MainQueue::runUntil([&] {
            found = find(path, bits);
            return found.has_value();
        });
        return found;
    }

    // Waits until `n` events about `path` hold all of `bits`.
    bool waitForCount(const fs::path& path, std::uint32_t bits, std::size_t n) {
        // Counting instead of finding lets a test wait for a second event with the same path and
        // bits. The first one may have arrived long before.
        return MainQueue::runUntil([&] {
            return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const auto& e) {
                       return e.path == path.string() && (e.flags & bits) == bits;
                   })) >= n;
        });
    }

    // Paths are compared as exact strings. With `bits` of zero, `(flags & 0) == 0` holds for every
    // event, so `flag::none` matches any event at that path.
    std::optional<FileSystemEvent> find(const fs::path& path, std::uint32_t bits) const {
        for (const auto& e : events)
            if (e.path == path.string() && (e.flags & bits) == bits) return e;
        return std::nullopt;
    }

    bool anyBelow(const fs::path& folder) const {
        // The trailing slash keeps `w/link` from matching a sibling such as `w/linkage`.
        // `rfind(prefix, 0) == 0` is a starts-with test.
        std::string prefix = folder.string() + "/";
        return std::any_of(events.begin(), events.end(),
                           [&](const auto& e) { return e.path == folder.string() || e.path.rfind(prefix, 0) == 0; });
    }

    std::vector<FileSystemEvent> events;
    // Counts callback invocations, which shows whether events arrived split over more than one
    // batch.
    int batches = 0;
};

std::unique_ptr<FileSystemEventStream> startStream(const std::vector<fs::path>& paths, Recorder& recorder) {
    auto stream = std::make_unique<FileSystemEventStream>(paths, platform::dispatch::mainQueue(), recorder.callback());
    auto started = stream->start();
    // `EXPECT` rather than `ASSERT`, because gtest's fatal assertions cannot be used in a function
    // that returns a value. The error text is only built when starting failed.
    EXPECT_TRUE(started) << (started ? "" : started.error().description());
    // The watches are set up on the stream's own thread: changes count from then on.
    EXPECT_TRUE(FileSystemEventStream::waitUntilWatching());
    return stream;
}

}  // namespace

// Each case waits for its own event and then requires the flags to equal the case exactly. This
// shows that a single change is reported with one kind bit and one type bit. The rename yields
// events at both the old and the new path.
TEST(FileSystemEventStream, ReportsCreationRemovalAndRenameWithTheirFlags) {
    FixtureTree tree(tmp());
    tree.dir("watched").file("watched/old", "o").file("watched/doomed", "d");
    Recorder recorder;
    auto stream = startStream({tree.path("watched")}, recorder);

    writeFile(tree.path("watched/new"));
    fs::create_directory(tree.path("watched/folder"));
    fs::rename(tree.path("watched/old"), tree.path("watched/renamed"));
    fs::remove(tree.path("watched/doomed"));
    fs::create_symlink("renamed", tree.path("watched/link"));

    struct Case {
        const char* name;
        std::uint32_t flags;
    };
    const std::vector<Case> cases = {
        {"new", flag::itemCreated | flag::itemIsFile},
        {"folder", flag::itemCreated | flag::itemIsDir},
        {"old", flag::itemRenamed | flag::itemIsFile},
        {"renamed", flag::itemRenamed | flag::itemIsFile},
        {"doomed", flag::itemRemoved | flag::itemIsFile},
        {"link", flag::itemCreated | flag::itemIsSymlink},
    };
    for (const auto& c : cases) {
        auto event = recorder.waitFor(tree.path("watched") / c.name, c.flags);
        ASSERT_TRUE(event) << c.name;
        EXPECT_EQ(event->flags, c.flags) << c.name;  // nothing else mixed in
    }
    // Writing the content after the file is created produces a separate modification event for the
    // same path.
    EXPECT_TRUE(recorder.waitFor(tree.path("watched/new"), flag::itemModified | flag::itemIsFile));
    // No event is invented for the rename's other side or for what did not change.
    EXPECT_FALSE(recorder.find(tree.path("watched/new"), flag::itemRemoved));
}

TEST(FileSystemEventStream, IdentifiersIncreaseAcrossEventsAndBatches) {
    FixtureTree tree(tmp());
    tree.dir("w");
    Recorder recorder;
    // Read before starting, so the first delivered identifier must be at least this value, which
    // shows that identifiers are never reused from earlier streams.
    std::uint64_t before = FileSystemEventStream::nextEventId();
    auto stream = startStream({tree.path("w")}, recorder);
    // Waiting for each file before writing the next forces the events into separate deliveries.
    // This is why at least two batches are required below.
    for (int i = 0; i < 20; ++i) {
        writeFile(tree.path("w") / ("f" + std::to_string(i)));
        ASSERT_TRUE(recorder.waitFor(tree.path("w") / ("f" + std::to_string(i)), flag::itemCreated));
    }
    ASSERT_GE(recorder.batches, 2);
    for (std::size_t i = 1; i < recorder.events.size(); ++i)
        EXPECT_GT(recorder.events[i].id, recorder.events[i - 1].id);
    EXPECT_GE(recorder.events.front().id, before);
}

TEST(FileSystemEventStream, NewSubfoldersAreWatchedAsTheyAppear) {
    FixtureTree tree(tmp());
    tree.dir("w");
    Recorder recorder;
    auto stream = startStream({tree.path("w")}, recorder);

    fs::create_directory(tree.path("w/sub"));
    // The subfolder's own creation must be seen first. The file written afterwards proves that a
    // watch was added for it.
    ASSERT_TRUE(recorder.waitFor(tree.path("w/sub"), flag::itemCreated | flag::itemIsDir));
    writeFile(tree.path("w/sub/file"));
    EXPECT_TRUE(recorder.waitFor(tree.path("w/sub/file"), flag::itemCreated | flag::itemIsFile));

    // A whole tree made at once: what appears before its folders are watched is still reported.
    fs::create_directories(tree.path("w/a/b/c"));
    writeFile(tree.path("w/a/b/c/deep"));
    EXPECT_TRUE(recorder.waitFor(tree.path("w/a/b/c/deep"), flag::itemCreated | flag::itemIsFile));
    // The removal shows that the deepest folder, which appeared after the stream started, really
    // is watched and was not just scanned once.
    fs::remove(tree.path("w/a/b/c/deep"));
    EXPECT_TRUE(recorder.waitFor(tree.path("w/a/b/c/deep"), flag::itemRemoved | flag::itemIsFile));
}

TEST(FileSystemEventStream, FoldersMovedInOutAndAroundAreFollowed) {
    FixtureTree tree(tmp());
    tree.dir("w/inner").dir("outside/arriving/nested");
    Recorder recorder;
    auto stream = startStream({tree.path("w")}, recorder);

    // Moved in: reported as renamed, and watched from then on.
    fs::rename(tree.path("outside/arriving"), tree.path("w/arrived"));
    // A folder moved in from outside is reported as renamed, not created. The nested file that
    // follows proves its whole subtree was put under watch.
    ASSERT_TRUE(recorder.waitFor(tree.path("w/arrived"), flag::itemRenamed | flag::itemIsDir));
    writeFile(tree.path("w/arrived/nested/f"));
    ASSERT_TRUE(recorder.waitFor(tree.path("w/arrived/nested/f"), flag::itemCreated));

    // Renamed inside: later events carry the new path.
    fs::rename(tree.path("w/arrived"), tree.path("w/moved"));
    ASSERT_TRUE(recorder.waitFor(tree.path("w/moved"), flag::itemRenamed | flag::itemIsDir));
    writeFile(tree.path("w/moved/nested/g"));
    ASSERT_TRUE(recorder.waitFor(tree.path("w/moved/nested/g"), flag::itemCreated));
    EXPECT_FALSE(recorder.find(tree.path("w/arrived/nested/g"), flag::none));

    // Moved out: no longer followed.
    fs::rename(tree.path("w/moved"), tree.path("outside/left"));
    // Two renamed events at `w/moved` are needed: one came from the rename inside, and the second
    // is the move out.
    ASSERT_TRUE(recorder.waitForCount(tree.path("w/moved"), flag::itemRenamed | flag::itemIsDir, 2));
    writeFile(tree.path("outside/left/nested/h"));
    // The marker is written after the change outside. Once it arrives, the test treats anything
    // from the moved-out tree as already delivered if it were going to be.
    writeFile(tree.path("w/marker"));
    ASSERT_TRUE(recorder.waitFor(tree.path("w/marker"), flag::itemCreated));
    EXPECT_FALSE(recorder.find(tree.path("w/moved/nested/h"), flag::none));
    EXPECT_FALSE(recorder.anyBelow(tree.path("outside")));
}

TEST(FileSystemEventStream, LinksAreNotFollowedAndMissingPathsAreSkipped) {
    FixtureTree tree(tmp());
    tree.dir("w").dir("elsewhere").symlink("w/link", "../elsewhere");
    Recorder recorder;
    // Two of the three paths do not exist. Starting must still succeed and simply watch `w`.
    auto stream = startStream({tree.path("missing"), tree.path("w"), tree.path("also/missing")}, recorder);

    writeFile(tree.path("elsewhere/secret"));
    writeFile(tree.path("w/marker"));
    ASSERT_TRUE(recorder.waitFor(tree.path("w/marker"), flag::itemCreated));
    // The link's own creation happened before the stream started, so any event under it would have
    // to come from following it into `elsewhere`.
    EXPECT_FALSE(recorder.anyBelow(tree.path("w/link")));
    EXPECT_FALSE(recorder.anyBelow(tree.path("elsewhere")));
}

TEST(FileSystemEventStream, RemovingAWatchedFolderReportsItAndWhatWasInside) {
    FixtureTree tree(tmp());
    tree.file("w/sub/f", "1");
    Recorder recorder;
    auto stream = startStream({tree.path("w")}, recorder);
    // Removes the watched root itself. The expectations require its contents and the root to be
    // reported as removed, not just the stream going quiet.
    fs::remove_all(tree.path("w"));
    EXPECT_TRUE(recorder.waitFor(tree.path("w/sub/f"), flag::itemRemoved | flag::itemIsFile));
    EXPECT_TRUE(recorder.waitFor(tree.path("w/sub"), flag::itemRemoved | flag::itemIsDir));
    EXPECT_TRUE(recorder.waitFor(tree.path("w"), flag::itemRemoved | flag::itemIsDir));
}

TEST(FileSystemEventStream, ACopyIntoTheTrashCountsAsMovedIn) {
    // Makes sure the Trash folders exist, so that `filesFolder` names a folder the stream can
    // watch from the start.
    ASSERT_TRUE(platform::Trash::ensureFolders());
    const fs::path trash = platform::Trash::filesFolder();
    FixtureTree tree(tmp());
    tree.dir("other").file("source", "content");
    Recorder recorder;
    // `other` is watched alongside the Trash as a control: the same copy into it must not count as
    // a move.
    auto stream = startStream({trash, tree.path("other")}, recorder);

    fs::copy_file(tree.path("source"), trash / "copied");
    fs::copy(tree.path("other"), trash / "copied-folder");  // an empty folder
    fs::copy_file(tree.path("source"), tree.path("other/copied"));

    auto inTrash = recorder.waitFor(trash / "copied", flag::itemCreated);
    ASSERT_TRUE(inTrash);
    // Only the renamed bit is checked, since the event may carry other bits besides created.
    EXPECT_EQ(inTrash->flags & flag::itemRenamed, flag::itemRenamed);
    EXPECT_TRUE(recorder.waitFor(trash / "copied-folder", flag::itemCreated | flag::itemRenamed | flag::itemIsDir));
    auto elsewhere = recorder.waitFor(tree.path("other/copied"), flag::itemCreated);
    ASSERT_TRUE(elsewhere);
    // The same copy outside the Trash carries no renamed bit, so that bit is tied to the Trash
    // folder and not to copying.
    EXPECT_EQ(elsewhere->flags & flag::itemRenamed, 0u);

    // Only the Trash's own entries are moved in; what is made inside an entry is just created.
    fs::create_directory(trash / "copied-folder/inside");
    auto inside = recorder.waitFor(trash / "copied-folder/inside", flag::itemCreated);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->flags & flag::itemRenamed, 0u);
}

TEST(FileSystemEventStream, NothingBeforeStartNorAfterStopIsReported) {
    FixtureTree tree(tmp());
    tree.dir("w");
    // Written before the stream exists. The check below shows that starting does not report what
    // is already there.
    writeFile(tree.path("w/before"));
    Recorder recorder;
    auto stream = startStream({tree.path("w")}, recorder);
    writeFile(tree.path("w/during"));
    ASSERT_TRUE(recorder.waitFor(tree.path("w/during"), flag::itemCreated));
    EXPECT_FALSE(recorder.find(tree.path("w/before"), flag::none));

    // Many changes queued, then stop: none of what is pending reaches the callback.
    for (int i = 0; i < 200; ++i) writeFile(tree.path("w") / ("burst" + std::to_string(i)));
    // The 200 writes go straight into `stop` without running the main queue, so batches are likely
    // still pending when it is called.
    stream->stop();
    EXPECT_FALSE(stream->isRunning());
    const std::size_t atStop = recorder.events.size();
    writeFile(tree.path("w/after"));
    // Runs every task already queued on the main queue. Any batch that survived `stop` would reach
    // the recorder here.
    MainQueue::drain();
    EXPECT_EQ(recorder.events.size(), atStop);

    // Started again: since now.
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(FileSystemEventStream::waitUntilWatching());
    writeFile(tree.path("w/again"));
    ASSERT_TRUE(recorder.waitFor(tree.path("w/again"), flag::itemCreated));
    EXPECT_FALSE(recorder.find(tree.path("w/after"), flag::none));
}

TEST(FileSystemEventStream, StopOnAnotherQueueWaitsForTheRunningCallbackAndDropsTheQueuedOnes) {
    FixtureTree tree(tmp());
    tree.dir("w");
    // A serial queue of its own, so one blocked callback holds back every later batch, while the
    // main thread stays free to coordinate.
    auto queue = platform::dispatch::makeSerialQueue("events");
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, release = false, stopping = false;
    std::atomic<bool> stopReturned{false};
    std::atomic<int> calls{0}, late{0};
    bool returnedWhileRunning = false;
    auto stream = std::make_unique<FileSystemEventStream>(
        std::vector<fs::path>{tree.path("w")}, queue, [&](const std::vector<FileSystemEvent>&) {
            if (stopReturned) ++late;
            // Only the first call blocks. Later calls just count, and if any runs after `stop` has
            // returned it bumps `late`.
            if (++calls != 1) return;
            // The first callback holds the queue, so later batches queue up behind it.
            std::unique_lock lock(mutex);
            inside = true;
            changed.notify_all();
            // The timeout, scaled for slow machines, keeps a broken `stop` from hanging the test
            // forever. The flag is checked after waking to tell whether `stop` had already
            // returned.
            changed.wait_for(lock, kxptest::scaled(std::chrono::seconds(20)), [&] { return release; });
            if (stopReturned) returnedWhileRunning = true;
        });
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(FileSystemEventStream::waitUntilWatching());
    // Keeps changing files until the first callback is blocked inside. `i % 50` reuses 50 names,
    // so the loop never creates more than 50 files.
    for (int i = 0; i < 100000; ++i) {
        writeFile(tree.path("w") / ("f" + std::to_string(i % 50)));
        std::lock_guard lock(mutex);
        if (inside) break;
    }
    // These writes become batches queued behind the blocked callback. They are the ones `stop`
    // must drop.
    for (int i = 0; i < 200; ++i) writeFile(tree.path("w") / ("g" + std::to_string(i)));

    std::thread stopper([&] {
        {
            std::lock_guard lock(mutex);
            // Set before calling `stop` so the main thread knows when to let the blocked callback
            // finish. `stop` is then expected to wait for that callback before returning.
            stopping = true;
            changed.notify_all();
        }
        stream->stop();
        stopReturned = true;
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(inside);
        changed.wait_for(lock, kxptest::scaled(std::chrono::seconds(20)), [&] { return stopping; });
        release = true;
        changed.notify_all();
    }
    stopper.join();
    // An empty synchronous task on the same serial queue runs only after everything queued
    // earlier. `late` therefore counts every callback that could still run.
    queue->sync([] {});  // everything queued before has run (or been skipped)
    EXPECT_EQ(late, 0);
    EXPECT_FALSE(returnedWhileRunning);
}

TEST(FileSystemEventStream, TheCallbackMayStopItsOwnStream) {
    FixtureTree tree(tmp());
    tree.dir("w");
    std::unique_ptr<FileSystemEventStream> stream;
    int calls = 0;
    stream = std::make_unique<FileSystemEventStream>(std::vector<fs::path>{tree.path("w")},
                                                     platform::dispatch::mainQueue(),
                                                     [&](const std::vector<FileSystemEvent>&) {
                                                         ++calls;
                                                         // Destroying the stream from its own callback must
                                                         // neither crash nor deliver the batches that were
                                                         // already pending. `calls` must stay at 1 after the
                                                         // queue is drained.
                                                         stream.reset();
                                                     });
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(FileSystemEventStream::waitUntilWatching());
    for (int i = 0; i < 50; ++i) writeFile(tree.path("w") / ("f" + std::to_string(i)));
    ASSERT_TRUE(MainQueue::runUntil([&] { return calls > 0; }));
    MainQueue::drain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(stream, nullptr);
}

namespace {

std::unique_ptr<FileSystemEventStream> startTopLevel(const std::vector<fs::path>& paths, Recorder& recorder) {
    auto stream = std::make_unique<FileSystemEventStream>(paths, platform::dispatch::mainQueue(), recorder.callback(),
                                                          FileSystemEventStream::Depth::topLevel);
    EXPECT_TRUE(stream->start());
    EXPECT_TRUE(FileSystemEventStream::waitUntilWatching());
    return stream;
}

}  // namespace

// A Trash holding a deep tree costs one watch, and a tree moved in is one event.
TEST(FileSystemEventStream, TopLevelWatchesOnlyTheFoldersOwnEntries) {
    FixtureTree tree(tmp());
    tree.file("w/old/a/b/c/deep", "1").file("w/old/a/other", "2");
    for (int i = 0; i < 40; ++i) tree.dir("tree/d" + std::to_string(i) + "/inner");
    // The count is process-wide, so it is compared with the value before this stream rather than
    // with an absolute number.
    const std::size_t before = FileSystemEventStream::processWatchCount();
    Recorder recorder;
    auto stream = startTopLevel({tree.path("w")}, recorder);
    EXPECT_EQ(FileSystemEventStream::processWatchCount(), before + 1);

    writeFile(tree.path("w/old/a/b/c/new"));
    fs::remove(tree.path("w/old/a/other"));
    // Moving in a tree of 40 folders must produce a single renamed event for `w/tree` and no new
    // watches, unlike the recursive depth.
    fs::rename(tree.path("tree"), tree.path("w/tree"));
    writeFile(tree.path("w/tree/d3/inner/file"));
    writeFile(tree.path("w/marker"));
    ASSERT_TRUE(recorder.waitFor(tree.path("w/marker"), flag::itemCreated | flag::itemIsFile));
    // Lets any late events below `w/old` or `w/tree` arrive before the checks that none did.
    MainQueue::drain();
    EXPECT_TRUE(recorder.find(tree.path("w/tree"), flag::itemRenamed | flag::itemIsDir));
    EXPECT_FALSE(recorder.anyBelow(tree.path("w/old")));
    EXPECT_FALSE(recorder.anyBelow(tree.path("w/tree/d3")));
    // Moving the tree in took no watch for what it holds.
    EXPECT_EQ(FileSystemEventStream::processWatchCount(), before + 1);
}

// The Trash folders are made whenever they are needed: a Trash removed and made again is
// watched again, and so is a watched folder that did not exist yet when the stream started.
TEST(FileSystemEventStream, AWatchedFolderRemovedAndMadeAgainIsWatchedAgain) {
    FixtureTree tree(tmp());
    tree.dir("Trash/files");
    // Both depths must behave the same way for watched roots that disappear and reappear. Each
    // pass starts with `Trash/files` existing and `Later` absent.
    for (auto depth : {FileSystemEventStream::Depth::topLevel, FileSystemEventStream::Depth::recursive}) {
        Recorder recorder;
        auto stream = std::make_unique<FileSystemEventStream>(
            std::vector<fs::path>{tree.path("Trash/files"), tree.path("Later/files")}, platform::dispatch::mainQueue(),
            recorder.callback(), depth);
        ASSERT_TRUE(stream->start());
        ASSERT_TRUE(FileSystemEventStream::waitUntilWatching());

        fs::remove_all(tree.path("Trash"));
        ASSERT_TRUE(recorder.waitFor(tree.path("Trash/files"), flag::itemRemoved | flag::itemIsDir));
        fs::create_directories(tree.path("Trash/files"));
        // Made again after removal, the root is reported as created. The file written next shows
        // that the stream watches it again, not just at start.
        ASSERT_TRUE(recorder.waitFor(tree.path("Trash/files"), flag::itemCreated | flag::itemIsDir));
        writeFile(tree.path("Trash/files/after"));
        EXPECT_TRUE(recorder.waitFor(tree.path("Trash/files/after"), flag::itemCreated));

        // `Later/files` did not exist when the stream started, yet creating it is reported and its
        // contents are then watched.
        fs::create_directories(tree.path("Later/files"));
        ASSERT_TRUE(recorder.waitFor(tree.path("Later/files"), flag::itemCreated | flag::itemIsDir));
        writeFile(tree.path("Later/files/first"));
        EXPECT_TRUE(recorder.waitFor(tree.path("Later/files/first"), flag::itemCreated));

        // Moved away and back: watched at its path, not where it went.
        fs::rename(tree.path("Later/files"), tree.path("Later/away"));
        ASSERT_TRUE(recorder.waitFor(tree.path("Later/files"), flag::itemRenamed | flag::itemIsDir));
        writeFile(tree.path("Later/away/elsewhere"));
        fs::rename(tree.path("Later/away"), tree.path("Later/files"));
        // A folder moved back onto a watched root's path is reported as created. The count is 2
        // because the first creation came when the folder was made above.
        ASSERT_TRUE(recorder.waitForCount(tree.path("Later/files"), flag::itemCreated | flag::itemIsDir, 2));
        writeFile(tree.path("Later/files/back"));
        EXPECT_TRUE(recorder.waitFor(tree.path("Later/files/back"), flag::itemCreated));
        // `elsewhere` was written while the folder sat at `Later/away`. It must not be reported,
        // because the watch stays tied to the root's path.
        EXPECT_FALSE(recorder.anyBelow(tree.path("Later/away")));
        // The stream is destroyed before `Later` is removed, so its removal is not recorded, and
        // the next pass again starts with `Later` missing.
        stream.reset();
        fs::remove_all(tree.path("Later"));
    }
}
