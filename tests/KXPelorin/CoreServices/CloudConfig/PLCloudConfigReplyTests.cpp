/*
 * Tests PLCloudConfigReply, which turns what the transport delivers into an Outcome of a success
 * flag and an optional model. The body bytes under "data" are read as text, one filler character
 * is removed after each run of the configured period, and the rest is Base64-decoded, with any
 * tail beyond a multiple of four dropped. The result must be a JSON object, and the reader walks
 * data, QL, Mac and then the kind's key down to "@self". A "@self" object of the wrong inner shape
 * still yields a default model but not success, while any earlier failure yields neither. The
 * filler period and the body size limit come from environment settings.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "CloudReplyFixture.h"
#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfigReply.h"

namespace {

using Type = PLCloudConfig::ConfigType;
using cloudtest::delivered;
using cloudtest::document;
using cloudtest::wrap;

// The main configuration's "value" arrives as JSON text nested inside the reply, so it is parsed a
// second time; mainSelf embeds it as a string.
const std::string kValue =
    R"({"total_popinterval":"2880","PopUps":[{"type":"1","enable":"1","percent":"15","title":"Disk almost full"},)"
    R"({"type":"3","enable":"1","title":"App in Trash","popinterval":"60"}],)"
    R"("FeedBack":{"enable":"1","left_button_type":"1","left_button_des":"Feedback","popinterval":"4320"}})";

// Returns null both when there is no model and when the variant holds the other kind, so a wrong
// kind fails the ASSERT like a missing model does.
std::shared_ptr<const PLMainConfig> mainModel(const PLCloudConfigReply::Outcome& outcome) {
    if (!outcome.model) return nullptr;
    auto model = std::get_if<std::shared_ptr<const PLMainConfig>>(&*outcome.model);
    return model ? *model : nullptr;
}

std::shared_ptr<const PLUpdateConfig> updateModel(const PLCloudConfigReply::Outcome& outcome) {
    if (!outcome.model) return nullptr;
    auto model = std::get_if<std::shared_ptr<const PLUpdateConfig>>(&*outcome.model);
    return model ? *model : nullptr;
}

}  // namespace

// Take "abcXdefYgh" with period 3. X after "abc" and Y after "def" go, and "gh" stays because it
// is shorter than a period. A filler at the very end, as in "abcXdefY", goes too. With period 1,
// every second character goes.
TEST(PLCloudConfigReply, RemovesOneCharacterAfterEveryRunOfThePeriod) {
    EXPECT_EQ(PLCloudConfigReply::removeFiller("abcXdefYgh", 3), "abcdefgh");
    EXPECT_EQ(PLCloudConfigReply::removeFiller("abcXdefY", 3), "abcdef");
    EXPECT_EQ(PLCloudConfigReply::removeFiller("abc", 3), "abc");
    EXPECT_EQ(PLCloudConfigReply::removeFiller("ab", 3), "ab");
    EXPECT_EQ(PLCloudConfigReply::removeFiller("", 3), "");
    EXPECT_EQ(PLCloudConfigReply::removeFiller("a1b2c3", 1), "abc");
    // Characters, not bytes: a two-byte filler goes as one.
    EXPECT_EQ(PLCloudConfigReply::removeFiller("ab\xC3\xA9" "cd\xC3\xA9" "e", 2), "abcde");
}

// The attributes carry only enable. The popups and the feedback rule come from the nested value
// text, with each entry read by PLBasePopConfig.
TEST(PLCloudConfigReply, DecodesAWrappedMainConfiguration) {
    auto outcome = PLCloudConfigReply::read(
        Type::main, delivered(wrap(document("MainConfig", cloudtest::mainSelf(R"({"enable":"1"})", kValue)))));
    EXPECT_TRUE(outcome.success);
    auto config = mainModel(outcome);
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->enable());
    EXPECT_EQ(config->totalPopInterval(), 2880);
    ASSERT_EQ(config->popupArray().size(), 2u);
    EXPECT_EQ(config->popupArray()[0].type(), PLBasePopConfig::PopType::lowDiskSpace);
    EXPECT_FLOAT_EQ(config->popupArray()[0].percent(), 15.0f);
    EXPECT_EQ(config->popupArray()[0].title(), "Disk almost full");
    EXPECT_EQ(config->popupArray()[1].type(), PLBasePopConfig::PopType::appInTrash);
    EXPECT_EQ(config->popupArray()[1].popInterval(), 60);
    EXPECT_TRUE(config->feedback().enable());
    EXPECT_EQ(config->feedback().leftBtnType(), 1);
    EXPECT_EQ(config->feedback().leftBtnDesc(), "Feedback");
    EXPECT_EQ(config->feedback().popInterval(), 4320);
}

// The "\\n" in the raw string is a JSON escape, so the first description entry holds a real
// newline. des and pictures are split on "||", and downloadmd5 comes back in lower case.
TEST(PLCloudConfigReply, DecodesAWrappedUpdateConfiguration) {
    auto outcome = PLCloudConfigReply::read(
        Type::update,
        delivered(wrap(document("Update", R"({"attributes":{"enable":"1","version":"2.0.1","updateversion":"201",
            "forceupdate":"1","popinterval":"120","des":"Faster\\nscans||Fixes","downloadurl":"https://127.0.0.1/p.pkg",
            "downloadmd5":"9E107D9D372BB6826BD81D3542A419D6","pictures":"a.png||b.png"}})"))));
    EXPECT_TRUE(outcome.success);
    auto config = updateModel(outcome);
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->enable());
    EXPECT_TRUE(config->forceUpdate());
    EXPECT_EQ(config->version(), "2.0.1");
    EXPECT_EQ(config->updateVersion(), "201");
    EXPECT_EQ(config->popInterval(), 120);
    EXPECT_EQ(config->desc(), (std::vector<std::string>{"Faster\nscans", "Fixes"}));
    EXPECT_EQ(config->downloadUrl(), "https://127.0.0.1/p.pkg");
    EXPECT_EQ(config->downloadMd5(), "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(config->pictures(), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_TRUE(config->isInstallable());
}

TEST(PLCloudConfigReply, UsesTheConfiguredFillerPeriod) {
    const std::string reply = document("MainConfig", cloudtest::mainSelf(R"({"enable":"1"})", "{}"));
    ::setenv("KXP_SETTING_CLOUD_FILLER_PERIOD", "5", 1);
    // A reply wrapped with period 7 fails under period 5 because characters are then removed at
    // the wrong positions and the Base64 no longer decodes to the document.
    EXPECT_TRUE(PLCloudConfigReply::read(Type::main, delivered(wrap(reply, 5))).success);
    EXPECT_FALSE(PLCloudConfigReply::read(Type::main, delivered(wrap(reply, 7))).success);
}

TEST(PLCloudConfigReply, DropsTheCharactersBeyondAMultipleOfFour) {
    ::setenv("KXP_SETTING_CLOUD_FILLER_PERIOD", "1000000", 1);
    const std::string json = document("MainConfig", R"({"attributes":{"enable":"1"}})");
    const std::string base64 = PLBase64::encode(cloudtest::bytes(json));
    ASSERT_EQ(base64.size() % 4, 0u);
    // Each tail of one to three characters sits beyond the last full group of four and is dropped.
    // For example, a 4k-character text plus "QUJ" decodes only its first 4k characters.
    for (const char* tail : {"", "Q", "QU", "QUJ"}) {
        auto top = PLCloudConfigReply::unwrap(cloudtest::bytes(base64 + tail));
        ASSERT_TRUE(top) << tail;
        EXPECT_EQ(platform::Value(*top), platform::Value::fromJson(json)) << tail;
    }
}

TEST(PLCloudConfigReply, ReplacesInvalidUtf8InTheDecodedJson) {
    ::setenv("KXP_SETTING_CLOUD_FILLER_PERIOD", "1000000", 1);
    // The byte 0xFF sits inside the title text of the nested value, so the outer JSON and Base64
    // are otherwise sound.
    const std::string json = document("MainConfig", "{\"value\":\"{\\\"FeedBack\\\":{\\\"title\\\":\\\"a\xFF" "b\\\"}}\"}");
    auto outcome = PLCloudConfigReply::read(Type::main, delivered(PLBase64::encode(cloudtest::bytes(json))));
    EXPECT_TRUE(outcome.success);
    auto config = mainModel(outcome);
    ASSERT_TRUE(config);
    // The invalid byte becomes U+FFFD, encoded as EF BF BD, instead of failing the reply.
    EXPECT_EQ(config->feedback().title(), "a\xEF\xBF\xBD" "b");
}

TEST(PLCloudConfigReply, BadRepliesGiveNoModelAndNoSuccess) {
    const std::string good = document("MainConfig", R"({"attributes":{"enable":"1"}})");
    // Confirms that the base document succeeds, so each case below fails only because of what it
    // changes.
    ASSERT_TRUE(PLCloudConfigReply::read(Type::main, delivered(wrap(good))).success);

    // The cases cover each step in turn: the body shape, the UTF-8 reading, the Base64, the JSON
    // type, and every level of the data.QL.Mac path. Key matching is case-sensitive, as "ql"
    // shows. Invalid UTF-8 in the body fails here, unlike invalid UTF-8 inside the decoded JSON.
    const struct {
        const char* what;
        platform::Dict reply;
    } cases[] = {
        {"no body", {}},
        {"body not bytes", {{"data", "e30="}}},
        {"empty body", delivered("")},
        {"not UTF-8", {{"data", platform::Data{0x65, 0x33, 0xFF, 0x30, 0x3D, 0x3D, 0x3D, 0x3D}}}},
        {"broken Base64", delivered(wrap(good).replace(10, 4, "!!!!"))},
        {"not JSON", delivered(wrap("{\"data\": nope"))},
        {"JSON list", delivered(wrap("[1,2,3]"))},
        {"JSON text", delivered(wrap("\"data\""))},
        {"no data", delivered(wrap(R"({"QL":{}})"))},
        {"data not an object", delivered(wrap(R"({"data":"QL"})"))},
        {"no QL", delivered(wrap(R"({"data":{"ql":{}}})"))},
        {"Mac a list", delivered(wrap(R"({"data":{"QL":{"Mac":[]}}})"))},
        {"other kind only", delivered(wrap(document("Update", R"({"attributes":{}})")))},
        {"@self missing", delivered(wrap(R"({"data":{"QL":{"Mac":{"MainConfig":{"self":{}}}}}})"))},
        {"@self a text", delivered(wrap(R"({"data":{"QL":{"Mac":{"MainConfig":{"@self":"{}"}}}}})"))},
        {"deeply nested", delivered(wrap(std::string(100000, '[') + std::string(100000, ']')))},
    };
    // None of these cases may produce even a default model.
    for (const auto& c : cases) {
        auto outcome = PLCloudConfigReply::read(Type::main, c.reply);
        EXPECT_FALSE(outcome.success) << c.what;
        EXPECT_FALSE(outcome.model.has_value()) << c.what;
    }
}

TEST(PLCloudConfigReply, RefusesABodyOverTheReplyLimit) {
    const std::string reply = wrap(document("MainConfig", R"({"attributes":{"enable":"1"}})"));
    ::setenv("KXP_SETTING_MAX_REPLY_BYTES", std::to_string(reply.size()).c_str(), 1);
    // A limit equal to the body size still passes; one byte less refuses it, so the limit is
    // inclusive.
    EXPECT_TRUE(PLCloudConfigReply::read(Type::main, delivered(reply)).success);
    ::setenv("KXP_SETTING_MAX_REPLY_BYTES", std::to_string(reply.size() - 1).c_str(), 1);
    auto outcome = PLCloudConfigReply::read(Type::main, delivered(reply));
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(outcome.model.has_value());
}

TEST(PLCloudConfigReply, SelfOfTheWrongShapeStillGivesAModelWithoutSuccess) {
    auto main = PLCloudConfigReply::read(
        Type::main, delivered(wrap(document("MainConfig", R"({"attributes":"on","value":{"PopUps":[]}})"))));
    EXPECT_FALSE(main.success);
    auto config = mainModel(main);
    ASSERT_TRUE(config);
    EXPECT_FALSE(config->enable());
    EXPECT_EQ(config->totalPopInterval(), 4320);

    auto update = PLCloudConfigReply::read(Type::update, delivered(wrap(document("Update", R"({"attributes":[1]})"))));
    EXPECT_FALSE(update.success);
    ASSERT_TRUE(updateModel(update));
    EXPECT_EQ(updateModel(update)->version(), "");

    // An empty "@self" object still yields a default model, but success is false.
    auto empty = PLCloudConfigReply::read(Type::main, delivered(wrap(document("MainConfig", "{}"))));
    EXPECT_FALSE(empty.success);
    ASSERT_TRUE(mainModel(empty));
    EXPECT_EQ(mainModel(empty)->totalPopInterval(), 4320);
}

// Even a complete main reply gives neither a model nor success when the kind asked for is other.
TEST(PLCloudConfigReply, OtherBuildsNothingFromACompleteReply) {
    auto outcome = PLCloudConfigReply::read(
        Type::other, delivered(wrap(document("MainConfig", R"({"attributes":{"enable":"1"}})"))));
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(outcome.model.has_value());
}

// One document holds both kinds; each read picks only its own key under Mac.
TEST(PLCloudConfigReply, EachKindReadsItsOwnPath) {
    const std::string both = R"({"data":{"QL":{"Mac":{"MainConfig":{"@self":{"attributes":{"enable":"1"}}},)"
                             R"("Update":{"@self":{"attributes":{"version":"7"}}}}}}})";
    auto main = PLCloudConfigReply::read(Type::main, delivered(wrap(both)));
    ASSERT_TRUE(mainModel(main));
    EXPECT_TRUE(mainModel(main)->enable());
    auto update = PLCloudConfigReply::read(Type::update, delivered(wrap(both)));
    ASSERT_TRUE(updateModel(update));
    EXPECT_EQ(updateModel(update)->version(), "7");
}
