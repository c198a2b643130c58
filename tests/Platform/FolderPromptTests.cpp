/*
 * Tests FolderPrompt's static interface, which keeps one process-wide current prompt set through
 * setCurrent and has askOnMainThread hand each FolderPromptRequest to it. A scripted prompt
 * records every request it receives, whether it arrived on the main thread, and the presentation
 * it carried. That lets the tests check that a main-thread caller is shown a modal panel, while a
 * worker caller is passed to the main thread and shown a sheet. Worker cases only finish because
 * the test thread keeps pumping the main queue until the answer arrives.
 */
#include "Platform/FolderPrompt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "support/MainQueue.h"
#include "support/ScriptedFolderPrompt.h"

namespace {

namespace fs = std::filesystem;
using platform::FolderPrompt;
using platform::FolderPromptRequest;
using Presentation = platform::FolderPromptRequest::Presentation;

class FolderPromptTest : public testing::Test {
protected:
    // The current prompt is shared across the process, so clearing it here keeps a scripted prompt
    // installed by one test from answering the next test's requests.
    void TearDown() override { FolderPrompt::setCurrent(nullptr); }

    // Each field gets a distinct value so PanelReceivesTheRequestAsAsked can check that every one
    // reaches the panel unchanged. Presentation is not set here; tests read back the value the
    // panel actually saw.
    static FolderPromptRequest request(const fs::path& folder) {
        FolderPromptRequest r;
        r.directoryURL = folder;
        r.title = "Title";
        r.message = "Message";
        r.prompt = "Confirm";
        r.allowedFileTypes = {"none"};
        r.showsHiddenFiles = true;
        return r;
    }

    // Asks from a worker while this (main) thread drives the main queue until the answer is in.
    static std::optional<fs::path> askFromWorker(const FolderPromptRequest& r) {
        std::optional<fs::path> answer;
        std::atomic<bool> answered{false};
        // Capturing answer and answered by reference is sound only because the worker is joined
        // before this function returns.
        std::thread worker([&] {
            answer = FolderPrompt::askOnMainThread(r);
            answered = true;
        });
        // The worker stays blocked until the main thread serves its request, so without this pump
        // the worker would never set answered. done is checked only after the join, so the worker
        // has always finished writing answer by then.
        const bool done = kxptest::MainQueue::runUntil([&] { return answered.load(); });
        worker.join();
        EXPECT_TRUE(done);
        return answer;
    }
};

TEST_F(FolderPromptTest, WithoutAPromptEveryRequestIsCancelled) {
    FolderPrompt::setCurrent(nullptr);
    EXPECT_EQ(FolderPrompt::askOnMainThread(request("/data")), std::nullopt);

    // A worker gets its answer without anyone driving the main queue.
    std::optional<fs::path> answer = fs::path("unset");
    // answer starts as a non-empty path, so the nullopt check proves it was overwritten. The join
    // returns with no main-queue pumping, which shows the request is refused before any hop to the
    // main thread.
    std::thread worker([&] { answer = FolderPrompt::askOnMainThread(request("/data")); });
    worker.join();
    EXPECT_EQ(answer, std::nullopt);
}

TEST_F(FolderPromptTest, MainThreadCallerIsAnsweredInAModalPanel) {
    auto prompt = kxptest::ScriptedFolderPrompt::install();
    prompt->willAnswer("/data/picked");

    EXPECT_EQ(FolderPrompt::askOnMainThread(request("/data/picked")), fs::path("/data/picked"));
    auto asked = prompt->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].onMainThread);
    EXPECT_EQ(asked[0].request.presentation, Presentation::modal);
}

TEST_F(FolderPromptTest, WorkerCallerIsAnsweredOnTheMainThreadAsASheet) {
    auto prompt = kxptest::ScriptedFolderPrompt::install();
    prompt->willAnswer("/data/picked");

    EXPECT_EQ(askFromWorker(request("/data/picked")), fs::path("/data/picked"));
    auto asked = prompt->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].onMainThread);
    EXPECT_EQ(asked[0].request.presentation, Presentation::sheet);
}

TEST_F(FolderPromptTest, WorkerWaitsUntilTheUserHasAnswered) {
    auto prompt = kxptest::ScriptedFolderPrompt::install();
    prompt->willAnswer("/data");
    std::atomic<bool> answered{false};
    // This starts as true, so the test fails unless onAsk really ran. When onAsk runs it records
    // whether the worker had already returned, which must be false if the worker waits for the
    // user.
    std::atomic<bool> answeredWhilePanelWasUp{true};
    prompt->onAsk([&](const FolderPromptRequest&) { answeredWhilePanelWasUp = answered.load(); });

    std::optional<fs::path> answer;
    std::thread worker([&] {
        answer = FolderPrompt::askOnMainThread(request("/data"));
        answered = true;
    });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return answered.load(); }));
    worker.join();
    EXPECT_FALSE(answeredWhilePanelWasUp);
    EXPECT_EQ(answer, fs::path("/data"));
}

TEST_F(FolderPromptTest, CancelledPanelGivesNothing) {
    auto prompt = kxptest::ScriptedFolderPrompt::install();
    // Only one cancel is scripted. The second request, made on the main thread, runs past the
    // script, and askCount of 2 shows the panel was still asked both times.
    prompt->willCancel();
    EXPECT_EQ(askFromWorker(request("/data")), std::nullopt);
    // Once the script is used up the user keeps cancelling.
    EXPECT_EQ(FolderPrompt::askOnMainThread(request("/data")), std::nullopt);
    EXPECT_EQ(prompt->askCount(), 2u);
}

TEST_F(FolderPromptTest, PanelReceivesTheRequestAsAsked) {
    auto prompt = kxptest::ScriptedFolderPrompt::install();
    FolderPromptRequest r = request("/data/start");
    // A callable cannot be compared directly, so the test checks that it survived the trip by
    // calling it with one accepted path and one rejected path.
    r.shouldEnableURL = [](const fs::path& candidate) { return candidate == "/data"; };
    askFromWorker(r);

    auto asked = prompt->asked();
    ASSERT_EQ(asked.size(), 1u);
    const auto& seen = asked[0].request;
    EXPECT_EQ(seen.directoryURL, fs::path("/data/start"));
    EXPECT_EQ(seen.title, "Title");
    EXPECT_EQ(seen.message, "Message");
    EXPECT_EQ(seen.prompt, "Confirm");
    EXPECT_EQ(seen.allowedFileTypes, std::vector<std::string>{"none"});
    EXPECT_TRUE(seen.showsHiddenFiles);
    ASSERT_TRUE(seen.shouldEnableURL);
    EXPECT_TRUE(seen.shouldEnableURL("/data"));
    EXPECT_FALSE(seen.shouldEnableURL("/other"));
}

TEST_F(FolderPromptTest, ReplacingThePromptTakesEffectForTheNextRequest) {
    auto first = kxptest::ScriptedFolderPrompt::install();
    first->willAnswer("/first");
    auto second = std::make_shared<kxptest::ScriptedFolderPrompt>();
    second->willAnswer("/second");
    // install is taken to make first the current prompt, and this call replaces it. The next
    // request then goes only to second, as the zero askCount on first confirms.
    FolderPrompt::setCurrent(second);

    EXPECT_EQ(FolderPrompt::current(), second);
    EXPECT_EQ(FolderPrompt::askOnMainThread(request("/")), fs::path("/second"));
    EXPECT_EQ(first->askCount(), 0u);
}

}  // namespace
