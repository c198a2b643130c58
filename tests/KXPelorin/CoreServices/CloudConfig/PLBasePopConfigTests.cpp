/*
 * Tests how PLBasePopConfig starts out and how readFromJson fills it from a dictionary whose
 * values must all be JSON strings. Each key is parsed on its own. Text that parses sets the field.
 * Text that does not parse, or a value of another JSON type, leaves the field as it was and makes
 * readFromJson return false. The type key accepts only the texts "1" to "3"; any other text resets
 * the type to none and also gives false.
 */
#include <gtest/gtest.h>

#include <string>

#include "CloudReplyFixture.h"
#include "KXPelorin/CoreServices/CloudConfig/PLBasePopConfig.h"
#include "Platform/Value.h"

namespace {

using PopType = PLBasePopConfig::PopType;

using cloudtest::json;

}  // namespace

// These are the values a rule keeps for every key that a reply leaves out or that cannot be read;
// the later tests compare against them.
TEST(PLBasePopConfig, StartsWithTheInitialValues) {
    PLBasePopConfig rule;
    EXPECT_FALSE(rule.enable());
    EXPECT_EQ(rule.type(), PopType::none);
    EXPECT_EQ(rule.title(), "");
    EXPECT_EQ(rule.desc(), "");
    EXPECT_EQ(rule.overtime(), 10);
    EXPECT_FLOAT_EQ(rule.percent(), 20.0f);
    EXPECT_FLOAT_EQ(rule.memrate(), 1.5f);
    EXPECT_EQ(rule.day(), 20);
    EXPECT_EQ(rule.popInterval(), 10080);
    EXPECT_EQ(rule.leftBtnDesc(), "");
    EXPECT_EQ(rule.leftBtnType(), 0);
}

// Some JSON key names differ from the accessors: "memory" fills memrate, "popinterval" fills
// popInterval, and the "left_button_" keys fill the leftBtn fields. Numbers arrive as text, and
// "12.5" parses as a float.
TEST(PLBasePopConfig, ReadsEveryKeyFromText) {
    PLBasePopConfig rule;
    EXPECT_TRUE(rule.readFromJson(json(R"({"enable":"1","type":"2","title":"Big files","desc":"Some are old",
        "overtime":"15","percent":"12.5","memory":"2.5","day":"30","popinterval":"60",
        "left_button_des":"Later","left_button_type":"3"})")));
    EXPECT_TRUE(rule.enable());
    EXPECT_EQ(rule.type(), PopType::largeFileCheck);
    EXPECT_EQ(rule.title(), "Big files");
    EXPECT_EQ(rule.desc(), "Some are old");
    EXPECT_EQ(rule.overtime(), 15);
    EXPECT_FLOAT_EQ(rule.percent(), 12.5f);
    EXPECT_FLOAT_EQ(rule.memrate(), 2.5f);
    EXPECT_EQ(rule.day(), 30);
    EXPECT_EQ(rule.popInterval(), 60);
    EXPECT_EQ(rule.leftBtnDesc(), "Later");
    EXPECT_EQ(rule.leftBtnType(), 3);
}

// Only a string holding a whole integer counts. "2" is true just like "1". A leading space or an
// empty text gives false. The bare JSON number 1 and the literal true are not strings, so enable
// stays at its initial false.
TEST(PLBasePopConfig, EnableIsTrueOnlyForANonZeroIntegerText) {
    const struct {
        const char* value;
        bool expected;
    } cases[] = {{R"("1")", true}, {R"("2")", true},  {R"("0")", false}, {R"("yes")", false},
                 {R"(" 1")", false}, {R"("")", false}, {"1", false},      {"true", false}};
    for (const auto& c : cases) {
        PLBasePopConfig rule;
        rule.readFromJson(json(std::string(R"({"enable":)") + c.value + "}"));
        EXPECT_EQ(rule.enable(), c.expected) << c.value;
    }
}

// appInTrash is set first to show that a bad type overwrites the field with none instead of
// keeping the earlier value. "0" fails here even though popTypeFromRaw(0) gives none.
TEST(PLBasePopConfig, TypeOutsideTheCasesGivesNoneAndFalse) {
    for (const char* type : {R"("4")", R"("-1")", R"("")", R"("0")", R"("two")"}) {
        PLBasePopConfig rule;
        rule.setType(PopType::appInTrash);
        EXPECT_FALSE(rule.readFromJson(json(std::string(R"({"type":)") + type + "}"))) << type;
        EXPECT_EQ(rule.type(), PopType::none) << type;
    }
    // The three accepted texts map to the enumerators whose integer values equal them; for example
    // "2" gives largeFileCheck.
    for (int raw = 1; raw <= 3; ++raw) {
        PLBasePopConfig rule;
        EXPECT_TRUE(rule.readFromJson(json(R"({"type":")" + std::to_string(raw) + R"("})")));
        EXPECT_EQ(static_cast<int>(rule.type()), raw);
    }
}

// Each text fails its parser: it is empty, is letters, has a leading space, or is "1.5" for an
// integer field. Every field keeps its initial value, and the call returns false.
TEST(PLBasePopConfig, UnreadableTextsKeepTheFieldAsItWas) {
    PLBasePopConfig rule;
    EXPECT_FALSE(rule.readFromJson(json(R"({"overtime":"","percent":"abc","memory":" 2","day":"ten",
        "popinterval":"1.5","left_button_type":"x"})")));
    EXPECT_EQ(rule.overtime(), 10);
    EXPECT_FLOAT_EQ(rule.percent(), 20.0f);
    EXPECT_FLOAT_EQ(rule.memrate(), 1.5f);
    EXPECT_EQ(rule.day(), 20);
    EXPECT_EQ(rule.popInterval(), 10080);
    EXPECT_EQ(rule.leftBtnType(), 0);

    // A later call holding only one unreadable key leaves that field unchanged as well.
    rule.readFromJson(json(R"({"overtime":"ten"})"));
    EXPECT_EQ(rule.overtime(), 10);
}

// Every value here has a non-string JSON type, including numbers that would parse if they were
// text. So all of them are skipped, the rule stays as constructed, and the result is false.
TEST(PLBasePopConfig, ValuesThatAreNotTextAreSkipped) {
    PLBasePopConfig rule;
    EXPECT_FALSE(rule.readFromJson(json(R"({"enable":1,"type":2,"title":["x"],"desc":{"a":"b"},"overtime":5,
        "percent":1.5,"memory":null,"day":true,"popinterval":7,"left_button_des":3,"left_button_type":1})")));
    EXPECT_FALSE(rule.enable());
    EXPECT_EQ(rule.type(), PopType::none);
    EXPECT_EQ(rule.title(), "");
    EXPECT_EQ(rule.desc(), "");
    EXPECT_EQ(rule.overtime(), 10);
    EXPECT_FLOAT_EQ(rule.percent(), 20.0f);
    EXPECT_FLOAT_EQ(rule.memrate(), 1.5f);
    EXPECT_EQ(rule.day(), 20);
    EXPECT_EQ(rule.popInterval(), 10080);
    EXPECT_EQ(rule.leftBtnDesc(), "");
    EXPECT_EQ(rule.leftBtnType(), 0);
}

// Raw integers 0 to 3 map in order to none, lowDiskSpace, largeFileCheck and appInTrash; any value
// outside that range gives nullopt.
TEST(PLBasePopConfig, PopTypeFromRawCoversZeroToThree) {
    EXPECT_EQ(PLBasePopConfig::popTypeFromRaw(0), PopType::none);
    EXPECT_EQ(PLBasePopConfig::popTypeFromRaw(1), PopType::lowDiskSpace);
    EXPECT_EQ(PLBasePopConfig::popTypeFromRaw(2), PopType::largeFileCheck);
    EXPECT_EQ(PLBasePopConfig::popTypeFromRaw(3), PopType::appInTrash);
    EXPECT_EQ(PLBasePopConfig::popTypeFromRaw(4), std::nullopt);
    EXPECT_EQ(PLBasePopConfig::popTypeFromRaw(-1), std::nullopt);
}
