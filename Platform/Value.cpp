/*
 * Converts the dynamic Value loosely, in the manner of user defaults, and to and from JSON. The
 * to… readers try the stored alternatives in a fixed order and fall back to the caller's default.
 * String input goes through small scanners that read only a leading number after white space. JSON
 * goes through nlohmann::json: toJsonValue maps each alternative and fromJsonValue maps back under
 * a depth limit, so dates and data come back as a number and a string rather than as themselves.
 */
#include "Value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <nlohmann/json.hpp>
#include <optional>

#include "Base64.h"

namespace platform {

namespace {

using Json = nlohmann::json;

// Deeper input is refused rather than risking the stack while converting it.
constexpr int kMaxJsonDepth = 512;

std::size_t skipSpace(const std::string& s, std::size_t i = 0) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal integer after white space, saturating like longLongValue; nothing without digits.
std::optional<std::int64_t> leadingInteger(const std::string& s) {
    std::size_t i = skipSpace(s);
    bool negative = false;
    // The sign is consumed before the digit check, so "-" or "+x" give nothing rather than zero.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size() || !isDigit(s[i])) return std::nullopt;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // The negative limit is one larger because INT64_MIN has no positive counterpart in int64_t.
    std::uint64_t limit = negative ? std::uint64_t(kMax) + 1 : std::uint64_t(kMax);
    std::uint64_t n = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        unsigned d = unsigned(s[i] - '0');
        // Stops before n * 10 + d would pass the limit. For "99999999999999999999" the result
        // saturates to INT64_MAX, and the remaining digits are ignored.
        if (n > (limit - d) / 10) {
            n = limit;
            break;
        }
        n = n * 10 + d;
    }
    if (!negative) return std::int64_t(n);
    // Negating 2^63 as int64_t would overflow, so that one magnitude maps straight to INT64_MIN.
    return n == std::uint64_t(kMax) + 1 ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(n);
}

// The leading decimal number ([sign] digits [. digits] [e [sign] digits]) after white space.
std::optional<double> leadingDouble(const std::string& s) {
    std::size_t start = skipSpace(s);
    std::size_t i = start;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    // A lone sign or "." has no digits and yields nothing, so the caller's fallback applies; ".5"
    // and "5." are accepted.
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        // An exponent is taken only when it has at least one digit, so "1e" and "2e+" parse as 1
        // and 2, with the letter left unread.
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            i = j;
        }
    }
    // strtod with the C locale: the decimal point is always '.', overflow gives infinity.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    // Only the scanned prefix reaches strtod_l, so text such as "inf" or hex forms, which the
    // scanner never accepts, cannot be read there either.
    std::string number = s.substr(start, i - start);
    return strtod_l(number.c_str(), nullptr, cLocale);
}

std::int64_t clampToInt(double d) {
    // NaN maps to 0. Finite values in range truncate toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (std::isnan(d)) return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(d);
}

std::string formatDouble(double d) {
    char buffer[64];
    // to_chars without a format gives the shortest text that reads back as the same double, so 0.1
    // prints as "0.1".
    auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, r.ptr);
}

Json toJsonValue(const Value& v) {
    return std::visit(
        [](const auto& x) -> Json {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, Date>) {
                // Dates go out as plain seconds and Data as Base64 text; fromJsonValue reads them
                // back as a number and a string, not as Date or Data.
                return x.secondsSince1970;
            } else if constexpr (std::is_same_v<T, Data>) {
                return base64Encode(x);
            } else if constexpr (std::is_same_v<T, Array>) {
                Json a = Json::array();
                for (const auto& item : x) a.push_back(toJsonValue(item));
                return a;
            } else if constexpr (std::is_same_v<T, Dict>) {
                Json o = Json::object();
                for (const auto& [key, item] : x) o[key] = toJsonValue(item);
                return o;
            } else {
                return x;
            }
        },
        static_cast<const Value::variant&>(v));
}

bool fromJsonValue(const Json& j, Value& out, int depth) {
    // Nesting deeper than kMaxJsonDepth levels below the root makes the whole conversion fail.
    if (depth > kMaxJsonDepth) return false;
    switch (j.type()) {
    case Json::value_t::null:
    // discarded is mapped to null here; fromJson rejects a discarded parse result before reaching
    // this function.
    case Json::value_t::discarded:
        out = Value();
        return true;
    case Json::value_t::boolean:
        out = j.get<bool>();
        return true;
    case Json::value_t::number_integer:
        out = j.get<std::int64_t>();
        return true;
    case Json::value_t::number_unsigned: {
        auto u = j.get<std::uint64_t>();
        // Unsigned values that fit in int64_t stay integers. Larger ones, such as
        // 18446744073709551615, become a double and lose their exact low digits.
        if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            out = std::int64_t(u);
        else
            out = double(u);
        return true;
    }
    case Json::value_t::number_float:
        out = j.get<double>();
        return true;
    case Json::value_t::string:
        out = j.get<std::string>();
        return true;
    case Json::value_t::binary:
        out = Data(j.get_binary().begin(), j.get_binary().end());
        return true;
    case Json::value_t::array: {
        Array a;
        a.reserve(j.size());
        for (const auto& item : j) {
            Value v;
            if (!fromJsonValue(item, v, depth + 1)) return false;
            a.push_back(std::move(v));
        }
        out = std::move(a);
        return true;
    }
    case Json::value_t::object: {
        Dict d;
        for (const auto& [key, item] : j.items()) {
            Value v;
            if (!fromJsonValue(item, v, depth + 1)) return false;
            d.emplace(key, std::move(v));
        }
        out = std::move(d);
        return true;
    }
    }
    return false;
}

}  // namespace

bool Value::toBool(bool fallback) const {
    if (auto b = get<bool>()) return *b;
    if (auto i = get<std::int64_t>()) return *i != 0;
    if (auto d = get<double>()) return *d != 0;
    // Only the first character after the sign and the zeros counts. So "-007" and "yes" read as
    // true, while "0.5", "  000" and "no" read as false.
    if (auto s = get<std::string>()) {
        // White space, a sign and zeros are skipped; then Y, T or a non-zero digit means yes.
        std::size_t i = skipSpace(*s);
        if (i < s->size() && ((*s)[i] == '+' || (*s)[i] == '-')) ++i;
        while (i < s->size() && (*s)[i] == '0') ++i;
        if (i >= s->size()) return false;
        char c = (*s)[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return fallback;
}

std::int64_t Value::toInt(std::int64_t fallback) const {
    if (auto i = get<std::int64_t>()) return *i;
    if (auto d = get<double>()) return clampToInt(*d);
    if (auto b = get<bool>()) return *b ? 1 : 0;
    // A string without a leading integer gives the fallback; "12abc" gives 12 and "3.9" gives 3.
    if (auto s = get<std::string>()) return leadingInteger(*s).value_or(fallback);
    return fallback;
}

double Value::toDouble(double fallback) const {
    if (auto d = get<double>()) return *d;
    if (auto i = get<std::int64_t>()) return double(*i);
    if (auto b = get<bool>()) return *b ? 1 : 0;
    if (auto s = get<std::string>()) return leadingDouble(*s).value_or(fallback);
    return fallback;
}

std::string Value::toString(const std::string& fallback) const {
    if (auto s = get<std::string>()) return *s;
    if (auto i = get<std::int64_t>()) return std::to_string(*i);
    if (auto d = get<double>()) return formatDouble(*d);
    if (auto b = get<bool>()) return *b ? "1" : "0";
    // Dates, data, arrays, dictionaries and null have no text form here and give the fallback.
    return fallback;
}

const Value& Value::operator[](const std::string& key) const {
    // A single static null lets a reference be returned for missing keys and for non-dictionaries
    // alike.
    static const Value null;
    auto dict = get<Dict>();
    if (!dict) return null;
    auto it = dict->find(key);
    return it == dict->end() ? null : it->second;
}

bool Value::operator==(const Value& other) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
}

std::string Value::toJson(int indent) const {
    // error_handler_t::replace writes invalid UTF-8 in strings as U+FFFD instead of throwing.
    return toJsonValue(*this).dump(indent, ' ', false, Json::error_handler_t::replace);
}

Value Value::fromJson(const std::string& text, bool* ok) {
    // Parsing with exceptions off yields a discarded value for malformed text. In that case, or
    // when conversion fails, the result is null and *ok is false.
    Json j = Json::parse(text, nullptr, false);
    Value v;
    bool good = !j.is_discarded() && fromJsonValue(j, v, 0);
    if (ok) *ok = good;
    return good ? v : Value();
}

}  // namespace platform
