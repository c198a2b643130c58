/*
 * Tests for PLIPCTask, which listens on the distributed notification bus for the names in
 * PLMacroDefines::IPCKey. When a name is posted by the process that owns the companion name, it
 * activates the main application through Workspace and runs that name's handler on the main queue.
 * Each companion or impostor runs in a ChildProcess that forks on construction and is stepped with
 * tell/await, so the order of claiming and posting is fixed. The parent then pumps the main queue
 * with MainQueue::runUntil and drains it, so that extra deliveries would show up in the counts.
 * The fixture resets the edition flag before and after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KXPelorin/CoreServices/IPC/PLIPCTask.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/Dispatch.h"
#include "Platform/Workspace.h"
#include "support/ChildProcess.h"
#include "support/CompanionProcess.h"
#include "support/MainQueue.h"

using kxptest::busRoundTrip;
using kxptest::ChildProcess;
using kxptest::companionBody;
using kxptest::impostorBody;
using kxptest::MainQueue;
using platform::DistributedNotificationCenter;
using platform::Workspace;

namespace {

// Records each handler call as "tag:name", counts activations of the main identifier, and notes
// whether every handler ran on the main thread.
struct Journal {
    std::vector<std::string> events;
    int activations = 0;
    bool allOnMainThread = true;

    PLIPCTask::Handler handler(const std::string& tag) {
        return [this, tag](const std::string& name) {
            events.push_back(tag + ":" + name);
            // Once a single call runs off the main thread, the flag stays false.
            allOnMainThread = allOnMainThread && platform::dispatch::isMainThread();
        };
    }
    // This process is the main application: it owns the main identifier and is activated through it.
    bool becomeMainApplication() {
        // The activation callback is the only thing that increments activations, so the tests read
        // it as the number of times PLIPCTask brought the application forward.
        return Workspace::registerApplication(PLMacroDefines::mainBundleIdentifer(), [this] { ++activations; }, {});
    }
};

// The first await must succeed before the second tell, so the companion owns its name before it
// posts.
void runCompanion(ChildProcess& child) {
    child.tell();  // claims the name
    ASSERT_TRUE(child.await());
    child.tell();  // posts
    ASSERT_TRUE(child.await());
}

// The names come from the edition-dependent key set: the expectations show webtray names for the
// website edition and storeTray names for the App Store edition.
const PLIPCKey& names() { return PLMacroDefines::IPCKey(); }

class PLIPCTaskTest : public ::testing::Test {
protected:
    // Both ends reset the flag so that a test switching to the App Store edition does not leak
    // into the next one.
    void SetUp() override { PLMacroDefines::setIsAppStoreVersion(false); }
    void TearDown() override { PLMacroDefines::setIsAppStoreVersion(false); }
};

}  // namespace

TEST_F(PLIPCTaskTest, CompanionMessageBringsTheApplicationForwardAndRunsTheHandlerOfItsName) {
    // The child forks here, before any registration, and is given the names it will post.
    ChildProcess tray([](ChildProcess& self) { return companionBody(self, {names().SceneLowDiskSpace()}); });
    Journal journal;
    ASSERT_TRUE(journal.becomeMainApplication());
    PLIPCTask::registerTask(names().SceneLowDiskSpace(), journal.handler("low"));
    PLIPCTask::registerTask(names().SceneLargeFileCheck(), journal.handler("large"));
    PLIPCTask::registerTask(names().SceneCleanAppRemain(), journal.handler("remain"));

    runCompanion(tray);
    // Waits for both the handler and the activation. drain then runs anything still queued, so a
    // duplicate delivery would change the counts below.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !journal.events.empty() && journal.activations > 0; }));
    MainQueue::drain();
    EXPECT_EQ(journal.events, std::vector<std::string>{"low:com.orb.solvane.webtray.lowDiskSpace"});
    EXPECT_EQ(journal.activations, 1);
    EXPECT_TRUE(journal.allOnMainThread);
    EXPECT_EQ(tray.finish(), 0);
}

TEST_F(PLIPCTaskTest, MessagesFromProcessesThatDoNotOwnTheCompanionNameAreIgnored) {
    // The genuine companion posts only largeFileCheck, while the impostor posts the other two
    // names without owning the companion name.
    ChildProcess tray([](ChildProcess& self) { return companionBody(self, {names().SceneLargeFileCheck()}); });
    ChildProcess other([](ChildProcess& self) {
        return impostorBody(self, {names().SceneLowDiskSpace(), names().SceneCleanAppRemain()});
    });
    Journal journal;
    ASSERT_TRUE(journal.becomeMainApplication());
    PLIPCTask::registerTask(names().SceneLowDiskSpace(), journal.handler("low"));
    PLIPCTask::registerTask(names().SceneLargeFileCheck(), journal.handler("large"));
    PLIPCTask::registerTask(names().SceneCleanAppRemain(), journal.handler("remain"));

    tray.tell();  // the genuine companion owns its name from now on
    ASSERT_TRUE(tray.await());
    other.tell();
    ASSERT_TRUE(other.await());
    // The test process does not own the companion name either, so its own post must be ignored
    // too.
    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter().post(names().SceneLowDiskSpace()));  // nor do we
    busRoundTrip();
    // The genuine post is made last, after every post that must be ignored.
    tray.tell();
    ASSERT_TRUE(tray.await());

    ASSERT_TRUE(MainQueue::runUntil([&] { return !journal.events.empty(); }));
    MainQueue::drain();
    EXPECT_EQ(journal.events, std::vector<std::string>{"large:com.orb.solvane.webtray.largeFileCheck"});
    EXPECT_EQ(journal.activations, 1);  // ignored messages do not activate either
    EXPECT_EQ(tray.finish(), 0);
    EXPECT_EQ(other.finish(), 0);
}

TEST_F(PLIPCTaskTest, NameRegisteredWithoutHandlerStillBringsTheApplicationForward) {
    ChildProcess tray([](ChildProcess& self) { return companionBody(self, {names().SceneCleanAppRemain()}); });
    Journal journal;
    ASSERT_TRUE(journal.becomeMainApplication());
    // A null handler still registers the name: the post activates the application and runs
    // nothing.
    PLIPCTask::registerTask(names().SceneCleanAppRemain(), nullptr);
    PLIPCTask::registerTask(names().SceneLowDiskSpace(), journal.handler("low"));

    runCompanion(tray);
    ASSERT_TRUE(MainQueue::runUntil([&] { return journal.activations > 0; }));
    MainQueue::drain();
    EXPECT_EQ(journal.activations, 1);
    EXPECT_TRUE(journal.events.empty());
    EXPECT_EQ(tray.finish(), 0);
}

TEST_F(PLIPCTaskTest, RegisteringANameTwiceKeepsTheSecondHandlerAndRunsEverythingTwice) {
    ChildProcess tray([](ChildProcess& self) { return companionBody(self, {names().SceneLowDiskSpace()}); });
    Journal journal;
    ASSERT_TRUE(journal.becomeMainApplication());
    PLIPCTask::registerTask(names().SceneLowDiskSpace(), journal.handler("first"));
    // Registers the same name again through the instance. The expectations show the second handler
    // replacing the first, while each post is delivered twice, so two events and two activations
    // follow.
    PLIPCTask::task().registerTaskFor(names().SceneLowDiskSpace(), journal.handler("second"));

    runCompanion(tray);
    // Waits for at least two of each; the following drain would expose a third.
    ASSERT_TRUE(MainQueue::runUntil([&] { return journal.events.size() >= 2 && journal.activations >= 2; }));
    MainQueue::drain();
    const std::string name = "com.orb.solvane.webtray.lowDiskSpace";
    EXPECT_EQ(journal.events, (std::vector<std::string>{"second:" + name, "second:" + name}));
    EXPECT_EQ(journal.activations, 2);
    EXPECT_EQ(tray.finish(), 0);
}

TEST_F(PLIPCTaskTest, AppStoreEditionListensToItsOwnCompanionAndActivatesItsOwnIdentifier) {
    PLMacroDefines::setIsAppStoreVersion(true);  // before the fork: the companion runs the same edition
    ChildProcess tray([](ChildProcess& self) { return companionBody(self, {names().SceneLargeFileCheck()}); });
    Journal journal;
    int websiteActivations = 0;
    ASSERT_TRUE(journal.becomeMainApplication());
    // Registers the website identifier as well; it must stay unactivated, showing that this
    // edition activates only its own identifier.
    ASSERT_TRUE(Workspace::registerApplication("com.orb.solvane.web", [&] { ++websiteActivations; }, {}));
    PLIPCTask::registerTask(names().SceneLargeFileCheck(), journal.handler("large"));

    runCompanion(tray);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !journal.events.empty() && journal.activations > 0; }));
    MainQueue::drain();
    // The storeTray name shows the App Store edition listening under its own companion names.
    EXPECT_EQ(journal.events, std::vector<std::string>{"large:com.orb.solvane.storeTray.largeFileCheck"});
    EXPECT_EQ(journal.activations, 1);
    EXPECT_EQ(websiteActivations, 0);
    EXPECT_EQ(tray.finish(), 0);
}

TEST_F(PLIPCTaskTest, ReceivedMessageRunsItsHandlerEvenWhenTheApplicationIsNotOnTheBus) {
    Journal journal;
    // No application is registered and no bus is used: receivedNotification still queues the
    // handler, which drain runs, while the unknown name runs nothing and nothing is activated.
    PLIPCTask::task().registerTaskFor("com.orb.solvane.webtray.lowDiskSpace", journal.handler("low"));
    PLIPCTask::task().receivedNotification("com.orb.solvane.webtray.lowDiskSpace");
    PLIPCTask::task().receivedNotification("com.orb.solvane.webtray.unknown");
    MainQueue::drain();
    EXPECT_EQ(journal.events, std::vector<std::string>{"low:com.orb.solvane.webtray.lowDiskSpace"});
    EXPECT_EQ(journal.activations, 0);
}

TEST_F(PLIPCTaskTest, HandlerMayReplaceItselfWhileItRuns) {
    Journal journal;
    ASSERT_TRUE(journal.becomeMainApplication());
    const std::string name = "com.orb.solvane.webtray.lowDiskSpace";
    std::string capturedTag = "first";  // lives in the handler; must survive its own replacement
    // The handler replaces itself before it reads capturedTag, so this test passes only if the
    // running handler stays alive until it returns.
    PLIPCTask::task().registerTaskFor(name, [&, capturedTag](const std::string& n) {
        PLIPCTask::task().registerTaskFor(name, journal.handler("second"));
        journal.events.push_back(capturedTag + ":" + n);
    });
    PLIPCTask::task().receivedNotification(name);
    PLIPCTask::task().receivedNotification(name);
    // Each receivedNotification activates once. The first delivery runs the original handler and
    // the second runs its replacement.
    ASSERT_TRUE(MainQueue::runUntil([&] { return journal.activations == 2; }));
    EXPECT_EQ(journal.events, (std::vector<std::string>{"first:" + name, "second:" + name}));
}
