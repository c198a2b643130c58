/*
 * Drives PLFSWatcher against real folders in a temporary tree and checks which batches of
 * FileEvent reach its callback. Each test builds folders with FixtureTree and starts the watcher
 * with watch(). It then calls watching() so the platform stream has set up its watches before any
 * change is made. Next it changes files and runs the main queue through MainQueue::runUntil or
 * drain() until the expected paths have been recorded. A second watcher on the same folder often
 * acts as a sentinel: once it has reported a change, deliveries still pending for the watcher
 * under test would have run too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PLLib/Utility/PLFSWatcher.h"
#include "Platform/FileSystemEvents.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

using kxptest::FixtureTree;
using kxptest::MainQueue;
using kxptest::TestEnvironment;
namespace fs = std::filesystem;

namespace {

// Bits tested in FileEvent::eventFlag to recognise the creation and the rename; they are used as
// masks, so other bits set on the same event do not matter.
constexpr std::uint32_t kCreated = 0x100;
constexpr std::uint32_t kRenamed = 0x800;

fs::path tmp() { return TestEnvironment::current().tmp(); }

// Creates or truncates the file and writes one character, which is enough to produce an event in
// the watched folder.
void writeFile(const fs::path& p) { std::ofstream(p) << "x"; }

// The streams set their watches up on their own threads: changes count from then on.
void watching() { ASSERT_TRUE(platform::FileSystemEventStream::waitUntilWatching()); }

// Records what a callback receives. The lambda captures this, so a Seen must outlive every watcher
// given its callback. An event without eventPath is recorded as an empty string.
struct Seen {
    PLFSWatcher::Callback callback() {
        return [this](const std::vector<FileEvent>& batch) {
            batches.push_back(batch);
            for (const auto& e : batch) paths.push_back(e.eventPath.value_or(""));
        };
    }
    // Compares with p.string(), so a path counts only if the watcher reports it spelled exactly as
    // the tree builds it.
    bool has(const fs::path& p) const { return std::find(paths.begin(), paths.end(), p.string()) != paths.end(); }
    // Runs the main queue until the path has been recorded and returns what MainQueue::runUntil
    // returns, which the tests assert.
    bool waitFor(const fs::path& p) {
        return MainQueue::runUntil([&] { return has(p); });
    }
    std::vector<std::vector<FileEvent>> batches;
    std::vector<std::string> paths;
};

}  // namespace

// hasStream() stays false until watch() has a callback and paths to watch. The test then requires
// every batch to be non-empty, every event to carry all three fields, and event ids to rise
// strictly across batches.
TEST(PLFSWatcher, DeliversBatchesOfFullyFilledEvents) {
    FixtureTree tree(tmp());
    tree.dir("w");
    PLFSWatcher watcher({tree.path("w").string()});
    EXPECT_FALSE(watcher.hasStream());
    Seen seen;
    watcher.watch(seen.callback());
    EXPECT_TRUE(watcher.hasStream());
    watching();

    // The new folder is waited for before anything is written inside it, so the later file events
    // are not in the first batch.
    fs::create_directory(tree.path("w/sub"));
    ASSERT_TRUE(seen.waitFor(tree.path("w/sub")));
    writeFile(tree.path("w/sub/file"));
    fs::rename(tree.path("w/sub/file"), tree.path("w/sub/renamed"));
    ASSERT_TRUE(seen.waitFor(tree.path("w/sub/renamed")));

    // Starts at zero, so the first event only needs a positive id.
    std::uint64_t lastId = 0;
    bool sawCreate = false, sawRename = false;
    for (const auto& batch : seen.batches) {
        EXPECT_FALSE(batch.empty());
        for (const auto& e : batch) {
            ASSERT_TRUE(e.eventPath && e.eventFlag && e.eventId);
            EXPECT_GT(*e.eventId, lastId);  // in the stream's order
            lastId = *e.eventId;
            if (*e.eventPath == tree.path("w/sub/file").string() && (*e.eventFlag & kCreated)) sawCreate = true;
            if (*e.eventPath == tree.path("w/sub/renamed").string() && (*e.eventFlag & kRenamed)) sawRename = true;
        }
    }
    EXPECT_TRUE(sawCreate);
    EXPECT_TRUE(sawRename);
}

// The three optional fields hold exactly what the constructor was given, and the static_assert
// checks at compile time that a FileEvent cannot be made without them.
TEST(PLFSWatcher, FileEventHoldsWhatItWasBuiltWith) {
    FileEvent e("/a/b", 0x800, 42);
    EXPECT_EQ(e.eventPath, "/a/b");
    EXPECT_EQ(e.eventFlag, 0x800u);
    EXPECT_EQ(e.eventId, 42u);
    static_assert(!std::is_default_constructible_v<FileEvent>);
}

// A watcher built without paths reports nothing: watchingPaths() is nullopt, watch() starts no
// stream, and later giving it paths starts none either.
TEST(PLFSWatcher, WithoutPathsWatchDoesNothing) {
    FixtureTree tree(tmp());
    tree.dir("w");
    PLFSWatcher empty;
    EXPECT_EQ(empty.watchingPaths(), std::nullopt);
    Seen ignored;
    empty.watch(ignored.callback());
    EXPECT_FALSE(empty.hasStream());
    // No stream: setting paths stores them and starts nothing, the callback was not kept.
    empty.setWatchingPaths(std::vector<std::string>{tree.path("w").string()});
    EXPECT_FALSE(empty.hasStream());

    // The sentinel watches the same folder. Once it has seen the file and the queue is drained, a
    // report to the pathless watcher would already have landed in ignored.
    PLFSWatcher sentinel({tree.path("w").string()});
    Seen seen;
    sentinel.watch(seen.callback());
    watching();
    writeFile(tree.path("w/file"));
    ASSERT_TRUE(seen.waitFor(tree.path("w/file")));
    MainQueue::drain();
    EXPECT_TRUE(ignored.paths.empty());
}

// The second watch() call must leave the first callback in place. After the first Seen has the
// file and the queue is drained, the second must still be empty.
TEST(PLFSWatcher, ASecondWatchKeepsTheFirstCallback) {
    FixtureTree tree(tmp());
    tree.dir("w");
    PLFSWatcher watcher({tree.path("w").string()});
    Seen first, second;
    watcher.watch(first.callback());
    watcher.watch(second.callback());
    watching();
    writeFile(tree.path("w/file"));
    ASSERT_TRUE(first.waitFor(tree.path("w/file")));
    MainQueue::drain();
    EXPECT_TRUE(second.paths.empty());
}

// A change made before watch() must never be delivered later, even though the stream then watches
// the folder where it happened.
TEST(PLFSWatcher, EventsBeforeWatchAreNeverReported) {
    FixtureTree tree(tmp());
    tree.dir("w");
    PLFSWatcher watcher({tree.path("w").string()});
    writeFile(tree.path("w/early"));
    Seen seen;
    watcher.watch(seen.callback());
    watching();
    writeFile(tree.path("w/late"));
    ASSERT_TRUE(seen.waitFor(tree.path("w/late")));
    EXPECT_FALSE(seen.has(tree.path("w/early")));
}

// A path that does not exist must neither stop the stream from starting nor hide changes in the
// other path.
TEST(PLFSWatcher, MissingPathsDoNotStopTheOthers) {
    FixtureTree tree(tmp());
    tree.dir("w");
    PLFSWatcher watcher({tree.path("nope").string(), tree.path("w").string()});
    Seen seen;
    watcher.watch(seen.callback());
    EXPECT_TRUE(watcher.hasStream());
    watching();
    writeFile(tree.path("w/file"));
    EXPECT_TRUE(seen.waitFor(tree.path("w/file")));
}

// setWatchingPaths on a running watcher replaces the stream but keeps the callback from watch(). A
// file then written in the old folder must not be reported. watching() is called again after each
// change of paths because the new stream sets up its watches anew.
TEST(PLFSWatcher, NewPathsRestartTheStreamWithTheKeptCallback) {
    FixtureTree tree(tmp());
    tree.dir("a").dir("b").dir("c");
    PLFSWatcher watcher({tree.path("a").string()});
    Seen seen;
    watcher.watch(seen.callback());

    watcher.setWatchingPaths(std::vector<std::string>{tree.path("b").string()});
    EXPECT_TRUE(watcher.hasStream());
    watching();
    writeFile(tree.path("a/old"));
    writeFile(tree.path("b/new"));
    ASSERT_TRUE(seen.waitFor(tree.path("b/new")));

    // The lambda receives the stored optional by reference, and whatever it holds afterwards
    // becomes the new path list, here b followed by c.
    watcher.modifyWatchingPaths([&](std::optional<std::vector<std::string>>& paths) {
        ASSERT_TRUE(paths);
        paths->push_back(tree.path("c").string());
    });
    EXPECT_EQ(watcher.watchingPaths(), (std::vector<std::string>{tree.path("b").string(), tree.path("c").string()}));
    watching();
    writeFile(tree.path("c/third"));
    writeFile(tree.path("b/fourth"));
    ASSERT_TRUE(seen.waitFor(tree.path("c/third")));
    ASSERT_TRUE(seen.waitFor(tree.path("b/fourth")));
    MainQueue::drain();
    EXPECT_FALSE(seen.has(tree.path("a/old")));

    // Absent paths: the stream goes and does not come back.
    watcher.setWatchingPaths(std::nullopt);
    EXPECT_FALSE(watcher.hasStream());
}

// Before there is a stream, pause() and resume() do nothing and create none. With a stream,
// pause() must stop delivery at once, even for events still in flight from the fifty writes, and a
// change made while paused must not appear after resume().
TEST(PLFSWatcher, PauseStopsDeliveryAndResumeStartsItAgain) {
    FixtureTree tree(tmp());
    tree.dir("w");
    PLFSWatcher watcher({tree.path("w").string()});
    watcher.pause();  // no stream: nothing
    watcher.resume();
    EXPECT_FALSE(watcher.hasStream());

    Seen seen;
    watcher.watch(seen.callback());
    watching();
    // Fifty writes make it likely that events are still queued at the moment pause() is called.
    for (int i = 0; i < 50; ++i) writeFile(tree.path("w") / ("pending" + std::to_string(i)));
    watcher.pause();
    const std::size_t atPause = seen.paths.size();
    writeFile(tree.path("w/paused"));
    MainQueue::drain();
    EXPECT_EQ(seen.paths.size(), atPause);

    watcher.resume();
    watching();
    writeFile(tree.path("w/resumed"));
    ASSERT_TRUE(seen.waitFor(tree.path("w/resumed")));
    EXPECT_FALSE(seen.has(tree.path("w/paused")));
}

// The watcher under test only counts calls made after it was destroyed. The sentinel on the same
// folder tells when all 300 writes have passed through the main queue.
TEST(PLFSWatcher, DestroyedWithEventsPendingCallsNothing) {
    FixtureTree tree(tmp());
    tree.dir("w");
    PLFSWatcher sentinel({tree.path("w").string()});
    Seen sentinelSeen;
    sentinel.watch(sentinelSeen.callback());

    int afterDestruction = 0;
    bool destroyed = false;
    auto watcher = std::make_unique<PLFSWatcher>(std::vector<std::string>{tree.path("w").string()});
    watcher->watch([&](const std::vector<FileEvent>&) {
        if (destroyed) ++afterDestruction;
    });
    watching();
    // Three hundred writes make it likely that batches are still on their way when reset()
    // destroys the watcher.
    for (int i = 0; i < 300; ++i) writeFile(tree.path("w") / ("f" + std::to_string(i)));
    watcher.reset();
    destroyed = true;
    // By the time the other watcher has seen the last change, every batch of the destroyed one
    // would have been delivered too.
    ASSERT_TRUE(sentinelSeen.waitFor(tree.path("w/f299")));
    MainQueue::drain();
    EXPECT_EQ(afterDestruction, 0);
}

// The callback destroys its own watcher on its first call. No later batch may reach it, so calls
// must stay at one even after the queue is drained; fifty writes make more than one batch likely.
TEST(PLFSWatcher, TheCallbackMayEndItsWatcher) {
    FixtureTree tree(tmp());
    tree.dir("w");
    auto watcher = std::make_unique<PLFSWatcher>(std::vector<std::string>{tree.path("w").string()});
    int calls = 0;
    watcher->watch([&](const std::vector<FileEvent>&) {
        ++calls;
        watcher.reset();
    });
    watching();
    for (int i = 0; i < 50; ++i) writeFile(tree.path("w") / ("f" + std::to_string(i)));
    ASSERT_TRUE(MainQueue::runUntil([&] { return calls > 0; }));
    MainQueue::drain();
    EXPECT_EQ(calls, 1);
}

// On its first call the callback switches the paths from a to b; the equality test keeps it from
// doing so again. The watcher must go on delivering changes in b to the same callback. watching()
// runs again for the stream that the switch starts.
TEST(PLFSWatcher, TheCallbackMayChangeThePaths) {
    FixtureTree tree(tmp());
    tree.dir("a").dir("b");
    PLFSWatcher watcher({tree.path("a").string()});
    Seen seen;
    auto record = seen.callback();
    watcher.watch([&](const std::vector<FileEvent>& batch) {
        record(batch);
        if (watcher.watchingPaths() == std::vector<std::string>{tree.path("a").string()})
            watcher.setWatchingPaths(std::vector<std::string>{tree.path("b").string()});
    });
    watching();
    writeFile(tree.path("a/first"));
    ASSERT_TRUE(seen.waitFor(tree.path("a/first")));
    watching();
    writeFile(tree.path("b/second"));
    EXPECT_TRUE(seen.waitFor(tree.path("b/second")));
}
