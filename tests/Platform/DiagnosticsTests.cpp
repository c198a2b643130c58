/*
 * Tests platform::diagnose and setDiagnosticSink. An installed sink receives the level, the
 * message and the caller's file, function and line. With no sink, diagnose writes one line to
 * stderr. The fixture clears the sink before and after each test. The later tests cover re-entry:
 * a diagnose issued inside the sink goes to stderr, a sink may replace itself, and replacing a
 * sink waits until calls still inside the old one have finished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Diagnostics.h"

using platform::DiagnosticLevel;
using platform::diagnose;
using platform::setDiagnosticSink;

namespace {

// One sink call copied into owned strings, so it can be checked after the call has returned.
struct Line {
    DiagnosticLevel level;
    std::string message;
    std::string file;
    std::string function;
    int line;
};

// A separate function, so that the reported function name can be checked against it.
void reportFromHelper() { diagnose(DiagnosticLevel::info, "from helper"); }

// The test main connects the log; these tests start and end with no sink at all.
class Diagnostics : public testing::Test {
protected:
    void SetUp() override { setDiagnosticSink({}); }
    void TearDown() override { setDiagnosticSink({}); }
};

}  // namespace

TEST_F(Diagnostics, ReachInstalledSinkWithTheCallersPlace) {
    std::vector<Line> lines;
    setDiagnosticSink([&](DiagnosticLevel level, std::string_view message, const char* file, const char* function,
                          int line) { lines.push_back({level, std::string(message), file, function, line}); });
    // The sink must receive the line of this diagnose call, not a line inside the diagnostics
    // code.
    int line = __LINE__ + 1;
    diagnose(DiagnosticLevel::warning, "disk went away");
    reportFromHelper();

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, DiagnosticLevel::warning);
    EXPECT_EQ(lines[0].message, "disk went away");
    EXPECT_EQ(lines[0].file, std::source_location::current().file_name());
    EXPECT_EQ(lines[0].line, line);
    // The exact spelling of a function name varies, so only a substring is checked.
    EXPECT_NE(lines[0].function.find("TestBody"), std::string::npos) << lines[0].function;
    EXPECT_EQ(lines[1].level, DiagnosticLevel::info);
    EXPECT_NE(lines[1].function.find("reportFromHelper"), std::string::npos) << lines[1].function;
}

TEST_F(Diagnostics, FallBackToOneStderrLineWithoutASink) {
    const std::pair<DiagnosticLevel, const char*> levels[] = {
        {DiagnosticLevel::debug, "DEBUG"},
        {DiagnosticLevel::info, "INFO"},
        {DiagnosticLevel::warning, "WARNING"},
        {DiagnosticLevel::error, "ERROR"},
    };
    const std::string file = std::source_location::current().file_name();
    for (const auto& [level, name] : levels) {
        testing::internal::CaptureStderr();
        int line = __LINE__ + 1;
        diagnose(level, "cannot read\nsettings");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string(name) + " " + file + ":" + std::to_string(line) + " cannot read settings\n");
    }
}

TEST_F(Diagnostics, RemovingTheSinkGoesBackToStderr) {
    int calls = 0;
    setDiagnosticSink([&](DiagnosticLevel, std::string_view, const char*, const char*, int) { ++calls; });
    testing::internal::CaptureStderr();
    diagnose(DiagnosticLevel::error, "to the sink");
    setDiagnosticSink({});
    diagnose(DiagnosticLevel::error, "to stderr");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 1);
    // The message handled by the sink must not also appear on stderr.
    EXPECT_EQ(err.find("to the sink"), std::string::npos);
    EXPECT_NE(err.find("to stderr"), std::string::npos);
}

TEST_F(Diagnostics, DiagnosticFromInsideTheSinkGoesToStderr) {
    int calls = 0;
    setDiagnosticSink([&](DiagnosticLevel, std::string_view, const char*, const char*, int) {
        ++calls;
        diagnose(DiagnosticLevel::error, "the log itself failed");
    });
    testing::internal::CaptureStderr();
    diagnose(DiagnosticLevel::warning, "outer");
    std::string err = testing::internal::GetCapturedStderr();
    // The nested diagnose went to stderr rather than back into the sink, so the sink ran only once
    // and did not recurse.
    EXPECT_EQ(calls, 1);
    EXPECT_NE(err.find("ERROR "), std::string::npos);
    EXPECT_NE(err.find("the log itself failed"), std::string::npos);
}

TEST_F(Diagnostics, SinkMayReplaceItself) {
    int first = 0, second = 0;
    setDiagnosticSink([&](DiagnosticLevel, std::string_view, const char*, const char*, int) {
        ++first;
        setDiagnosticSink([&](DiagnosticLevel, std::string_view, const char*, const char*, int) { ++second; });
    });
    diagnose(DiagnosticLevel::info, "one");
    diagnose(DiagnosticLevel::info, "two");
    // The replacement takes effect for the next call only: "one" reached only the first sink and
    // "two" reached only the second.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(Diagnostics, ReplacingTheSinkWaitsForCallsStillInTheOldOne) {
    // Whatever a sink refers to may be torn down once it has been replaced, so no call may
    // still be inside it after setDiagnosticSink returns.
    struct SinkState {
        std::atomic<bool> retired{false};
    };
    std::atomic<int> lateCalls{0};
    auto install = [&](const std::shared_ptr<SinkState>& state) {
        setDiagnosticSink([state, &lateCalls](DiagnosticLevel, std::string_view, const char*, const char*, int) {
            // The yields widen the gap between entering the sink and checking retired. A call that
            // overlaps its own replacement is therefore likely to be seen.
            for (int i = 0; i < 50; ++i) std::this_thread::yield();
            if (state->retired) ++lateCalls;
        });
    };
    auto current = std::make_shared<SinkState>();
    install(current);

    std::atomic<bool> stop{false};
    std::vector<std::thread> reporters;
    for (int t = 0; t < 3; ++t)
        reporters.emplace_back([&] {
            while (!stop) diagnose(DiagnosticLevel::debug, "busy");
        });
    for (int i = 0; i < 300; ++i) {
        auto next = std::make_shared<SinkState>();
        install(next);
        // retired is set only after install has returned. Any call that sees it must have entered
        // the old sink before the replacement and still be running after setDiagnosticSink
        // returned.
        current->retired = true;
        current = next;
    }
    // Once the sink is cleared, the still-running reporters write to stderr. The captured text is
    // discarded.
    testing::internal::CaptureStderr();
    setDiagnosticSink({});
    current->retired = true;
    stop = true;
    for (auto& t : reporters) t.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(lateCalls, 0);
}
