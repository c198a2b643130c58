/*
 * Reads and writes property lists in their XML and binary forms, converting them to and from the
 * Value tree. Parsing goes through parseBytes: input that starts with "bplist00" is screened for
 * NUL characters in strings, handed to libplist and converted node by node by fromPlist; any other
 * input goes to the strict XmlReader. Serializing builds XML text recursively with writeXmlValue,
 * or flattens the tree with BinaryWriter into objects, an offset table and a trailer. Both writers
 * drop null values. Dates are held as seconds since 1970 and shifted to the 2001 epoch only inside
 * the binary form. writeFile writes to a temporary file, flushes it and renames it over the
 * target.
 */
#include "PropertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "Base64.h"
#include "FileManager.h"
#include "Utf8.h"
#include "UniqueFd.h"

namespace platform {

namespace {

// Property-list dates count from 2001-01-01 00:00:00 UTC.
constexpr double kSecondsFrom1970To2001 = 978307200.0;
// Deepest nesting either reader accepts; the root is read at depth 0, so a value 513 levels down
// is refused.
constexpr int kMaxDepth = 512;
constexpr std::int64_t kMalformedCode = 3840;

// Builds the error that every parse failure returns, with the reason appended to one fixed
// message.
Error malformed(const std::string& why) {
    return Error{kCocoaErrorDomain, kMalformedCode, "The property list is not in the correct format: " + why};
}

// Civil calendar (proleptic Gregorian) from and to days since 1970-01-01.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Shifts to a year that starts in March, so the leap day is the last day of that year. Worked
    // case 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080
    // - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil. Worked case z = 0: z becomes 719468, era 4, doe 135080, yoe 369, doy
// 306, mp 10, so d = 1, m = 1 and y = 369 + 1600 + 1 = 1970.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}


// Whitespace may break the text into lines, as writers that wrap it do.
bool base64Decode(std::string_view text, Data& out) {
    // acc gathers 6 bits per character and a byte is emitted as soon as 8 are pending. Three
    // characters give 18 bits, so two bytes, and the last 2 bits are never emitted.
    std::uint32_t acc = 0;
    int bits = 0;
    int padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        // Padding may only come at the end; a letter after any '=' fails the whole decode.
        if (padding > 0) return false;  // data after padding
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+' || c == '-') v = 62;
        else if (c == '/' || c == '_') v = 63;
        else return false;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // Up to two '=' are allowed, and their count is not checked against the length.
    return padding <= 2;
}


// Invalid sequences become U+FFFD rather than failing the whole write.
std::u16string utf8ToUtf16(std::string_view s) {
    // Produces UTF-16 code units, as the binary writer needs for non-ASCII strings.
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (auto character = utf8::decode(s, i)) {
            cp = character->codePoint;
            len = character->length;
        }
        // Code points above the BMP become a surrogate pair. For U+1F600: 0x1F600 - 0x10000 =
        // 0xF600, high unit 0xD800 + 0x3D = 0xD83D, low unit 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

// Escapes only &, < and >, which is enough because the text only ever goes into element content,
// never into attribute values.
void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
}

// Uses the spellings that parseReal reads back. to_chars without a precision gives the shortest
// text that reads back to the same double.
std::string formatReal(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "+infinity" : "-infinity";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// ISO 8601 in UTC; the fraction is the shortest that reads back to the same double, so a
// date written and read again is the same moment.
std::string formatDate(double secondsSince1970) {
    // The XML form has four-digit years: a date outside 0000-9999 (a binary list can hold any)
    // is written at the nearer end, so that what is written always reads back.
    static const double kFirst = static_cast<double>(daysFromCivil(0, 1, 1)) * 86400;
    static const double kLast = static_cast<double>(daysFromCivil(10000, 1, 1)) * 86400 - 1;
    // Non-finite dates are written as the 1970 epoch, because the date format has no spelling for
    // them.
    if (!std::isfinite(secondsSince1970)) secondsSince1970 = 0;
    secondsSince1970 = std::clamp(secondsSince1970, kFirst, kLast);
    // floor, not truncation, keeps the fraction in [0, 1). For -1.25: whole -2, fraction 0.75,
    // days 0, rest -2, which is corrected to rest 86398 and days -1, giving
    // 1969-12-31T23:59:58.75Z.
    const double whole = std::floor(secondsSince1970);
    const double fraction = secondsSince1970 - whole;
    const auto seconds = static_cast<std::int64_t>(whole);
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    char buf[96];
    int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(year), month,
                          day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                          static_cast<int>(rest % 60));
    std::string out(buf, static_cast<std::size_t>(n));
    // A whole second gets no fraction. 0.5 seconds gives "0.5", and its leading "0" is dropped so
    // ".5" follows the seconds.
    if (fraction > 0) {
        char frac[64];
        const auto r = std::to_chars(frac, frac + sizeof frac, fraction, std::chars_format::fixed);
        std::string digits(frac, r.ptr);  // "0.xxx"
        out += digits.substr(1);
    }
    out += 'Z';
    return out;
}

// One tab per nesting level.
void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth), '\t'); }

// Declared ahead because writeXmlDict and writeXmlValue call each other.
void writeXmlValue(std::string& out, const Value& value, int depth);

// The caller has already indented the opening tag; each member is written as a key line and a
// value line one level deeper, and the closing tag goes back to the caller's level. A dictionary
// whose members are all null is written as the empty tag.
void writeXmlDict(std::string& out, const Dict& dict, int depth) {
    bool any = false;
    for (const auto& [key, member] : dict) any = any || !member.isNull();
    if (!any) {
        out += "<dict/>\n";
        return;
    }
    out += "<dict>\n";
    for (const auto& [key, member] : dict) {
        if (member.isNull()) continue;
        indent(out, depth + 1);
        out += "<key>";
        appendEscaped(out, key);
        out += "</key>\n";
        indent(out, depth + 1);
        writeXmlValue(out, member, depth + 1);
    }
    indent(out, depth);
    out += "</dict>\n";
}

// Writes one element ending in a newline, without leading indentation, which the caller supplies.
// The Value is visited as its underlying variant, so each alternative has a branch.
void writeXmlValue(std::string& out, const Value& value, int depth) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out += "<dict/>\n";  // only reached for a null root
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "<true/>\n" : "<false/>\n";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out += "<integer>" + std::to_string(v) + "</integer>\n";
            } else if constexpr (std::is_same_v<T, double>) {
                out += "<real>" + formatReal(v) + "</real>\n";
            } else if constexpr (std::is_same_v<T, std::string>) {
                out += "<string>";
                appendEscaped(out, v);
                out += "</string>\n";
            } else if constexpr (std::is_same_v<T, Date>) {
                out += "<date>" + formatDate(v.secondsSince1970) + "</date>\n";
            } else if constexpr (std::is_same_v<T, Data>) {
                out += "<data>" + base64Encode(v) + "</data>\n";
            } else if constexpr (std::is_same_v<T, Array>) {
                // Arrays drop null items the same way dictionaries drop null members, so an array
                // holding only nulls becomes <array/>.
                bool any = false;
                for (const auto& item : v) any = any || !item.isNull();
                if (!any) {
                    out += "<array/>\n";
                    return;
                }
                out += "<array>\n";
                for (const auto& item : v) {
                    if (item.isNull()) continue;
                    indent(out, depth + 1);
                    writeXmlValue(out, item, depth + 1);
                }
                indent(out, depth);
                out += "</array>\n";
            } else if constexpr (std::is_same_v<T, Dict>) {
                writeXmlDict(out, v, depth);
            }
        },
        static_cast<const Value::variant&>(value));
}


// A strict reader for the XML form: anything but a complete, well-formed property list fails,
// so a half-written file is never taken for a shorter one.
class XmlReader {
public:
    // Keeps only a view, so the text must outlive the reader.
    explicit XmlReader(std::string_view text) : s_(text) {}

    Result<Value> read() {
        // Skips a UTF-8 byte order mark before anything else.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        if (!skipMisc()) return fail("bad prolog");
        std::string name;
        bool empty = false;
        if (!openTag(name, empty)) return fail("no root element");
        Value result;
        // The <plist> wrapper is optional: a bare value element as the root is read too. Inside
        // the wrapper exactly one value must appear.
        if (name == "plist") {
            if (empty) return fail("empty plist element");
            skipSpaceAndComments();
            std::string inner;
            bool innerEmpty = false;
            if (!openTag(inner, innerEmpty)) return fail("plist holds no value");
            // error_ holds the first reason recorded deep in the recursion, and fail adds the
            // offset where reading stopped.
            if (!readValue(inner, innerEmpty, result, 0)) return fail(error_);
            skipSpaceAndComments();
            if (!closeTag("plist")) return fail("plist holds more than one value or is not closed");
        } else if (!readValue(name, empty, result, 0)) {
            return fail(error_);
        }
        // Only comments, spaces, declarations and DOCTYPE may follow the root, so a second root or
        // stray text fails.
        if (!skipMisc() || pos_ != s_.size()) return fail("content after the property list");
        return result;
    }

private:
    // The offset is where pos_ stands when the failure is reported, not necessarily where the bad
    // markup began.
    Error fail(const std::string& why) const {
        return malformed(why + " near offset " + std::to_string(pos_));
    }

    // Records only the first reason, so an outer caller that also reports does not hide the inner
    // cause. It always returns false, so callers can write "return setError(...)".
    bool setError(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }

    bool atEnd() const { return pos_ >= s_.size(); }
    bool startsWith(std::string_view p) const { return s_.substr(pos_, p.size()) == p; }

    void skipSpace() {
        while (!atEnd() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
    }

    // The search starts after "<!--", so the opening dashes cannot close the comment: "<!-->"
    // alone is not a complete comment.
    bool skipComment() {
        const auto end = s_.find("-->", pos_ + 4);
        if (end == std::string_view::npos) return false;
        pos_ = end + 3;
        return true;
    }

    bool skipSpaceAndComments() {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                if (!skipComment()) return false;
            } else {
                return true;
            }
        }
    }

    // Declarations, processing instructions, DOCTYPE, comments and spaces outside the root.
    bool skipMisc() {
        for (;;) {
            skipSpace();
            if (startsWith("<?")) {
                const auto end = s_.find("?>", pos_ + 2);
                if (end == std::string_view::npos) return false;
                pos_ = end + 2;
            } else if (startsWith("<!--")) {
                if (!skipComment()) return false;
            } else if (startsWith("<!DOCTYPE")) {
                int bracket = 0;
                // Starts one past '<'. Brackets are counted so that a '>' inside an internal
                // subset does not end the DOCTYPE.
                for (++pos_; !atEnd(); ++pos_) {
                    const char c = s_[pos_];
                    if (c == '[') ++bracket;
                    else if (c == ']') --bracket;
                    else if (c == '>' && bracket <= 0) break;
                }
                if (atEnd()) return false;
                ++pos_;
            } else {
                return true;
            }
        }
    }

    // Characters allowed in element and attribute names; bytes above 0x7F are not name characters
    // here.
    static bool isNameChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    // "<name attr='v'>" or "<name/>"; attributes are checked for shape and ignored.
    bool openTag(std::string& name, bool& empty) {
        if (atEnd() || s_[pos_] != '<') return false;
        std::size_t p = pos_ + 1;
        const std::size_t start = p;
        while (p < s_.size() && isNameChar(s_[p])) ++p;
        if (p == start) return false;
        name.assign(s_.substr(start, p - start));
        for (;;) {
            while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\t' || s_[p] == '\n' || s_[p] == '\r')) ++p;
            if (p >= s_.size()) return false;
            if (s_[p] == '>') {
                empty = false;
                pos_ = p + 1;
                return true;
            }
            if (s_.substr(p, 2) == "/>") {
                empty = true;
                pos_ = p + 2;
                return true;
            }
            const std::size_t attr = p;
            while (p < s_.size() && isNameChar(s_[p])) ++p;
            // Each attribute must be a name, '=' and a value quoted with ' or ". The value runs to
            // the next matching quote.
            if (p == attr || p >= s_.size() || s_[p] != '=') return false;
            ++p;
            if (p >= s_.size() || (s_[p] != '"' && s_[p] != '\'')) return false;
            const auto close = s_.find(s_[p], p + 1);
            if (close == std::string_view::npos) return false;
            p = close + 1;
        }
    }

    // Moves pos_ only on a match, so callers can try it and fall back to other markup. Spaces are
    // allowed before '>', and "</dictx>" does not match "dict".
    bool closeTag(std::string_view name) {
        if (!startsWith("</")) return false;
        std::size_t p = pos_ + 2;
        if (s_.substr(p, name.size()) != name) return false;
        p += name.size();
        while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\t' || s_[p] == '\n' || s_[p] == '\r')) ++p;
        if (p >= s_.size() || s_[p] != '>') return false;
        pos_ = p + 1;
        return true;
    }

    // Character data up to the closing tag, with entities and CDATA sections resolved.
    bool readText(std::string_view name, std::string& out) {
        for (;;) {
            if (atEnd()) return setError("<" + std::string(name) + "> is not closed");
            const char c = s_[pos_];
            if (c == '<') {
                if (startsWith("<![CDATA[")) {
                    const auto end = s_.find("]]>", pos_ + 9);
                    if (end == std::string_view::npos) return setError("unterminated CDATA");
                    out.append(s_.substr(pos_ + 9, end - pos_ - 9));
                    pos_ = end + 3;
                } else if (startsWith("<!--")) {
                    if (!skipComment()) return setError("unterminated comment");
                } else if (closeTag(name)) {
                    return true;
                } else {
                    return setError("unexpected markup inside <" + std::string(name) + ">");
                }
            } else if (c == '&') {
                const auto semi = s_.find(';', pos_);
                // An entity may span at most 12 characters from '&' to ';', which bounds the
                // search. "&#x1F600;" spans 8.
                if (semi == std::string_view::npos || semi - pos_ > 12) return setError("bad entity");
                const auto entity = s_.substr(pos_ + 1, semi - pos_ - 1);
                if (entity == "lt") out += '<';
                else if (entity == "gt") out += '>';
                else if (entity == "amp") out += '&';
                else if (entity == "quot") out += '"';
                else if (entity == "apos") out += '\'';
                else if (entity.size() > 1 && entity[0] == '#') {
                    // Numeric references take decimal or x-prefixed hex digits. Zero, surrogates
                    // and values above U+10FFFF are refused, and the rest are stored as UTF-8.
                    const bool hex = entity[1] == 'x' || entity[1] == 'X';
                    const auto digits = entity.substr(hex ? 2 : 1);
                    std::uint32_t cp = 0;
                    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
                    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || cp == 0 ||
                        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                        return setError("bad character reference");
                    out += utf8::encode(cp);
                } else {
                    return setError("unknown entity");
                }
                pos_ = semi + 1;
            } else if (c == '\0') {
                // Not allowed in XML, and a key holding one cannot be stored in a binary list.
                return setError("NUL character inside <" + std::string(name) + ">");
            } else {
                out += c;
                ++pos_;
            }
        }
    }

    // An empty element such as <string/> yields empty text, which is a valid string or data value
    // but fails as integer, real or date.
    bool readScalarText(const std::string& name, bool empty, std::string& text) {
        if (empty) return true;
        return readText(name, text);
    }

    // Leading and trailing whitespace is allowed around numbers and dates.
    static std::string_view trim(std::string_view t) {
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
        return t;
    }

    // An optional sign, then decimal or "0x" hex. "-0x10" gives -16. "18446744073709551615" gives
    // -1 through the wrap to int64. "0x" alone is read as decimal "0" followed by 'x' and fails.
    static bool parseInteger(std::string_view t, std::int64_t& out) {
        t = trim(t);
        bool negative = false;
        if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
            negative = t[0] == '-';
            t.remove_prefix(1);
        }
        int base = 10;
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
            base = 16;
            t.remove_prefix(2);
        }
        if (t.empty()) return false;
        std::uint64_t magnitude = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
        if (negative) {
            // 2^63 is the largest negative magnitude; ~m + 1 is its two's-complement negation, so
            // "-9223372036854775808" gives INT64_MIN.
            if (magnitude > std::uint64_t{1} << 63) return false;
            out = static_cast<std::int64_t>(~magnitude + 1);
        } else {
            // Values above INT64_MAX are unsigned writers' form of negative numbers.
            out = static_cast<std::int64_t>(magnitude);
        }
        return true;
    }

    // NaN and infinity names are matched without regard to case, covering the spellings formatReal
    // writes. A leading '+' is removed because from_chars does not accept it.
    static bool parseReal(std::string_view t, double& out) {
        t = trim(t);
        std::string lower;
        for (char c : t) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "nan") {
            out = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity") {
            out = std::numeric_limits<double>::infinity();
            return true;
        }
        if (lower == "-inf" || lower == "-infinity") {
            out = -std::numeric_limits<double>::infinity();
            return true;
        }
        if (!t.empty() && t[0] == '+') t.remove_prefix(1);
        if (t.empty()) return false;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
        return r.ec == std::errc() && r.ptr == t.data() + t.size();
    }

    // Reads exactly count decimal digits starting at at. It fails rather than reading past the
    // end, so the checks before the length test cannot overrun.
    static bool digitsAt(std::string_view t, std::size_t at, std::size_t count, int& out) {
        if (at + count > t.size()) return false;
        out = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (t[i] < '0' || t[i] > '9') return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    }

    // yyyy-MM-ddTHH:mm:ss[.fraction]Z
    static bool parseDate(std::string_view t, double& out) {
        t = trim(t);
        int year, month, day, hour, minute, second;
        if (!digitsAt(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digitsAt(t, 5, 2, month) || t[7] != '-' ||
            !digitsAt(t, 8, 2, day) || t[10] != 'T' || !digitsAt(t, 11, 2, hour) || t[13] != ':' ||
            !digitsAt(t, 14, 2, minute) || t[16] != ':' || !digitsAt(t, 17, 2, second) || t.back() != 'Z')
            return false;
        static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (month < 1 || month > 12 || day < 1 || day > kDaysInMonth[month - 1] || hour > 23 || minute > 59 ||
            second > 60)
            return false;
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        if (month == 2 && day == 29 && !leap) return false;
        double fraction = 0;
        // For "2001-01-01T00:00:00.25Z" rest is ".25", parsed as "0.25" and added to the whole
        // seconds.
        const auto rest = t.substr(19, t.size() - 20);
        if (!rest.empty()) {
            if (rest[0] != '.' || rest.size() < 2) return false;
            std::string number = "0" + std::string(rest);
            for (std::size_t i = 2; i < number.size(); ++i)
                if (number[i] < '0' || number[i] > '9') return false;
            const auto r = std::from_chars(number.data(), number.data() + number.size(), fraction);
            if (r.ec != std::errc()) return false;
        }
        const std::int64_t days =
            daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
        const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
        out = static_cast<double>(seconds) + fraction;
        return true;
    }

    // name and empty come from the opening tag that the caller has already consumed. Each element
    // branch reads through its own closing tag.
    bool readValue(const std::string& name, bool empty, Value& out, int depth) {
        if (depth > kMaxDepth) return setError("nested too deeply");
        if (name == "dict") return readDict(empty, out, depth);
        if (name == "array") return readArray(empty, out, depth);
        if (name == "true" || name == "false") {
            // <true/> and <true></true> are both accepted; any content between the tags fails.
            if (!empty && !closeTag(name)) return setError("<" + name + "> must be empty");
            out = Value(name == "true");
            return true;
        }
        std::string text;
        if (name == "string") {
            if (!readScalarText(name, empty, text)) return false;
            out = Value(std::move(text));
            return true;
        }
        if (name == "integer") {
            std::int64_t v = 0;
            if (!readScalarText(name, empty, text)) return false;
            if (!parseInteger(text, v)) return setError("bad integer");
            out = Value(v);
            return true;
        }
        if (name == "real") {
            double v = 0;
            if (!readScalarText(name, empty, text)) return false;
            if (!parseReal(text, v)) return setError("bad real");
            out = Value(v);
            return true;
        }
        if (name == "date") {
            double v = 0;
            if (!readScalarText(name, empty, text)) return false;
            if (!parseDate(text, v)) return setError("bad date");
            out = Value(Date{v});
            return true;
        }
        if (name == "data") {
            Data bytes;
            if (!readScalarText(name, empty, text)) return false;
            if (!base64Decode(text, bytes)) return setError("bad data");
            out = Value(std::move(bytes));
            return true;
        }
        return setError("unknown element <" + name + ">");
    }

    // Reads items until </array>, each one level deeper, and fails on the first bad item. <array/>
    // gives an empty array.
    bool readArray(bool empty, Value& out, int depth) {
        Array items;
        if (!empty) {
            for (;;) {
                if (!skipSpaceAndComments()) return setError("unterminated comment");
                if (closeTag("array")) break;
                std::string name;
                bool itemEmpty = false;
                if (!openTag(name, itemEmpty)) return setError("array is not closed");
                Value item;
                if (!readValue(name, itemEmpty, item, depth + 1)) return false;
                items.push_back(std::move(item));
            }
        }
        out = Value(std::move(items));
        return true;
    }

    // Each member must be a <key> followed by one value element. An empty <key/> gives the empty
    // key, and a repeated key is assigned again, so the later value is kept.
    bool readDict(bool empty, Value& out, int depth) {
        Dict members;
        if (!empty) {
            for (;;) {
                if (!skipSpaceAndComments()) return setError("unterminated comment");
                if (closeTag("dict")) break;
                std::string name;
                bool tagEmpty = false;
                if (!openTag(name, tagEmpty) || name != "key") return setError("dictionary member without <key>");
                std::string key;
                if (!tagEmpty && !readText("key", key)) return false;
                if (!skipSpaceAndComments()) return setError("unterminated comment");
                if (!openTag(name, tagEmpty)) return setError("key without a value");
                Value member;
                if (!readValue(name, tagEmpty, member, depth + 1)) return false;
                members[key] = std::move(member);
            }
        }
        out = Value(std::move(members));
        return true;
    }

    // The whole input; s_ never changes, only pos_ moves through it.
    std::string_view s_;
    std::size_t pos_ = 0;
    // First recorded failure reason, empty until one occurs.
    std::string error_;
};


// The binary form ("bplist00"): objects, an offset table, a 32-byte trailer. Written here
// rather than by libplist 2.2, whose date nodes take whole seconds as int32 (years 1933-2069).
class BinaryWriter {
public:
    // Builds the object list first, so that the count fixes the reference width before any object
    // is written. Object 0 is the root and is named as the top object in the trailer. objects_ is
    // never cleared, so each writer serves one write, as serialize does with a fresh one.
    Data write(const Value& root) {
        // A null root is written as an empty dictionary. The static keeps the pointer stored in
        // objects_ valid.
        static const Value emptyDict{Dict{}};
        add(root.isNull() ? emptyDict : root);
        const std::size_t count = objects_.size();
        // References are indexes into the object list, so the count decides their width: 300
        // objects need 2 bytes.
        refSize_ = count < 0x100 ? 1 : count < 0x10000 ? 2 : 4;
        out_.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
        std::vector<std::uint64_t> offsets;
        offsets.reserve(count);
        for (const auto& object : objects_) {
            offsets.push_back(out_.size());
            writeObject(object);
        }
        const std::uint64_t tableOffset = out_.size();
        // The table starts after the last object, so its offset is the largest one and its width
        // fits every entry.
        const int offsetSize = bytesFor(tableOffset);
        for (auto offset : offsets) appendBigEndian(offset, offsetSize);
        // The 32-byte trailer: six unused bytes, offset width, reference width, object count, top
        // object index and table offset, each of the last three in 8 bytes.
        for (int i = 0; i < 6; ++i) out_.push_back(0);
        out_.push_back(static_cast<std::uint8_t>(offsetSize));
        out_.push_back(static_cast<std::uint8_t>(refSize_));
        appendBigEndian(count, 8);
        appendBigEndian(0, 8);
        appendBigEndian(tableOffset, 8);
        return std::move(out_);
    }

private:
    // Points into the caller's Value tree, which must outlive the write. A key object has key set
    // and value null.
    struct Object {
        const Value* value = nullptr;
        const std::string* key = nullptr;  // a dictionary key (a string object)
        std::vector<std::size_t> refs;     // arrays: items; dictionaries: keys then values
    };

    // Smallest of 1, 2, 4 or 8 bytes that holds v unsigned.
    static int bytesFor(std::uint64_t v) {
        if (v < 0x100) return 1;
        if (v < 0x10000) return 2;
        if (v < 0x100000000ULL) return 4;
        return 8;
    }

    // Numbers objects depth-first, the parent before its children. Every dictionary key gets its
    // own string object right before its value's objects, and equal strings are not shared. Null
    // items and members get no object and no reference.
    std::size_t add(const Value& value) {
        const std::size_t index = objects_.size();
        objects_.push_back(Object{&value, nullptr, {}});
        if (const auto* array = value.get<Array>()) {
            std::vector<std::size_t> refs;
            for (const auto& item : *array)
                if (!item.isNull()) refs.push_back(add(item));
            objects_[index].refs = std::move(refs);
        } else if (const auto* dict = value.get<Dict>()) {
            std::vector<std::size_t> keys, values;
            for (const auto& [key, member] : *dict) {
                if (member.isNull()) continue;
                keys.push_back(objects_.size());
                objects_.push_back(Object{nullptr, &key, {}});
                values.push_back(add(member));
            }
            keys.insert(keys.end(), values.begin(), values.end());
            objects_[index].refs = std::move(keys);
        }
        return index;
    }

    // Writes the low bytes bytes of v, most significant first.
    void appendBigEndian(std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    // The double's bit pattern goes out big-endian after its marker.
    void appendDouble(std::uint8_t marker, double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        out_.push_back(marker);
        appendBigEndian(bits, 8);
    }

    // The marker's low bits hold log2 of the width: 300 gives 0x11 then 0x01 0x2C, and -1 gives
    // 0x13 then eight 0xFF bytes.
    void appendInteger(std::int64_t v) {
        // Negative numbers always take the full eight bytes; smaller widths are unsigned.
        const auto u = static_cast<std::uint64_t>(v);
        const int bytes = v < 0 ? 8 : bytesFor(u);
        const int power = bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3;
        out_.push_back(static_cast<std::uint8_t>(0x10 | power));
        appendBigEndian(u, bytes);
    }

    // Counts below 15 fit in the marker's low nibble. Larger ones set it to 0x0F and follow with
    // an integer object, so 20 ASCII characters start 0x5F 0x10 0x14.
    void appendHeader(std::uint8_t kind, std::size_t count) {
        if (count < 15) {
            out_.push_back(static_cast<std::uint8_t>(kind | count));
        } else {
            out_.push_back(static_cast<std::uint8_t>(kind | 0x0F));
            appendInteger(static_cast<std::int64_t>(count));
        }
    }

    // ASCII strings are stored one byte per character. Anything else is stored as UTF-16, and the
    // count is in code units, so a character above the BMP counts as 2.
    void appendString(const std::string& s) {
        bool ascii = true;
        for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
            appendHeader(0x50, s.size());
            out_.insert(out_.end(), s.begin(), s.end());
            return;
        }
        const auto units = utf8ToUtf16(s);
        appendHeader(0x60, units.size());
        for (char16_t u : units) appendBigEndian(u, 2);
    }

    // Each reference is an object index in refSize_ bytes.
    void appendRefs(const std::vector<std::size_t>& refs) {
        for (auto r : refs) appendBigEndian(r, refSize_);
    }

    // Writes one object at the current end of out_; write records that position as its offset
    // first.
    void writeObject(const Object& object) {
        if (object.key) {
            appendString(*object.key);
            return;
        }
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    out_.push_back(0xD0);  // unreachable: nulls are skipped
                } else if constexpr (std::is_same_v<T, bool>) {
                    out_.push_back(v ? 0x09 : 0x08);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    appendInteger(v);
                } else if constexpr (std::is_same_v<T, double>) {
                    appendDouble(0x23, v);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    appendString(v);
                } else if constexpr (std::is_same_v<T, Date>) {
                    // Binary dates count from 2001, so the 1970-based seconds are shifted back.
                    appendDouble(0x33, v.secondsSince1970 - kSecondsFrom1970To2001);
                } else if constexpr (std::is_same_v<T, Data>) {
                    appendHeader(0x40, v.size());
                    out_.insert(out_.end(), v.begin(), v.end());
                } else if constexpr (std::is_same_v<T, Array>) {
                    appendHeader(0xA0, object.refs.size());
                    appendRefs(object.refs);
                } else if constexpr (std::is_same_v<T, Dict>) {
                    // The dictionary count is the number of pairs, while refs hold every key
                    // reference and then every value reference.
                    appendHeader(0xD0, object.refs.size() / 2);
                    appendRefs(object.refs);
                }
            },
            static_cast<const Value::variant&>(*object.value));
    }

    std::vector<Object> objects_;
    int refSize_ = 1;
    Data out_;
};


// Lets unique_ptr release libplist trees with plist_free.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// libplist 2.2 hands dates out as truncated seconds plus an unsigned microsecond part, which
// loses the sign of dates just before 2001 and everything below a microsecond. Its own binary
// encoding of a lone date node holds the exact double.
double exactDateSince2001(plist_t node) {
    // Serializes a copy of the node as a one-object binary list. When the object at offset 8,
    // right after the header, carries the 0x33 date marker, the next 8 bytes are the big-endian
    // double.
    PlistPtr copy(plist_copy(node));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(copy.get(), &bytes, &length);
    double value = 0;
    bool found = false;
    if (bytes && length >= 8 + 9 && static_cast<std::uint8_t>(bytes[8]) == 0x33) {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<std::uint8_t>(bytes[9 + i]);
        std::memcpy(&value, &bits, sizeof value);
        found = true;
    }
    if (bytes) plist_to_bin_free(bytes);
    // Otherwise the seconds and microseconds from libplist are combined, with the microseconds
    // taking the sign of the seconds.
    if (!found) {
        std::int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        value = sec + (sec < 0 ? -usec : usec) / 1e6;
    }
    return value;
}

// Returns false for a null node, for nesting deeper than kMaxDepth, and for node types with no
// Value form. Containers stop at their first bad member.
bool fromPlist(plist_t node, Value& out, int depth) {
    if (!node || depth > kMaxDepth) return false;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out = Value(b != 0);
        return true;
    }
    // Values above INT64_MAX wrap to negative numbers, matching how parseInteger treats them in
    // XML.
    case PLIST_UINT: {
        std::uint64_t u = 0;
        plist_get_uint_val(node, &u);
        out = Value(static_cast<std::int64_t>(u));
        return true;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        out = Value(d);
        return true;
    }
    // Dictionary key nodes are read as plain strings, and a missing string becomes empty.
    case PLIST_STRING:
    case PLIST_KEY: {
        char* s = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING) plist_get_string_val(node, &s);
        else plist_get_key_val(node, &s);
        out = Value(std::string(s ? s : ""));
        std::free(s);
        return true;
    }
    case PLIST_DATE:
        // libplist dates count from 2001, and Value dates count from 1970.
        out = Value(Date{exactDateSince2001(node) + kSecondsFrom1970To2001});
        return true;
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        Data data(reinterpret_cast<std::uint8_t*>(bytes), reinterpret_cast<std::uint8_t*>(bytes) + length);
        std::free(bytes);
        out = Value(std::move(data));
        return true;
    }
    case PLIST_UID: {
        // Keyed archives: shown the way the XML form spells a UID.
        std::uint64_t u = 0;
        plist_get_uid_val(node, &u);
        out = Value(Dict{{"CF$UID", Value(static_cast<std::int64_t>(u))}});
        return true;
    }
    case PLIST_ARRAY: {
        // The iterator, not indexed access: libplist 2.2 finds the nth item by walking the list.
        Array items;
        // The size is used only to reserve room; the loop ends when the iterator hands out no
        // item.
        items.reserve(plist_array_get_size(node));
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        bool good = true;
        for (;;) {
            plist_t member = nullptr;
            plist_array_next_item(node, it, &member);
            if (!member) break;
            Value item;
            if (!fromPlist(member, item, depth + 1)) {
                good = false;
                break;
            }
            items.push_back(std::move(item));
        }
        // The iterator was allocated by libplist and is released here with free.
        std::free(it);
        out = Value(std::move(items));
        return good;
    }
    case PLIST_DICT: {
        Dict members;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool good = true;
        for (;;) {
            char* key = nullptr;
            plist_t member = nullptr;
            plist_dict_next_item(node, it, &key, &member);
            // A missing member marks the end of the dictionary, and the key returned with it is
            // still freed.
            if (!member) {
                std::free(key);
                break;
            }
            Value v;
            if (!fromPlist(member, v, depth + 1)) good = false;
            // A member without a key is dropped. The failing member is still stored before the
            // loop stops.
            if (key) members[key] = std::move(v);
            std::free(key);
            if (!good) break;
        }
        std::free(it);
        out = Value(std::move(members));
        return good;
    }
    default:
        return false;
    }
}

// Reads bytes bytes as an unsigned big-endian number.
std::uint64_t bigEndianAt(const unsigned char* at, std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | at[i];
    return v;
}

// libplist aborts the process (an assertion) when it hands out a key or string holding a NUL
// character, which a binary list can encode: such lists are refused before it reads them. Only
// the string objects are looked at; any other damage is left to libplist to report.
bool binaryStringHoldsNul(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    constexpr std::size_t kHeader = 8, kTrailer = 32;
    if (size < kHeader + kTrailer) return false;
    const unsigned char* trailer = bytes + size - kTrailer;
    const std::size_t offsetSize = trailer[6];
    const std::uint64_t objects = bigEndianAt(trailer + 8, 8);
    const std::uint64_t table = bigEndianAt(trailer + 24, 8);
    const std::size_t end = size - kTrailer;
    // A bad trailer is not judged here: false hands the input to libplist, which reports the
    // damage itself.
    if (offsetSize < 1 || offsetSize > 8 || table >= end || objects > (end - table) / offsetSize) return false;
    for (std::uint64_t i = 0; i < objects; ++i) {
        const std::uint64_t at = bigEndianAt(bytes + table + i * offsetSize, offsetSize);
        if (at >= end) continue;  // libplist reads objects inside the header too
        const unsigned kind = bytes[at] >> 4;
        if (kind != 0x5 && kind != 0x6) continue;
        // Kind 0x5 is one byte per character and 0x6 two; a low nibble of 0x0F means the count
        // follows as an integer object whose width is 1 << its low two bits.
        std::uint64_t count = bytes[at] & 0x0F;
        std::uint64_t start = at + 1;
        if (count == 0x0F) {
            if (start >= end || (bytes[start] >> 4) != 0x1) continue;
            const std::size_t width = std::size_t(1) << (bytes[start] & 0x03);
            if (start + 1 + width > end) continue;
            count = bigEndianAt(bytes + start + 1, width);
            start += 1 + width;
        }
        const std::uint64_t unit = kind == 0x6 ? 2 : 1;
        if (count > (end - start) / unit) continue;
        for (std::uint64_t k = 0; k < count; ++k) {
            const unsigned char* c = bytes + start + k * unit;
            // A NUL is one zero byte in a byte string, or a zero pair in a UTF-16 string.
            if (c[0] == 0 && (unit == 1 || c[1] == 0)) return true;
        }
    }
    return false;
}

// The length limit exists because plist_from_bin takes a 32-bit length. The NUL screen runs first
// so libplist never sees such a string.
Result<Value> parseBinary(const char* bytes, std::size_t size) {
    if (size > std::numeric_limits<std::uint32_t>::max()) return malformed("binary property list too large");
    if (binaryStringHoldsNul(bytes, size)) return malformed("NUL character inside a string");
    plist_t root = nullptr;
    plist_from_bin(bytes, static_cast<std::uint32_t>(size), &root);
    if (!root) return malformed("damaged binary property list");
    // Owns the libplist tree from here on, so it is freed on every return.
    PlistPtr owner(root);
    Value value;
    if (!fromPlist(root, value, 0)) return malformed("unsupported object in binary property list");
    return value;
}

// Anything that does not start with the binary signature is read as XML.
Result<Value> parseBytes(const char* bytes, std::size_t size) {
    if (size >= 8 && std::memcmp(bytes, "bplist00", 8) == 0) return parseBinary(bytes, size);
    if (size == 0) return malformed("empty input");
    return XmlReader(std::string_view(bytes, size)).read();
}

// Combines the process id, a counter shared by all threads and a per-thread random number, so
// threads and processes writing in one folder seldom pick the same name; writeFile retries when
// they do.
std::string temporarySuffix() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + "." + std::to_string(rng() % 1000000);
}

}  // namespace

// Same parser for bytes and text; the format is detected from the content.
Result<Value> PropertyList::parse(const Data& bytes) {
    return parseBytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Result<Value> PropertyList::parse(const std::string& text) { return parseBytes(text.data(), text.size()); }

// Read errors are passed on unchanged, and parse errors come from the parser.
Result<Value> PropertyList::readFile(const std::filesystem::path& path) {
    auto bytes = FileManager::defaultManager().contentsOfFile(path);
    if (!bytes) return bytes.error();
    return parse(*bytes);
}

// A null value cannot be stored: null dictionary members and array items are left out, and a
// null root is written as an empty dictionary.
Data PropertyList::serialize(const Value& value, Format format) {
    if (format == Format::binary) return BinaryWriter().write(value);
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    writeXmlValue(out, value, 0);
    out += "</plist>\n";
    return Data(out.begin(), out.end());
}

// The temporary file sits in the target's folder, so the final rename stays on one filesystem and
// readers see either the old file or the new one. Each failure after the temporary exists removes
// it, and the target is untouched until the rename succeeds.
Result<void> PropertyList::writeFile(const std::filesystem::path& path, const Value& value, Format format) {
    const Data bytes = serialize(value, format);
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    std::filesystem::path temporary;
    int fd = -1;
    // O_EXCL refuses a name that already exists; only that case tries another name, up to 100
    // times, and any other error ends at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / ("." + path.filename().string() + temporarySuffix());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return Error::fromErrno(errno, temporary.string());
    }
    if (fd < 0) return Error::fromErrno(EEXIST, temporary.string());
    // Keep the rights of the file being replaced.
    struct stat existing {};
    // Without an existing file the mode stays 0666 as limited by the umask.
    if (::stat(path.c_str(), &existing) == 0) ::fchmod(fd, existing.st_mode & 07777);
    // writeAll reports an errno value, zero on success. The data is flushed before the rename, so
    // the new name never points at unwritten content.
    int err = writeAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (err != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return Error::fromErrno(err, path.string());
    }
    if (::close(fd) != 0) {
        err = errno;
        ::unlink(temporary.c_str());
        return Error::fromErrno(err, path.string());
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(temporary.c_str());
        return Error::fromErrno(err, path.string());
    }
    // Make the rename itself durable.
    if (const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.ok()) ::fsync(dir.get());
    return {};
}

}  // namespace platform
