#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/Layout.h"
#include "Platform/UserScriptTask.h"
#include "support/ScriptCompletion.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::AppleEventDescriptor;
using platform::Error;
using platform::UserScriptTask;
using testing::ElementsAre;

namespace {

fs::path scriptsFolder() {
    fs::path folder = platform::Layout::scriptsFolder("com.orb.solvane.web");
    fs::create_directories(folder);
    return folder;
}

fs::path writeScript(const fs::path& path, const std::string& text, mode_t mode = 0755) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
    return path;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

AppleEventDescriptor text(const std::string& value) { return AppleEventDescriptor::descriptorWithString(value); }

AppleEventDescriptor list(const std::vector<AppleEventDescriptor>& items) {
    AppleEventDescriptor l = AppleEventDescriptor::listDescriptor();
    for (std::size_t i = 0; i < items.size(); ++i) l.insertDescriptor(items[i], static_cast<long>(i + 1));
    return l;
}

AppleEventDescriptor subroutine(const std::string& name, const AppleEventDescriptor& direct) {
    AppleEventDescriptor event = AppleEventDescriptor::appleEventWithEventClass(
        platform::kAppleScriptSuite, platform::kASSubroutineEvent,
        AppleEventDescriptor::processSerialNumber(platform::kCurrentProcess), platform::kAutoGenerateReturnID,
        platform::kAnyTransactionID);
    event.setParamDescriptor(text(name), platform::keyASSubroutineName);
    event.setParamDescriptor(direct, platform::keyDirectObject);
    return event;
}

using Outcome = kxptest::ScriptCompletion;

std::vector<std::string> splitNul(const std::string& all) {
    std::vector<std::string> items;
    std::string item;
    for (char c : all) {
        if (c == '\0') {
            items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}

}  // namespace

TEST(UserScriptTask, ListsBecomeTheirCountFollowedByTheirItems) {
    auto arguments = UserScriptTask::argumentsForEvent(
        subroutine("remove_files", list({text("title"), list({text("/a"), text("/b c")}), list({})})));
    ASSERT_TRUE(arguments) << arguments.error().description();
    EXPECT_THAT(*arguments, ElementsAre("remove_files", "title", "2", "/a", "/b c", "0"));
}

TEST(UserScriptTask, ListItemsKeepTheirInsertionPositions) {
    AppleEventDescriptor l = AppleEventDescriptor::listDescriptor();
    l.insertDescriptor(text("b"), 1);
    l.insertDescriptor(text("a"), 1);
    l.insertDescriptor(text("c"), 9);
    ASSERT_EQ(l.numberOfItems(), 3);
    EXPECT_EQ(l.descriptorAtIndex(1)->stringValue(), "a");
    EXPECT_EQ(l.descriptorAtIndex(2)->stringValue(), "b");
    EXPECT_EQ(l.descriptorAtIndex(3)->stringValue(), "c");
    EXPECT_EQ(l.descriptorAtIndex(4), nullptr);
}

TEST(UserScriptTask, RefusesEventsThatAreNoSubroutineCall) {
    AppleEventDescriptor wrongClass = AppleEventDescriptor::appleEventWithEventClass(
        platform::fourCharCode("aevt"), platform::kASSubroutineEvent, AppleEventDescriptor::processSerialNumber(2), -1, 0);
    wrongClass.setParamDescriptor(text("x"), platform::keyASSubroutineName);
    EXPECT_FALSE(UserScriptTask::argumentsForEvent(wrongClass));
    EXPECT_FALSE(UserScriptTask::argumentsForEvent(subroutine("", list({}))));
    EXPECT_FALSE(UserScriptTask::argumentsForEvent(subroutine("x", text("not a list"))));
    EXPECT_FALSE(UserScriptTask::argumentsForEvent(text("x")));
}

TEST(UserScriptTask, CreateAcceptsOnlyFilesDirectlyInTheScriptsFolder) {
    const fs::path folder = scriptsFolder();
    const fs::path outside = kxptest::TestEnvironment::current().tmp() / "Elsewhere.scpt";
    writeScript(outside, "#!/bin/sh\n");
    writeScript(folder / "Good.scpt", "#!/bin/sh\n");
    fs::create_symlink(outside, folder / "Link.scpt");
    fs::create_directory(folder / "Folder.scpt");
    fs::create_directory(folder / "sub");
    writeScript(folder / "sub/Deeper.scpt", "#!/bin/sh\n");

    EXPECT_TRUE(UserScriptTask::create(folder / "Good.scpt"));
    for (const fs::path& bad : {folder / "Missing.scpt", outside, folder / "Link.scpt", folder / "Folder.scpt",
                                folder / "sub/Deeper.scpt", folder / "sub/../Good.scpt"})
        EXPECT_FALSE(UserScriptTask::create(bad)) << bad;
}

TEST(UserScriptTask, RunsTheScriptWithHelperHandlerAndArgumentsAsArgv) {
    const fs::path record = kxptest::TestEnvironment::current().tmp() / "argv";
    const fs::path script = writeScript(scriptsFolder() / "Record.scpt",
                                        "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.string() + "'\necho done\n");
    const std::string awkward = "-n \"q\" 'q' $(touch pwned) `id`\nnext line";
    auto task = UserScriptTask::create(script);
    ASSERT_TRUE(task);
    Outcome outcome;
    (*task)->executeWithAppleEvent(subroutine("handler", list({text(awkward), list({text(""), text("*")})})),
                                   outcome.handler());
    ASSERT_TRUE(outcome.wait());
    EXPECT_FALSE(outcome.onMainThread);
    EXPECT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->stringValue(), "done");
    EXPECT_THAT(splitNul(read(record)), ElementsAre(UserScriptTask::scriptHelperPath().string(), "handler", awkward, "2",
                                                    "", "*"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST(UserScriptTask, FailingScriptReportsItsStatusAndErrorOutput) {
    const fs::path script = writeScript(scriptsFolder() / "Fail.scpt", "#!/bin/sh\necho partial\necho boom >&2\nexit 3\n");
    auto task = UserScriptTask::create(script);
    ASSERT_TRUE(task);
    Outcome outcome;
    (*task)->executeWithAppleEvent(subroutine("h", list({})), outcome.handler());
    ASSERT_TRUE(outcome.wait());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, 3);
    EXPECT_EQ(outcome.error->message, "boom");
    EXPECT_FALSE(outcome.result);
}

TEST(UserScriptTask, ScriptThatCannotStartStillCallsTheHandlerWithAnError) {
    const fs::path script = writeScript(scriptsFolder() / "NotExecutable.scpt", "#!/bin/sh\nexit 0\n", 0644);
    auto task = UserScriptTask::create(script);
    ASSERT_TRUE(task);
    Outcome outcome;
    (*task)->executeWithAppleEvent(subroutine("h", list({})), outcome.handler());
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, 127);
}
