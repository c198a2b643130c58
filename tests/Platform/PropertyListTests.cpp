/*
 * Tests PropertyList serialization and parsing in both the XML and binary formats. It checks round
 * trips of every value type, the exact XML text written for negative integers and dates, and
 * reading hand-written XML and a binary list from another writer. Malformed or too deeply nested
 * input must fail with NSCocoaErrorDomain code 3840. writeFile and readFile are checked on disk:
 * replacement keeps the file mode and leaves no stray files, and system errors report code 4. The
 * helpers run each case through both formats and turn serialized Data into text for searching.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Platform/PropertyList.h"
#include "support/TestEnvironment.h"

using platform::Array;
using platform::Data;
using platform::Date;
using platform::Dict;
using platform::PropertyList;
using platform::Value;

namespace {

// Every test that covers both formats loops over this array, and formatName labels each failure
// with the format.
constexpr PropertyList::Format kFormats[] = {PropertyList::Format::xml, PropertyList::Format::binary};

const char* formatName(PropertyList::Format f) { return f == PropertyList::Format::xml ? "xml" : "binary"; }

// A parse failure is recorded as a non-fatal failure, with the format and the error text. A
// default Value is then returned, so the caller's own comparison also fails instead of reading an
// empty result.
Value roundTrip(const Value& value, PropertyList::Format format) {
    auto parsed = PropertyList::parse(PropertyList::serialize(value, format));
    EXPECT_TRUE(parsed.ok()) << formatName(format) << ": " << (parsed.ok() ? "" : parsed.error().description());
    return parsed.ok() ? parsed.value() : Value();
}

// Copies the serialized bytes into a std::string so that find can search the XML output.
std::string text(const Data& d) { return std::string(d.begin(), d.end()); }

}  // namespace

TEST(PropertyList, SignedIntegersRoundTripInBothFormats) {
    // The cases sit on both sides of the 1-, 2-, 4- and 8-byte width limits, such as 255/256,
    // 65535/65536 and 2^32. They also include negatives and both int64 extremes.
    const std::int64_t cases[] = {0, 1, -1, -2, 255, 256, 65535, 65536, 4294967296LL, -4294967296LL,
                                  std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    for (auto format : kFormats) {
        for (auto n : cases) {
            Value back = roundTrip(Value(Dict{{"n", Value(n)}}), format);
            // Checked with ASSERT so that the dereference of get<std::int64_t>() on the next line
            // never runs against a value of another type.
            ASSERT_TRUE(back["n"].is<std::int64_t>()) << formatName(format) << " " << n;
            EXPECT_EQ(*back["n"].get<std::int64_t>(), n) << formatName(format);
        }
    }
}

TEST(PropertyList, XmlWritesNegativeIntegersAsSignedText) {
    const auto xml =
        text(PropertyList::serialize(Value(Array{Value(-1), Value(std::numeric_limits<std::int64_t>::min())})));
    EXPECT_NE(xml.find("<integer>-1</integer>"), std::string::npos) << xml;
    // int64 min must be written as signed decimal text with a minus sign, not as an unsigned bit
    // pattern.
    EXPECT_NE(xml.find("<integer>-9223372036854775808</integer>"), std::string::npos) << xml;
}

TEST(PropertyList, DatesKeepFractionsBeforeAndAfterTheEpochs) {
    const double cases[] = {
        0.25,                      // 1970
        -0.5,                      // just before 1970
        -86400 * 365.25 - 0.75,    // 1969
        978307200.0,               // 2001-01-01 itself
        978307199.5,               // half a second before 2001: libplist's own getter loses this sign
        978307200.0 - 1e6 - 0.125,
        1700000000.123456,
        -62135596800.0,            // year 1
        64092211200.5,             // year 4001
    };
    for (auto format : kFormats) {
        for (double seconds : cases) {
            Value back = roundTrip(Value(Array{Value(Date{seconds})}), format);
            const auto* items = back.get<Array>();
            // The ASSERT guards the dereference of items and of the Date pointer on the next line.
            ASSERT_TRUE(items && items->size() == 1 && (*items)[0].is<Date>()) << formatName(format) << " " << seconds;
            const double read = (*items)[0].get<Date>()->secondsSince1970;
            // XML text is exact; the binary form counts from 2001, which may round the last bit.
            if (format == PropertyList::Format::xml) EXPECT_EQ(read, seconds);
            else EXPECT_DOUBLE_EQ(read, seconds);
        }
    }
}

TEST(PropertyList, XmlDatesAreUtcIsoText) {
    // -14182940 seconds falls before 1970. 978307200.25 is a quarter second after 2001-01-01, and
    // its fraction must appear as ".25" while whole seconds show none. 951782400 checks the leap
    // day of 2000.
    const auto xml = text(PropertyList::serialize(
        Value(Array{Value(Date{-14182940.0}), Value(Date{978307200.25}), Value(Date{951782400.0})})));
    EXPECT_NE(xml.find("<date>1969-07-20T20:17:40Z</date>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<date>2001-01-01T00:00:00.25Z</date>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<date>2000-02-29T00:00:00Z</date>"), std::string::npos) << xml;
}

TEST(PropertyList, NestedContainersAndEveryTypeRoundTrip) {
    Data bytes;
    // 300 bytes wrap past 255, since the cast keeps only the low 8 bits (256 becomes 0), so every
    // byte value appears.
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    Array many;
    // 70000 elements, more than 65535, exercise large counts. Every third element is a string and
    // the rest are ints.
    for (int i = 0; i < 70000; ++i) many.push_back(Value(i % 3 == 0 ? Value("s" + std::to_string(i)) : Value(i)));
    // Covers every value type, plus these edge cases: a subnormal double, XML-special characters
    // and quotes, non-ASCII text, a string longer than fifteen characters, empty string, data and
    // containers, deep nesting, and a non-ASCII key.
    const Value value(Dict{
        {"bool", Value(true)},
        {"false", Value(false)},
        {"real", Value(0.1)},
        {"huge", Value(1e300)},
        {"tiny", Value(-5e-324)},
        {"escaped", Value("a < b && c > d \"quoted\" 'single'")},
        {"unicode", Value("Grüße 中文 😀")},
        {"long ascii string over fifteen", Value(std::string(40, 'x'))},
        {"empty", Value("")},
        {"data", Value(bytes)},
        {"no data", Value(Data{})},
        {"empty dict", Value(Dict{})},
        {"empty array", Value(Array{})},
        {"nested",
         Value(Dict{{"list", Value(Array{Value(1), Value(Array{Value(Dict{{"deep", Value(Date{12.5})}})})})}})},
        {"many", Value(many)},
        {"ключ", Value(-7)},
    });
    for (auto format : kFormats) {
        EXPECT_TRUE(roundTrip(value, format) == value) << formatName(format);
    }
}

// Null Values are left out of dicts and arrays, and a null top-level value comes back as an empty
// dict.
TEST(PropertyList, NullMembersAreLeftOut) {
    const Value value(Dict{{"gone", Value()}, {"kept", Value(1)}, {"list", Value(Array{Value(), Value(2)})}});
    const Value expected(Dict{{"kept", Value(1)}, {"list", Value(Array{Value(2)})}});
    for (auto format : kFormats) {
        EXPECT_TRUE(roundTrip(value, format) == expected) << formatName(format);
        EXPECT_TRUE(roundTrip(Value(), format) == Value(Dict{})) << formatName(format);
    }
}

TEST(PropertyList, ReadsHandWrittenXml) {
    // Exercises a DOCTYPE, comments, character and entity references, CDATA, an integer with
    // spaces around it, a hex integer, an exponent real, both empty-element spellings, base64
    // split across lines, and self-closing empty string and dict.
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<!-- written by hand -->
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>com.orb.solvane.web</string>
    <key>Escapes &amp; refs</key>
    <string>&lt;&#65;&#x42;&quot;&apos;&gt;<![CDATA[<raw & text>]]></string>
    <!-- a comment between members -->
    <key>Count</key>
    <integer> -42 </integer>
    <key>Hex</key>
    <integer>0x1F</integer>
    <key>Ratio</key>
    <real>2.5e1</real>
    <key>Flags</key>
    <array>
        <true/>
        <false></false>
    </array>
    <key>When</key>
    <date>1999-12-31T23:59:59Z</date>
    <key>Blob</key>
    <data>
    AAEC
    /w==
    </data>
    <key>Empty</key>
    <string/>
    <key>Nothing</key>
    <dict/>
</dict>
</plist>
)";
    auto parsed = PropertyList::parse(xml);
    ASSERT_TRUE(parsed.ok()) << parsed.error().description();
    // The date 1999-12-31T23:59:59Z is 946684799 seconds since 1970, one second before 2000.
    const Value expected(Dict{
        {"CFBundleIdentifier", Value("com.orb.solvane.web")},
        {"Escapes & refs", Value("<AB\"'><raw & text>")},
        {"Count", Value(-42)},
        {"Hex", Value(31)},
        {"Ratio", Value(25.0)},
        {"Flags", Value(Array{Value(true), Value(false)})},
        {"When", Value(Date{946684799.0})},
        {"Blob", Value(Data{0, 1, 2, 0xff})},
        {"Empty", Value("")},
        {"Nothing", Value(Dict{})},
    });
    EXPECT_TRUE(parsed.value() == expected) << parsed.value().toJson(2);
}

TEST(PropertyList, ReadsBinaryWrittenByAnotherWriter) {
    // libplist's own output for {neg: -2, when: 2000-01-01T23:59:59.5Z, name: "Grüße",
    // list: [true, 2.5 (single precision), <01 02 ff>]}.
    const Data bytes = {
        0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd4, 0x01, 0x03, 0x05, 0x07, 0x02, 0x04, 0x06, 0x08, 0x53,
        0x6e, 0x65, 0x67, 0x13, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe, 0x54, 0x77, 0x68, 0x65, 0x6e, 0x33,
        0xc1, 0x7e, 0x13, 0x38, 0x08, 0x00, 0x00, 0x00, 0x54, 0x6e, 0x61, 0x6d, 0x65, 0x65, 0x00, 0x47, 0x00, 0x72,
        0x00, 0xfc, 0x00, 0xdf, 0x00, 0x65, 0x54, 0x6c, 0x69, 0x73, 0x74, 0xa3, 0x09, 0x0a, 0x0b, 0x09, 0x22, 0x40,
        0x20, 0x00, 0x00, 0x43, 0x01, 0x02, 0xff, 0x08, 0x11, 0x15, 0x1e, 0x23, 0x2c, 0x31, 0x3c, 0x41, 0x45, 0x46,
        0x4b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4f,
    };
    // parse is called with no format here, so binary input must be recognized from the bytes
    // themselves.
    auto parsed = PropertyList::parse(bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error().description();
    const Value expected(Dict{
        {"neg", Value(-2)},
        {"when", Value(Date{978307200.0 - 31536000.5})},
        {"name", Value("Grüße")},
        {"list", Value(Array{Value(true), Value(2.5), Value(Data{1, 2, 0xff})})},
    });
    EXPECT_TRUE(parsed.value() == expected) << parsed.value().toJson(2);
}

TEST(PropertyList, MalformedInputIsError3840) {
    const std::string valid = text(PropertyList::serialize(Value(Dict{{"a", Value(1)}, {"b", Value("two")}})));
    const Data binary = PropertyList::serialize(Value(Dict{{"a", Value(1)}, {"b", Value("two")}}),
                                                PropertyList::Format::binary);
    // Each input must fail, and the loop below requires domain NSCocoaErrorDomain and code 3840.
    // The inputs include truncated and trailing XML, a key with no value and a value with no key,
    // integers just past 2^64 and just below int64 min, impossible dates (month 13, and Feb 29 in
    // 2001), and a half-truncated binary.
    const std::string cases[] = {
        "",
        "just some text",
        "{ a = b; }",
        valid.substr(0, valid.size() / 2),
        valid.substr(0, valid.size() - 3),
        valid + "<string>more</string>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><unknown/></plist>",
        "<plist><integer>12abc</integer></plist>",
        "<plist><integer>18446744073709551616</integer></plist>",
        "<plist><integer>-9223372036854775809</integer></plist>",
        "<plist><real>one</real></plist>",
        "<plist><date>2001-13-01T00:00:00Z</date></plist>",
        "<plist><date>2001-02-29T00:00:00Z</date></plist>",
        "<plist><date>2001-01-01 00:00:00</date></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><data>!!!!</data></plist>",
        "<plist><string>&bogus;</string></plist>",
        "<plist><true>yes</true></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist></plist>",
        "<plist><array><string>x</string></plist>",
        "bplist00 and then nonsense",
        std::string(binary.begin(), binary.begin() + static_cast<long>(binary.size() / 2)),
        std::string(2000, '<'),
    };
    for (const auto& input : cases) {
        auto parsed = PropertyList::parse(input);
        ASSERT_FALSE(parsed.ok()) << "accepted: " << input;
        EXPECT_EQ(parsed.error().domain, "NSCocoaErrorDomain") << input;
        EXPECT_EQ(parsed.error().code, 3840) << input;
    }
}

TEST(PropertyList, DeepNestingFailsInsteadOfOverflowing) {
    std::string deep = "<plist>";
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    // The 100000 nested arrays must give an error result rather than exhaust the stack.
    auto parsed = PropertyList::parse(deep);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().code, 3840);
}

TEST(PropertyList, WriteFileReplacesAtomicallyAndKeepsRights) {
    const auto folder = kxptest::TestEnvironment::current().tmp() / "lists";
    std::filesystem::create_directories(folder);
    const auto path = folder / "Info.plist";
    const Value first(Dict{{"version", Value(1)}});
    const Value second(Dict{{"version", Value(2)}, {"when", Value(Date{1.5})}});

    ASSERT_TRUE(PropertyList::writeFile(path, first).ok());
    ::chmod(path.c_str(), 0640);
    // The second write also switches to binary, and readFile below must detect that format itself.
    ASSERT_TRUE(PropertyList::writeFile(path, second, PropertyList::Format::binary).ok());

    auto read = PropertyList::readFile(path);
    ASSERT_TRUE(read.ok()) << read.error().description();
    EXPECT_TRUE(read.value() == second);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Nothing but the list itself is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++entries;
    // A single entry shows that the replacing write left no temporary file behind.
    EXPECT_EQ(entries, 1);
}

TEST(PropertyList, FileErrorsComeFromTheSystem) {
    const auto missing = kxptest::TestEnvironment::current().tmp() / "absent" / "x.plist";
    auto read = PropertyList::readFile(missing);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().domain, "NSCocoaErrorDomain");
    EXPECT_EQ(read.error().code, 4);

    // The parent folder does not exist. writeFile fails with the same code and must not create it.
    auto written = PropertyList::writeFile(missing, Value(Dict{}));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code, 4);
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

TEST(PropertyList, ReadFileReportsAMalformedFile) {
    const auto path = kxptest::TestEnvironment::current().tmp() / "broken.plist";
    // The file ends inside a key, so reading succeeds but parsing fails with 3840.
    std::ofstream(path) << "<plist><dict><key>half";
    auto read = PropertyList::readFile(path);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, 3840);
}
