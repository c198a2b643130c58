/*
 * Tests PLMainConfig, which holds popup settings read from a cloud reply dictionary. readFromJson
 * takes enable from an "attributes" object and hands the "value" string, itself JSON text, to
 * readFromValue. readFromValue reads total_popinterval, the PopUps rule list and the FeedBack
 * rule. Numbers arrive as texts, and readFromJson returns true when either part was usable. json
 * from the fixture builds platform values from JSON text.
 */
#include <gtest/gtest.h>

#include <string>

#include "CloudReplyFixture.h"
#include "KXPelorin/CoreServices/CloudConfig/PLMainConfig.h"
#include "Platform/Value.h"

namespace {

using PopType = PLBasePopConfig::PopType;

using cloudtest::json;

// "@self" with "value" holding `value` as JSON text.
platform::Dict withValue(const platform::Value& value) {
    // The value is serialised back to JSON text because "value" must be a string; an object under
    // that key is refused.
    return platform::Dict{{"value", value.toJson()}};
}

}  // namespace

// A fresh config is disabled, with a total interval of 4320, no popups, and a feedback rule of
// type none with an interval of 10080.
TEST(PLMainConfig, StartsWithTheInitialValues) {
    PLMainConfig config;
    EXPECT_FALSE(config.enable());
    EXPECT_EQ(config.totalPopInterval(), 4320);
    EXPECT_TRUE(config.popupArray().empty());
    EXPECT_EQ(config.feedback().type(), PopType::none);
    EXPECT_EQ(config.feedback().popInterval(), 10080);
}

// Type "1" becomes lowDiskSpace and "3" becomes appInTrash; enable comes only from attributes,
// separately from the value text.
TEST(PLMainConfig, ReadsAttributesAndTheValueText) {
    PLMainConfig config;
    auto value = json(R"({"total_popinterval":"600",
        "PopUps":[{"type":"1","enable":"1","percent":"10","title":"Low"},
                  {"type":"3","enable":"0","title":"Trash"}],
        "FeedBack":{"type":"0","enable":"1","left_button_type":"2","left_button_des":"Tell us","popinterval":"1440"}})");
    platform::Dict self = withValue(value);
    self["attributes"] = json(R"({"enable":"1"})");

    EXPECT_TRUE(config.readFromJson(self));
    EXPECT_TRUE(config.enable());
    EXPECT_EQ(config.totalPopInterval(), 600);
    ASSERT_EQ(config.popupArray().size(), 2u);
    EXPECT_EQ(config.popupArray()[0].type(), PopType::lowDiskSpace);
    EXPECT_TRUE(config.popupArray()[0].enable());
    EXPECT_FLOAT_EQ(config.popupArray()[0].percent(), 10.0f);
    EXPECT_EQ(config.popupArray()[0].title(), "Low");
    EXPECT_EQ(config.popupArray()[1].type(), PopType::appInTrash);
    EXPECT_FALSE(config.popupArray()[1].enable());
    EXPECT_TRUE(config.feedback().enable());
    EXPECT_EQ(config.feedback().leftBtnType(), 2);
    EXPECT_EQ(config.feedback().leftBtnDesc(), "Tell us");
    EXPECT_EQ(config.feedback().popInterval(), 1440);
}

// The result is true if attributes is an object or if value parses to an object; in the last block
// neither part qualifies, because attributes is a string, value is an object, or value holds an
// array or a plain string.
TEST(PLMainConfig, ResultSaysWhetherAttributesOrValueWasRead) {
    {
        PLMainConfig config;
        EXPECT_FALSE(config.readFromJson({}));
    }
    {
        PLMainConfig config;
        EXPECT_TRUE(config.readFromJson(json(R"({"attributes":{}})")));
    }
    {
        PLMainConfig config;
        EXPECT_TRUE(config.readFromJson(json(R"({"value":"{}"})")));
    }
    {
        // "attributes" must be an object, "value" a JSON text of an object.
        PLMainConfig config;
        EXPECT_FALSE(config.readFromJson(json(R"({"attributes":"{}","value":{"PopUps":[]}})")));
        EXPECT_FALSE(config.readFromJson(json(R"({"value":"[1,2]"})")));
        EXPECT_FALSE(config.readFromJson(json(R"({"value":"\"text\""})")));
    }
}

// An unparsable value text leaves every value-derived field at its initial value, yet the call
// still returns true because attributes was read.
TEST(PLMainConfig, ValueThatIsNotJsonLeavesTheDefaultsButAttributesStillCount) {
    PLMainConfig config;
    EXPECT_TRUE(config.readFromJson(json(R"({"attributes":{"enable":"1"},"value":"{not json"})")));
    EXPECT_TRUE(config.enable());
    EXPECT_EQ(config.totalPopInterval(), 4320);
    EXPECT_TRUE(config.popupArray().empty());
    EXPECT_EQ(config.feedback().popInterval(), 10080);
    EXPECT_FALSE(config.feedback().enable());
}

// A text that is not an integer sets the interval to 0 and a negative text is kept as is; a JSON
// number is not a text, so it leaves 4320 just as a missing key does.
TEST(PLMainConfig, TotalPopIntervalIsZeroForAnUnreadableTextAndKeptWhenAbsent) {
    const struct {
        const char* value;
        std::int64_t expected;
    } cases[] = {
        {R"({"total_popinterval":""})", 0},
        {R"({"total_popinterval":"soon"})", 0},
        {R"({"total_popinterval":"-5"})", -5},
        {R"({"total_popinterval":30})", 4320},
        {R"({})", 4320},
    };
    for (const auto& c : cases) {
        PLMainConfig config;
        config.readFromValue(json(c.value));
        EXPECT_EQ(config.totalPopInterval(), c.expected) << c.value;
    }
}

// Only object entries whose type is the text of an integer from 1 to 3 are kept: "0", "4", a
// missing type, a numeric 2 and a non-object entry are all dropped; the two "2" rules both
// survive, in their original order.
TEST(PLMainConfig, DropsRulesWithoutAUsableTypeAndKeepsRepeatsInOrder) {
    PLMainConfig config;
    config.readFromValue(json(R"({"PopUps":[
        {"type":"0","title":"zero"},
        {"title":"untyped"},
        {"type":"2","title":"first"},
        "not an object",
        {"type":"4","title":"four"},
        {"type":2,"title":"number"},
        {"type":"2","title":"second"}]})"));
    ASSERT_EQ(config.popupArray().size(), 2u);
    EXPECT_EQ(config.popupArray()[0].title(), "first");
    EXPECT_EQ(config.popupArray()[1].title(), "second");
}

// Each readFromValue empties the list first, so a later value without PopUps leaves no rules
// rather than keeping the earlier ones.
TEST(PLMainConfig, ReadingAValueEmptiesThePopupsEvenWithoutPopUps) {
    PLMainConfig config;
    config.readFromValue(json(R"({"PopUps":[{"type":"1"}]})"));
    ASSERT_EQ(config.popupArray().size(), 1u);
    config.readFromValue(json(R"({"total_popinterval":"5"})"));
    EXPECT_TRUE(config.popupArray().empty());
}

// FeedBack is read without a type check, so its type stays none while its other fields are taken.
TEST(PLMainConfig, FeedbackWithoutTypeIsStillRead) {
    PLMainConfig config;
    config.readFromValue(json(R"({"FeedBack":{"enable":"1","popinterval":"720","overtime":"3","title":"Rate us"}})"));
    EXPECT_EQ(config.feedback().type(), PopType::none);
    EXPECT_TRUE(config.feedback().enable());
    EXPECT_EQ(config.feedback().popInterval(), 720);
    EXPECT_EQ(config.feedback().overtime(), 3);
    EXPECT_EQ(config.feedback().title(), "Rate us");
}

// createPopConfig only decides whether an entry gets a rule: "+2" passes because it is an integer
// text of 2. The rule it returns is fresh, with type none, so the entry's type is not copied in by
// this call.
TEST(PLMainConfig, CreatesARuleOnlyForTypesOneToThree) {
    PLMainConfig config;
    for (const char* type : {"1", "2", "3", "+2"}) {
        auto rule = config.createPopConfig(json(R"({"type":")" + std::string(type) + R"("})"));
        ASSERT_TRUE(rule.has_value()) << type;
        EXPECT_EQ(rule->type(), PopType::none) << "a fresh rule carries its initial values";
    }
    for (const char* entry : {R"({"type":"0"})", R"({"type":"4"})", R"({"type":""})", R"({"type":1})", R"({})"})
        EXPECT_FALSE(config.createPopConfig(json(entry)).has_value()) << entry;
}
