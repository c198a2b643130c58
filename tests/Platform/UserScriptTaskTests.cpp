/*
 * Tests for UserScriptTask, covering how a subroutine event becomes a script invocation: texts
 * become command-line arguments after the subroutine name, and each list is sent on standard input
 * as its count, its items and a closing "end", each ended by a NUL. Further tests cover which
 * files create() accepts, how a run's output, error output and exit status reach the completion
 * handler, and the one-line-per-item result format of executeForItems. A death test shows that
 * shutting down dispatch ends the wait with ECANCELED whether or not the script outlives the
 * program.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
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
#include "support/ChildReport.h"
#include "support/RealTimeWait.h"
#include "support/ScriptCompletion.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::AppleEventDescriptor;
using platform::Error;
using platform::UserScriptTask;
using testing::ElementsAre;

namespace {

// Creates the scripts folder for the given domain if needed; every script below is written there.
fs::path scriptsFolder() {
    fs::path folder = platform::Layout::scriptsFolder("com.orb.solvane.web");
    fs::create_directories(folder);
    return folder;
}

// Scripts are executable by default; a test passes 0644 to get one that cannot start.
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

// List positions are 1-based, so item i is inserted at position i + 1, appending in order.
AppleEventDescriptor list(const std::vector<AppleEventDescriptor>& items) {
    AppleEventDescriptor l = AppleEventDescriptor::listDescriptor();
    for (std::size_t i = 0; i < items.size(); ++i) l.insertDescriptor(items[i], static_cast<long>(i + 1));
    return l;
}

AppleEventDescriptor subroutine(const std::string& name, const AppleEventDescriptor& direct) {
    return platform::subroutineEvent(name, direct);
}

using Outcome = kxptest::ScriptCompletion;

// Splits on NUL terminators; text after the last NUL is dropped, which suits output where every
// item ends in NUL.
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

TEST(UserScriptTask, TextsGoOnTheCommandLineAndListsOnTheInput) {
    auto invocation = UserScriptTask::invocationForEvent(subroutine(
        "upgrade", list({text("title"), list({text("/a"), text("/b c")}), text("last"), list({})})));
    ASSERT_TRUE(invocation) << invocation.error().description();
    EXPECT_THAT(invocation->arguments, ElementsAre("upgrade", "title", "last"));
    // The input is "2", "/a", "/b c", "0" and "end", each NUL-ended: 2 + 3 + 5 + 2 + 4 = 16 bytes.
    // The literal is split before "0" so that "\0" and the digit are not read as one octal escape.
    EXPECT_EQ(invocation->input, std::string("2\0/a\0/b c\0" "0\0" "end\0", 16));
    EXPECT_THAT(invocation->listSizes, ElementsAre(2u, 0u));

    auto textsOnly = UserScriptTask::invocationForEvent(subroutine("runScript", list({text("a"), text("b")})));
    ASSERT_TRUE(textsOnly);
    EXPECT_EQ(textsOnly->input, "");
    EXPECT_TRUE(textsOnly->listSizes.empty());
}

// Inserting at 1 pushes "b" down to 2; position 9 on a two-item list lands at 3; index 4 is past
// the end and gives nullptr.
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

// The refused cases are a wrong event class, an empty subroutine name, a direct parameter that is
// not a list, and a plain text that is no event at all.
TEST(UserScriptTask, RefusesEventsThatAreNoSubroutineCall) {
    AppleEventDescriptor wrongClass = AppleEventDescriptor::appleEventWithEventClass(
        platform::fourCharCode("aevt"), platform::kASSubroutineEvent, AppleEventDescriptor::processSerialNumber(2), -1, 0);
    wrongClass.setParamDescriptor(text("x"), platform::keyASSubroutineName);
    EXPECT_FALSE(UserScriptTask::invocationForEvent(wrongClass));
    EXPECT_FALSE(UserScriptTask::invocationForEvent(subroutine("", list({}))));
    EXPECT_FALSE(UserScriptTask::invocationForEvent(subroutine("x", text("not a list"))));
    EXPECT_FALSE(UserScriptTask::invocationForEvent(text("x")));
}

// The refused arguments are lists nested two deep, and any text holding a NUL, which would split
// in the NUL-separated input or the argument vector; each gives EINVAL.
TEST(UserScriptTask, RefusesArgumentsThatCannotTravelIntact) {
    const std::string withNul("a\0b", 3);
    for (const auto& direct : {list({list({list({text("nested")})})}), list({text(withNul)}),
                               list({list({text("/ok"), text(withNul)})})}) {
        auto invocation = UserScriptTask::invocationForEvent(subroutine("remove_files", direct));
        ASSERT_FALSE(invocation);
        EXPECT_EQ(invocation.error().code, EINVAL);
    }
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

    // Only a regular file directly inside the folder is accepted. A symlink is refused even though
    // its target is a script, and so is a path through ".." even though it resolves to Good.scpt.
    EXPECT_TRUE(UserScriptTask::create(folder / "Good.scpt"));
    for (const fs::path& bad : {folder / "Missing.scpt", outside, folder / "Link.scpt", folder / "Folder.scpt",
                                folder / "sub/Deeper.scpt", folder / "sub/../Good.scpt"})
        EXPECT_FALSE(UserScriptTask::create(bad)) << bad;
}

TEST(UserScriptTask, RunsTheScriptWithTextsAsArgvAndListsOnStdin) {
    const fs::path record = kxptest::TestEnvironment::current().tmp() / "argv";
    const fs::path input = kxptest::TestEnvironment::current().tmp() / "stdin";
    const fs::path script = writeScript(scriptsFolder() / "Record.scpt",
                                        "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.string() + "'\ncat > '" +
                                            input.string() + "'\necho done\n");
    // Quotes, command substitutions and a newline must reach the script as one literal argument;
    // the check on "pwned" proves nothing ran.
    const std::string awkward = "-n \"q\" 'q' $(touch pwned) `id`\nnext line";
    const std::string nonUtf8 = "/tmp/caf\xe9\xff\n-rf";
    auto task = UserScriptTask::create(script);
    ASSERT_TRUE(task);
    Outcome outcome;
    (*task)->executeWithAppleEvent(
        subroutine("handler", list({text(awkward), list({text(""), text("*"), text(nonUtf8)})})), outcome.handler());
    ASSERT_TRUE(outcome.wait());
    // The handler is called off the main thread, with the script's trimmed standard output as the
    // result string.
    EXPECT_FALSE(outcome.onMainThread);
    EXPECT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->stringValue(), "done");
    // "$@" starts at $1, so the script sees the helper path first, then the subroutine name, then
    // the texts.
    EXPECT_THAT(splitNul(read(record)), ElementsAre(UserScriptTask::scriptHelperPath().string(), "handler", awkward));
    // The list carries an empty string, a glob and bytes that are not UTF-8, all of which must
    // arrive unchanged after the count "3".
    EXPECT_THAT(splitNul(read(input)), ElementsAre("3", "", "*", nonUtf8, "end"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST(UserScriptTask, AScriptThatStopsReadingItsInputStillAnswers) {
    // Far more input than a pipe holds, and a script that reads none of it.
    std::vector<AppleEventDescriptor> paths(20000, text(std::string(200, 'p')));
    // The script closes its input at once, so feeding the input cannot complete; its exit status 2
    // must still reach the handler.
    const fs::path script = writeScript(scriptsFolder() / "Deaf.scpt", "#!/bin/sh\nexec 0<&-\necho early\nexit 2\n");
    auto task = UserScriptTask::create(script);
    ASSERT_TRUE(task);
    Outcome outcome;
    (*task)->executeWithAppleEvent(subroutine("h", list({list(paths)})), outcome.handler());
    ASSERT_TRUE(outcome.wait());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, 2);
}

struct ItemsCase {
    const char* name;
    // Each script runs after draining its input.
    std::string script;  // the body of the script given three items
    // One entry per item, nullopt for an item answered "ok"; empty when no per-item results are
    // expected.
    std::vector<std::optional<Error>> results;
    std::optional<std::int64_t> errorCode;
};

TEST(UserScriptTask, ItemAnswersComeBackOnePerItem) {
    const Error denied{platform::kCocoaErrorDomain, 513, "not yours"};
    const Error unanswered{platform::kUserScriptTaskErrorDomain, EPROTO, "no answer for this item"};
    const Error exited{platform::kUserScriptTaskErrorDomain, 1, "1 of 3 failed"};
    const std::vector<ItemsCase> cases = {
        {"each answered", "printf 'ok\\nfailed NSCocoaErrorDomain 513 not yours\\nok\\n'; echo '1 of 3 failed' >&2; exit 1",
         {std::nullopt, denied, std::nullopt}, 1},
        {"all ok", "printf 'ok\\nok\\nok\\n'", {std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        {"died after one", "printf 'ok\\nfai'; echo '1 of 3 failed' >&2; exit 1", {std::nullopt, exited, exited}, 1},
        {"silent success", "printf 'ok\\n'", {std::nullopt, unanswered, unanswered}, EPROTO},
        {"no answer at all", "echo broken >&2; exit 3", {}, 3},
        {"unreadable answer", "printf 'ok\\nyes\\nok\\n'", {}, EPROTO},
        {"too many answers", "printf 'ok\\nok\\nok\\nok\\n'", {}, EPROTO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the same script file; "cat > /dev/null" drains the input before
        // answering.
        const fs::path script = writeScript(scriptsFolder() / "Items.scpt", "#!/bin/sh\ncat > /dev/null\n" + c.script + "\n");
        auto task = UserScriptTask::create(script);
        ASSERT_TRUE(task);
        kxptest::ItemsCompletion completion;
        (*task)->executeForItems(subroutine("remove_files", list({text("title"), list({text("/a"), text("/b"), text("/c")})})),
                                 completion.handler());
        ASSERT_TRUE(completion.wait());
        EXPECT_EQ(completion.results, c.results);
        ASSERT_EQ(completion.error.has_value(), c.errorCode.has_value());
        if (c.errorCode) {
            EXPECT_EQ(completion.error->code, *c.errorCode);
        }
    }
}

// The refused directs are no list at all, and two lists of different lengths (1 and 0, or 0 and
// 1); each fails with EINVAL and no per-item results.
TEST(UserScriptTask, ItemAnswersNeedOneListOfItemsAndOnlyListsOfTheSameLength) {
    const fs::path script = writeScript(scriptsFolder() / "Items.scpt", "#!/bin/sh\nexit 0\n");
    auto task = UserScriptTask::create(script);
    ASSERT_TRUE(task);
    for (const auto& direct : {list({text("no list")}), list({list({text("a")}), list({})}),
                               list({list({}), list({text("b")})})}) {
        kxptest::ItemsCompletion completion;
        (*task)->executeForItems(subroutine("h", direct), completion.handler());
        ASSERT_TRUE(completion.wait());
        EXPECT_TRUE(completion.results.empty());
        ASSERT_TRUE(completion.error);
        EXPECT_EQ(completion.error->code, EINVAL);
    }
}

TEST(UserScriptTask, ResultLinesKeepOneLineAndReadBack) {
    EXPECT_EQ(UserScriptTask::resultLine(std::nullopt), "ok");
    EXPECT_EQ(UserScriptTask::parseResultLine("ok"), std::optional<std::optional<Error>>(std::optional<Error>()));

    const Error awkward{"odd domain", -7, "cannot remove \"/x\ny\"\tnow"};
    const std::string line = UserScriptTask::resultLine(awkward);
    // Spaces in the domain become underscores, while newlines and tabs in the message become
    // spaces, so the result stays on one line and reads back as the same Error.
    EXPECT_EQ(line, "failed odd_domain -7 cannot remove \"/x y\" now");
    const auto parsed = UserScriptTask::parseResultLine(line);
    ASSERT_TRUE(parsed && *parsed);
    EXPECT_EQ(**parsed, (Error{"odd_domain", -7, "cannot remove \"/x y\" now"}));

    // A long message is cut, never inside a character.
    const std::string longLine = UserScriptTask::resultLine(Error{"d", 1, std::string(511, 'a') + "é" + "tail"});
    // The message is cut to 511 bytes; the two-byte "é" would cross that limit, so it and the rest
    // are dropped whole.
    EXPECT_EQ(longLine, "failed d 1 " + std::string(511, 'a'));
    EXPECT_EQ(UserScriptTask::parseResultLine("failed d 2"), std::optional<std::optional<Error>>(Error{"d", 2, ""}));

    // These lines are refused: empty, wrong case, trailing space, "failed" without domain or code,
    // an empty domain, a non-numeric code, and a code with trailing characters.
    for (const char* bad : {"", "OK", "ok ", "failed", "failed d", "failed  1 x", "failed d x y", "failed d 1x y"})
        EXPECT_EQ(UserScriptTask::parseResultLine(bad), std::nullopt) << bad;
}

TEST(UserScriptTask, FailingScriptReportsItsStatusAndErrorOutput) {
    const fs::path script = writeScript(scriptsFolder() / "Fail.scpt", "#!/bin/sh\necho partial\necho boom >&2\nexit 3\n");
    auto task = UserScriptTask::create(script);
    ASSERT_TRUE(task);
    Outcome outcome;
    (*task)->executeWithAppleEvent(subroutine("h", list({})), outcome.handler());
    ASSERT_TRUE(outcome.wait());
    ASSERT_TRUE(outcome.error);
    // The exit status becomes the error code and standard error its message; the partial standard
    // output gives no result.
    EXPECT_EQ(outcome.error->code, 3);
    EXPECT_EQ(outcome.error->message, "boom");
    EXPECT_FALSE(outcome.result);
}

TEST(UserScriptTask, ScriptThatCannotStartStillCallsTheHandlerWithAnError) {
    // Mode 0644 makes the script not executable, so starting it fails with status 127, and the
    // handler is still called exactly once.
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

// The program's exit ends the wait for a script, whether it stops the script or leaves it to go on
// alone: the handler learns that from the error (ECANCELED), not from a status the script never had.
TEST(UserScriptTaskDeathTest, TheProgramsExitEndsTheWaitWithACancelledError) {
    // The threadsafe style re-runs the test binary for each death test, which is why the child
    // sets up its own test environment. The script writes its process ID to its third argument,
    // the report path, then execs sleep so that ID stays alive. Exit codes 4 and 5 mark a failed
    // setup apart from a missing ECANCELED, which exits 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool outlives : {false, true}) {
        SCOPED_TRACE(outlives ? "left to go on" : "stopped");
        EXPECT_EXIT(
            {
                kxptest::exitWhenHung();
                // The child that runs this has no test folder of its own yet.
                kxptest::TestEnvironment::current().setUp();
                kxptest::ChildReport report;
                const fs::path script = writeScript(scriptsFolder() / "Wait.scpt",
                                                    "#!/bin/sh\necho $$ > \"$3\"\nexec sleep infinity\n");
                auto task = UserScriptTask::create(script);
                if (!task) std::_Exit(4);
                (*task)->setOutlivesProgram(outlives);
                Outcome outcome;
                (*task)->executeWithAppleEvent(subroutine("h", list({text(report.path())})), outcome.handler());
                const auto pids = report.read();
                if (pids.size() != 1) std::_Exit(5);
                platform::dispatch::shutdown();
                const bool told = outcome.wait() && outcome.error && outcome.error->domain == platform::kPosixErrorDomain &&
                                  outcome.error->code == ECANCELED;
                if (outlives) ::kill(pids[0], SIGKILL);  // left alone, it would wait for ever
                std::exit(told ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}
