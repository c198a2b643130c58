/*
 * Tests for Settings, which answers a key from a table built into the program unless a
 * KXP_SETTING_<key> environment variable is set; that variable is read again on every call. An
 * override that does not parse as the requested number type yields the built-in value and one
 * warning. DiagnosticRecorder installs a sink for its lifetime so tests can count and inspect
 * those warnings.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Diagnostics.h"
#include "Platform/Settings.h"

using platform::Settings;

namespace {

// Collects what the layer reports while it is alive.
class DiagnosticRecorder {
public:
    DiagnosticRecorder() {
        // Keeps only the level and the message text; the sink's remaining arguments are ignored.
        platform::setDiagnosticSink([this](platform::DiagnosticLevel level, std::string_view message, const char*,
                                           const char*, int) { lines.push_back({level, std::string(message)}); });
    }
    // Clearing the sink matters because the lambda captures this; leaving it installed would let
    // later reports write into a destroyed recorder.
    ~DiagnosticRecorder() { platform::setDiagnosticSink({}); }

    struct Line {
        platform::DiagnosticLevel level;
        std::string message;
    };
    std::vector<Line> lines;
};

// Keys that hold addresses or a certificate file, all expected to be present but empty in the
// built-in table.
const char* const kNetworkSettings[] = {"CLOUD_URL", "STATS_URL", "DOWNLOAD_URL", "WEB_URL",
                                        "FORUM_URL", "STORE_URL", "HELP_URL",     "CA_FILE"};

}  // namespace

TEST(Settings, EmbeddedFileHoldsEveryKnownKey) {
    const auto& all = Settings::embedded();
    for (const char* key : {"LAYOUT", "CLOUD_URL", "CLOUD_SERVICE_ID", "CLOUD_SALT", "CLOUD_FILLER_PERIOD", "STATS_URL",
                            "DOWNLOAD_URL", "WEB_URL", "FORUM_URL", "STORE_URL", "STORE_APP_ID", "HELP_URL", "CA_FILE",
                            "MAX_REPLY_BYTES"}) {
        EXPECT_TRUE(all.count(key)) << key;
        EXPECT_TRUE(Settings::has(key)) << key;
    }
    // MAX_REPLY_BYTES is stored as an integer, and string() still renders it, as "8388608".
    ASSERT_TRUE(all.at("MAX_REPLY_BYTES").is<std::int64_t>());
    EXPECT_EQ(*all.at("MAX_REPLY_BYTES").get<std::int64_t>(), 8388608);
    EXPECT_EQ(Settings::integer("MAX_REPLY_BYTES"), 8388608);
    // The same built-in 7 reads as the integer 7 and the double 7.0.
    EXPECT_EQ(Settings::integer("CLOUD_FILLER_PERIOD"), 7);
    EXPECT_DOUBLE_EQ(Settings::number("CLOUD_FILLER_PERIOD"), 7.0);
    EXPECT_EQ(Settings::string("MAX_REPLY_BYTES"), "8388608");
    EXPECT_EQ(Settings::string("LAYOUT"), "linux");
}

TEST(Settings, NetworkAddressesAreEmptyByDefault) {
    for (const char* key : kNetworkSettings) {
        // Present and empty: the fallback is not taken, so nothing is contacted.
        EXPECT_EQ(Settings::string(key, "http://fallback.invalid"), "") << key;
    }
    // CLOUD_SALT is also present and empty, so its fallback "x" is ignored.
    EXPECT_EQ(Settings::string("CLOUD_SALT", "x"), "");
}

TEST(Settings, EnvironmentOverridesAStringOnEveryRead) {
    setenv("KXP_SETTING_CLOUD_URL", "https://127.0.0.1:8443/api", 1);
    EXPECT_EQ(Settings::string("CLOUD_URL"), "https://127.0.0.1:8443/api");

    setenv("KXP_SETTING_CLOUD_URL", "https://127.0.0.1:9000/", 1);
    EXPECT_EQ(Settings::string("CLOUD_URL"), "https://127.0.0.1:9000/");

    // Once the variable is removed, the built-in empty string returns, and the embedded table
    // itself was never changed.
    unsetenv("KXP_SETTING_CLOUD_URL");
    EXPECT_EQ(Settings::string("CLOUD_URL"), "");
    EXPECT_TRUE(Settings::embedded().at("CLOUD_URL").is<std::string>());
    EXPECT_EQ(*Settings::embedded().at("CLOUD_URL").get<std::string>(), "");
}

TEST(Settings, EmptyOverrideStillReplacesAString) {
    // A variable set to the empty string still counts as an override.
    setenv("KXP_SETTING_LAYOUT", "", 1);
    EXPECT_EQ(Settings::string("LAYOUT", "fallback"), "");
}

TEST(Settings, EnvironmentOverridesNumbers) {
    struct Case {
        const char* text;
        std::int64_t integer;
        double number;
    };
    // Surrounding whitespace, as in " 42\n", is accepted, and so are negative values and zero.
    const Case cases[] = {{"1024", 1024, 1024.0}, {" 42\n", 42, 42.0}, {"-5", -5, -5.0}, {"0", 0, 0.0}};
    for (const auto& c : cases) {
        setenv("KXP_SETTING_MAX_REPLY_BYTES", c.text, 1);
        EXPECT_EQ(Settings::integer("MAX_REPLY_BYTES"), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(Settings::number("MAX_REPLY_BYTES"), c.number) << c.text;
    }
    // number() accepts a fractional value that integer() would reject.
    setenv("KXP_SETTING_CLOUD_FILLER_PERIOD", "2.5", 1);
    EXPECT_DOUBLE_EQ(Settings::number("CLOUD_FILLER_PERIOD"), 2.5);
}

TEST(Settings, UnparsableIntegerOverrideFallsBackToTheBuiltInValue) {
    DiagnosticRecorder recorder;
    // Trailing letters, no digits, an empty value, a fraction and a value beyond int64 each fail
    // to parse. Because the key is known, the result is the built-in 8388608, not the fallback 1.
    for (const char* text : {"12abc", "abc", "", "1.5", "99999999999999999999999"}) {
        setenv("KXP_SETTING_MAX_REPLY_BYTES", text, 1);
        recorder.lines.clear();
        EXPECT_EQ(Settings::integer("MAX_REPLY_BYTES", 1), 8388608) << '"' << text << '"';
        ASSERT_EQ(recorder.lines.size(), 1u) << '"' << text << '"';
        EXPECT_EQ(recorder.lines[0].level, platform::DiagnosticLevel::warning);
        // The warning names the environment variable, so the bad setting can be traced.
        EXPECT_NE(recorder.lines[0].message.find("KXP_SETTING_MAX_REPLY_BYTES"), std::string::npos);
    }
}

TEST(Settings, UnparsableNumberOverrideFallsBackAndIsNotEchoed) {
    DiagnosticRecorder recorder;
    setenv("KXP_SETTING_CLOUD_FILLER_PERIOD", "secret-ish text", 1);
    EXPECT_DOUBLE_EQ(Settings::number("CLOUD_FILLER_PERIOD"), 7.0);
    ASSERT_EQ(recorder.lines.size(), 1u);
    // The rejected value itself must not appear in the warning text.
    EXPECT_EQ(recorder.lines[0].message.find("secret-ish"), std::string::npos);
}

TEST(Settings, UnknownKeyGivesTheFallbackUnlessTheEnvironmentSetsIt) {
    EXPECT_FALSE(Settings::has("NO_SUCH_SETTING"));
    EXPECT_EQ(Settings::string("NO_SUCH_SETTING", "dflt"), "dflt");
    EXPECT_EQ(Settings::integer("NO_SUCH_SETTING", 17), 17);
    EXPECT_DOUBLE_EQ(Settings::number("NO_SUCH_SETTING", 1.25), 1.25);

    // An override alone makes an unknown key known and parses it, while the embedded table still
    // lacks that key.
    setenv("KXP_SETTING_NO_SUCH_SETTING", "3", 1);
    EXPECT_TRUE(Settings::has("NO_SUCH_SETTING"));
    EXPECT_EQ(Settings::integer("NO_SUCH_SETTING", 17), 3);
    EXPECT_FALSE(Settings::embedded().count("NO_SUCH_SETTING"));
}
