/*
 * Reads build settings from a JSON text embedded in the binary and lets the environment override
 * them key by key. The embedded text is parsed once, on first use, into a Dict of Values. A text
 * that is not a JSON object leaves every key at its caller's fallback. Each accessor first looks
 * for KXP_SETTING_<key> and then converts the embedded value to the type asked for, using the
 * fallback when there is no value or it cannot be converted.
 */
#include "Platform/Settings.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "Platform/Diagnostics.h"

namespace platform::detail {
extern const char* const kEmbeddedSettingsJson;
}

namespace platform {

namespace {

// Maps each JSON type onto Value; null, and any type not listed, becomes an empty Value.
Value fromJson(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::boolean:
        return Value(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return Value(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        auto u = json.get<std::uint64_t>();
        // An unsigned number above the int64 maximum, such as 2^63, would wrap negative as an
        // int64, so it is kept as a double instead.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return Value(json.get<double>());
        return Value(static_cast<std::int64_t>(u));
    }
    case nlohmann::json::value_t::number_float:
        return Value(json.get<double>());
    case nlohmann::json::value_t::string:
        return Value(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        Array array;
        for (const auto& item : json) array.push_back(fromJson(item));
        return Value(std::move(array));
    }
    case nlohmann::json::value_t::object: {
        Dict dict;
        for (const auto& [key, item] : json.items()) dict.emplace(key, fromJson(item));
        return Value(std::move(dict));
    }
    default:
        return Value();
    }
}

Dict parseEmbedded() {
    // With false as the third argument, malformed text yields a discarded value instead of an
    // exception.
    auto json = nlohmann::json::parse(detail::kEmbeddedSettingsJson, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        diagnose(DiagnosticLevel::error, "the embedded settings are not a JSON object; every setting takes its default");
        return {};
    }
    Value value = fromJson(json);
    // The top level was checked to be an object, so fromJson built a Dict and the dereference
    // finds one.
    return std::move(*value.get<Dict>());
}

std::optional<std::string> overrideFor(const std::string& key) {
    // The key is used as it stands: key "timeout" reads KXP_SETTING_timeout, with no change of
    // case.
    const char* text = std::getenv(("KXP_SETTING_" + key).c_str());
    if (!text) return std::nullopt;
    return std::string(text);
}

const Value* embeddedValue(const std::string& key) {
    const auto& dict = Settings::embedded();
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : &it->second;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Surrounding blanks are accepted, but any other leftover character rejects the text: " 42\n"
// gives 42 and "42ms" gives nothing. A value out of range sets ERANGE and is rejected as well.
std::optional<std::int64_t> parseInteger(const std::string& raw) {
    std::string text = trimmed(raw);
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<double> parseNumber(const std::string& raw) {
    std::string text = trimmed(raw);
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// The text itself is left out: settings may carry secrets.
void reportUnparsable(const std::string& key, const char* kind) {
    diagnose(DiagnosticLevel::warning, "KXP_SETTING_" + key + " is not " + kind + "; the built-in value is used");
}

std::int64_t embeddedInteger(const std::string& key, std::int64_t fallback) {
    const Value* value = embeddedValue(key);
    if (!value) return fallback;
    if (auto i = value->get<std::int64_t>()) return *i;
    // An embedded double is truncated toward zero: 2.9 gives 2, -2.9 gives -2.
    if (auto d = value->get<double>()) return static_cast<std::int64_t>(*d);
    // A string is parsed like an override; unlike an override, an unparsable one falls back
    // without a warning.
    if (auto s = value->get<std::string>()) return parseInteger(*s).value_or(fallback);
    return fallback;
}

double embeddedNumber(const std::string& key, double fallback) {
    const Value* value = embeddedValue(key);
    if (!value) return fallback;
    if (auto d = value->get<double>()) return *d;
    if (auto i = value->get<std::int64_t>()) return static_cast<double>(*i);
    if (auto s = value->get<std::string>()) return parseNumber(*s).value_or(fallback);
    return fallback;
}

}  // namespace

const Dict& Settings::embedded() {
    // A function-local static is initialised once, even under concurrent first calls, and every
    // later call reuses it.
    static const Dict settings = parseEmbedded();
    return settings;
}

std::string Settings::string(const std::string& key, const std::string& fallback) {
    // An override is returned untrimmed and as it is, even when it is empty.
    if (auto text = overrideFor(key)) return *text;
    const Value* value = embeddedValue(key);
    if (!value) return fallback;
    if (auto s = value->get<std::string>()) return *s;
    if (auto i = value->get<std::int64_t>()) return std::to_string(*i);
    if (auto d = value->get<double>()) return nlohmann::json(*d).dump();
    if (auto b = value->get<bool>()) return *b ? "true" : "false";
    return fallback;
}

std::int64_t Settings::integer(const std::string& key, std::int64_t fallback) {
    if (auto text = overrideFor(key)) {
        // An unparsable override is reported and then ignored: the embedded value is used next,
        // and the fallback only after that.
        if (auto parsed = parseInteger(*text)) return *parsed;
        reportUnparsable(key, "an integer");
    }
    return embeddedInteger(key, fallback);
}

double Settings::number(const std::string& key, double fallback) {
    if (auto text = overrideFor(key)) {
        if (auto parsed = parseNumber(*text)) return *parsed;
        reportUnparsable(key, "a number");
    }
    return embeddedNumber(key, fallback);
}

// True for an override set to an empty string, and for an embedded value of any type, null
// included, even when no accessor could convert it.
bool Settings::has(const std::string& key) { return overrideFor(key) || embeddedValue(key); }

}  // namespace platform
