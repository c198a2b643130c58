/*
 * Checks the text helpers of platform::profiler: cleanText and cleanTexts replace what a property
 * list cannot hold with U+FFFD, memorySize formats a byte count in units of 1024, and
 * udevProperties reads the E: lines of a udev data file below a root.
 */
#include "Platform/SystemProfilerText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

using namespace platform::profiler;

TEST(SystemProfilerText, CleanTextReplacesWhatAPropertyListCannotHold) {
    // U+FFFD in UTF-8, the replacement each case expects.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"ThinkPad T14s", "ThinkPad T14s"},
        {"显示器 Ä €", "显示器 Ä €"},
        {"\xF0\x9F\x96\xA5", "\xF0\x9F\x96\xA5"},           // four bytes
        {"a\xFFz", "a" + r + "z"},                           // a byte that starts nothing
        {"\xC0\xAF", r + r},                                 // overlong
        {"\xED\xA0\x80", r + r + r},                         // a surrogate
        {"end\xE6\x98", "end" + r + r},                      // cut short
        {"tab\tnl\ndel\x7f", "tab" + r + "nl" + r + "del" + r},
        {"\xC2\x85", r},                                     // a C1 control
        {"\xEF\xBF\xBF", r},                                 // U+FFFF, not allowed in XML
    };
    for (const auto& c : cases) EXPECT_EQ(cleanText(c.in), c.out) << c.in;
}

TEST(SystemProfilerText, CleanTextsReachesKeysAndNestedValues) {
    platform::Value value = platform::Array{platform::Dict{{"k\x01", platform::Array{"v\xFF"}}}};
    // Works in place, reaching dictionary keys and values nested in arrays.
    cleanTexts(value);
    EXPECT_EQ(value, (platform::Value(platform::Array{platform::Dict{{"k\xEF\xBF\xBD", platform::Array{"v\xEF\xBF\xBD"}}}})));
}

TEST(SystemProfilerText, MemorySizesInUnitsOf1024) {
    EXPECT_EQ(memorySize(17179869184), "16 GB");
    // 16642088960 bytes is about 15.499 × 1024³, shown to one decimal as 15.5 GB; whole values
    // drop the decimal, as 16 GB above.
    EXPECT_EQ(memorySize(16642088960), "15.5 GB");
    EXPECT_EQ(memorySize(536870912), "512 MB");
    EXPECT_EQ(memorySize(1536), "1.5 KB");
}

TEST(SystemProfilerText, UdevPropertiesAreTheEnvironmentLines) {
    kxptest::FixtureTree tree(kxptest::TestEnvironment::current().tmp() / "udev");
    // S: and G: lines are not properties; "E:broken" has no '=' and is dropped.
    tree.file("run/udev/data/+dmi:id", "S:something\nE:MEMORY_DEVICE_0_SIZE=8589934592\nE:A=b=c\nG:systemd\nE:broken\n");
    const auto properties = udevProperties(tree.root(), "+dmi:id");
    // The value splits at the first '=', so "A=b=c" gives A as "b=c".
    EXPECT_EQ(properties, (std::map<std::string, std::string>{{"MEMORY_DEVICE_0_SIZE", "8589934592"}, {"A", "b=c"}}));
    // A missing data file gives an empty map, not a failure.
    EXPECT_TRUE(udevProperties(tree.root(), "+dmi:none").empty());
}
