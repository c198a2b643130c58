#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/Value.h"

using platform::Array;
using platform::Data;
using platform::Date;
using platform::Dict;
using platform::Value;

namespace {

// Returns a new document on each call, so tests can change one copy freely.
Value nested() {
    return Dict{
        {"name", "Pelorin"},
        {"count", -42},
        {"ratio", 0.25},
        {"on", true},
        {"nothing", Value()},
        {"list", Array{1, "two", Array{3.5, Array{}}, Dict{{"deep", false}}}},
        {"empty", Dict{}},
    };
}

}  // namespace

TEST(Value, JsonRoundTripKeepsEveryType) {
    const Value cases[] = {
        Value(),
        true,
        false,
        0,
        -42,
        std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::min(),
        Value(std::int64_t{9'007'199'254'740'993}),  // not representable as a double
        1.5,
        -0.125,
        1.0,
        1e300,
        "",
        "quotes \" backslash \\ newline \n tab \t unicode é 中",
        Array{},
        Array{1, 2.5, "three", Value(), Array{Array{true}}},
        Dict{},
        nested(),
    };
    for (const auto& v : cases) {
        // -1 writes compact JSON and 2 indents by two spaces; both forms must read back to the
        // same value.
        for (int indent : {-1, 2}) {
            std::string json = v.toJson(indent);
            bool ok = false;
            Value back = Value::fromJson(json, &ok);
            EXPECT_TRUE(ok) << json;
            EXPECT_EQ(back, v) << json;
            // Checking index() too makes sure the round trip kept the exact alternative, for
            // example an integer staying an integer.
            EXPECT_EQ(back.index(), v.index()) << json;
        }
    }
}

TEST(Value, JsonKeepsIntegersAndDoublesApart) {
    EXPECT_EQ(Value(1).toJson(), "1");
    // The ".0" is kept on purpose, so that reading the text back yields a double and not an
    // integer.
    EXPECT_EQ(Value(1.0).toJson(), "1.0");
    EXPECT_EQ(Value(-7).toJson(), "-7");
    EXPECT_TRUE(Value::fromJson("1").is<std::int64_t>());
    EXPECT_TRUE(Value::fromJson("1.0").is<double>());
    EXPECT_TRUE(Value::fromJson("1e2").is<double>());
    EXPECT_EQ(Value::fromJson("-9223372036854775808"), Value(std::numeric_limits<std::int64_t>::min()));
    // Beyond the signed range only a double can hold it.
    Value huge = Value::fromJson("18446744073709551615");
    ASSERT_TRUE(huge.is<double>());
    EXPECT_DOUBLE_EQ(*huge.get<double>(), 18446744073709551615.0);
}

TEST(Value, JsonWritesDatesAsSecondsAndDataAsBase64) {
    EXPECT_EQ(Value(Date{86400.5}).toJson(), "86400.5");
    EXPECT_EQ(Value(Data{'f', 'o', 'o', 'b'}).toJson(), "\"Zm9vYg==\"");
    EXPECT_EQ(Value(Data{}).toJson(), "\"\"");

    Value doc = Dict{{"when", Date{1'700'000'000.25}}, {"blob", Data{0xff, 0x00}}};
    // Keys come out in sorted order, blob before when, whatever order the initializer used.
    EXPECT_EQ(doc.toJson(), R"({"blob":"/wA=","when":1700000000.25})");
    Value back = Value::fromJson(doc.toJson());
    // JSON has no date or binary type, so reading back gives a plain double and the base64 string,
    // not Date and Data.
    EXPECT_EQ(back["when"], Value(1'700'000'000.25));
    EXPECT_EQ(back["blob"], Value("/wA="));
}

TEST(Value, JsonIndentsWhenAsked) {
    Value v = Dict{{"a", Array{1}}};
    EXPECT_EQ(v.toJson(), R"({"a":[1]})");
    // Each nesting level adds two spaces, and a colon inside an object is followed by one space.
    EXPECT_EQ(v.toJson(2), "{\n  \"a\": [\n    1\n  ]\n}");
}

TEST(Value, JsonReplacesInvalidUtf8InsteadOfFailing) {
    Value v = std::string("bad \xff byte");
    std::string json = v.toJson();
    bool ok = false;
    Value back = Value::fromJson(json, &ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(back.is<std::string>());
    // Only the valid prefix is checked; the test pins down no particular replacement for the bad
    // byte, only that the output still parses.
    EXPECT_EQ(back.get<std::string>()->substr(0, 4), "bad ");
}

TEST(Value, FromJsonOfInvalidTextGivesNullAndNotOk) {
    // Refused: empty or blank text, unclosed or trailing-comma containers, a truncated literal,
    // content after the value, single quotes, and a leading zero.
    const char* cases[] = {"", "   ", "{", "[1,]", "nul", "{\"a\":1} trailing", "{'a':1}", "[1] [2]", "01"};
    for (const char* text : cases) {
        bool ok = true;
        Value v = Value::fromJson(text, &ok);
        EXPECT_FALSE(ok) << text;
        EXPECT_TRUE(v.isNull()) << text;
    }
    bool ok = false;
    EXPECT_TRUE(Value::fromJson("null", &ok).isNull());
    EXPECT_TRUE(ok);
    // Without the flag pointer the failure still shows as a null result.
    EXPECT_TRUE(Value::fromJson("{").isNull());  // no flag wanted
}

TEST(Value, FromJsonRefusesAbsurdNestingWithoutCrashing) {
    // 100,000 levels must be refused with ok false rather than crash, while 100 levels must parse.
    // The depth limit therefore lies between the two.
    std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    bool ok = true;
    EXPECT_TRUE(Value::fromJson(deep, &ok).isNull());
    EXPECT_FALSE(ok);

    std::string modest = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(Value::fromJson(modest, &ok).is<Array>());
    EXPECT_TRUE(ok);
}

// Strings count as true when, past leading spaces, they begin with Y, y, T or t, or hold a nonzero
// number such as "0007" or "-1". Other strings, including empty ones, are false. Null gives the
// fallback, and the container, Date and Data cases here all expect the fallback as well.
TEST(Value, LenientBoolReadsLikeUserDefaults) {
    struct Case {
        Value value;
        bool fallback;
        bool expected;
    };
    const Case cases[] = {
        {true, false, true},
        {false, true, false},
        {1, false, true},
        {0, true, false},
        {-3, false, true},
        {0.5, false, true},
        {0.0, true, false},
        {"YES", false, true},
        {"yes", false, true},
        {"true", false, true},
        {"True", false, true},
        {"1", false, true},
        {"  Yup", false, true},
        {"9 lives", false, true},
        {"0007", false, true},
        {"-1", false, true},
        {"NO", true, false},
        {"no", true, false},
        {"false", true, false},
        {"0", true, false},
        {"", true, false},
        {"  ", true, false},
        {"maybe", true, false},
        {Value(), true, true},
        {Value(), false, false},
        {Array{1}, true, true},
        {Dict{}, false, false},
        {Date{5}, true, true},
        {Data{1}, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toBool(c.fallback), c.expected) << c.value.toJson() << " fallback " << c.fallback;
}

// Doubles are cut toward zero, values beyond the int64 range clamp to its ends, and NaN gives 0.
// Strings are read from their leading optional sign and digits after spaces and saturate like
// doubles. With no digits, and for null, containers and Date, the result is the fallback.
TEST(Value, LenientIntReadsTheLeadingNumber) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    const std::pair<Value, std::int64_t> cases[] = {
        {42, 42},
        {-42, -42},
        {kMax, kMax},
        {3.99, 3},
        {-3.99, -3},
        {1e30, kMax},
        {-1e30, kMin},
        {std::nan(""), 0},
        {true, 1},
        {false, 0},
        {"123", 123},
        {"  -17 apples", -17},
        {"+8", 8},
        {"3.7", 3},
        {"99999999999999999999", kMax},
        {"-99999999999999999999", kMin},
        {"-9223372036854775808", kMin},
        {"abc", -1},
        {"", -1},
        {"-", -1},
        {Value(), -1},
        {Array{1}, -1},
        {Date{10}, -1},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(value.toInt(-1), expected) << value.toJson();
}

// Only decimal forms are read: "inf" and "nan" give the fallback. "0x10" stops after "0", and "4e"
// stops before the incomplete exponent. A lone "." has no digits, so it falls back.
TEST(Value, LenientDoubleReadsTheLeadingNumber) {
    const std::pair<Value, double> cases[] = {
        {2.5, 2.5},
        {7, 7.0},
        {std::int64_t{-1} << 40, -1099511627776.0},
        {true, 1.0},
        {"3.25", 3.25},
        {"  -0.5kg", -0.5},
        {".5", 0.5},
        {"1e3", 1000.0},
        {"2E-2x", 0.02},
        {"4e", 4.0},
        {"12abc", 12.0},
        {"inf", -1.0},
        {"nan", -1.0},
        {"0x10", 0.0},
        {"abc", -1.0},
        {"", -1.0},
        {".", -1.0},
        {Value(), -1.0},
        {Dict{}, -1.0},
    };
    for (const auto& [value, expected] : cases) EXPECT_DOUBLE_EQ(value.toDouble(-1), expected) << value.toJson();
    // An exponent too large for a double overflows to infinity instead of falling back.
    EXPECT_TRUE(std::isinf(Value("1e999").toDouble()));
}

// Unlike toJson, doubles print in their shortest form, so 2.0 becomes "2". Bools print as "1" and
// "0", and nulls, containers and Data give the fallback.
TEST(Value, LenientStringFormatsNumbers) {
    const std::pair<Value, std::string> cases[] = {
        {"as is", "as is"},
        {"", ""},
        {42, "42"},
        {-9, "-9"},
        {0.1, "0.1"},
        {2.0, "2"},
        {-1.5, "-1.5"},
        {true, "1"},
        {false, "0"},
        {Value(), "fallback"},
        {Array{}, "fallback"},
        {Data{1, 2}, "fallback"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(value.toString("fallback"), expected) << value.toJson();
}

TEST(Value, EqualityIsDeepAndTypeStrict) {
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value(true));
    EXPECT_NE(Value(0), Value());
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_NE(Value(Date{1}), Value(1.0));
    EXPECT_NE(Value(Data{'a'}), Value("a"));
    EXPECT_EQ(Value(Date{1.5}), Value(Date{1.5}));
    EXPECT_EQ(Value(Data{1, 2}), Value(Data{1, 2}));
    EXPECT_EQ(Value(), Value());

    EXPECT_EQ(nested(), nested());
    Value changed = nested();
    (*changed.get<Dict>())["list"].get<Array>()->at(2).get<Array>()->at(0) = 3.5000001;
    EXPECT_NE(changed, nested());
    Value typeChanged = nested();
    (*typeChanged.get<Dict>())["count"] = -42.0;
    EXPECT_NE(typeChanged, nested());
    Value extraKey = nested();
    (*extraKey.get<Dict>())["more"] = Value();
    EXPECT_NE(extraKey, nested());
}

TEST(Value, SubscriptFindsDictionaryMembers) {
    Value v = nested();
    EXPECT_EQ(v["name"], Value("Pelorin"));
    EXPECT_TRUE(v["missing"].isNull());
    // Subscripting an Array or a number gives null instead of failing, so lookups can be chained
    // safely.
    EXPECT_TRUE(v["list"]["name"].isNull());
    EXPECT_TRUE(Value(3)["name"].isNull());
    EXPECT_EQ(v["list"].get<Array>()->size(), 4u);
}
