#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// A moment as seconds since 1970-01-01 00:00:00 UTC (what property lists and defaults store).
struct Date {
    double secondsSince1970 = 0;
    auto operator<=>(const Date&) const = default;
};

using Data = std::vector<std::uint8_t>;

struct Value;
using Array = std::vector<Value>;
using Dict = std::map<std::string, Value>;

// The one dynamic value of the layer: property lists, user defaults, notification user info, settings.
struct Value : std::variant<std::monostate, bool, std::int64_t, double, std::string, Date, Data, Array, Dict> {
    using variant::variant;
    Value() = default;
    Value(int v) : variant(std::int64_t{v}) {}
    Value(unsigned v) : variant(std::int64_t{v}) {}
    Value(long long v) : variant(std::int64_t{v}) {}
    Value(const char* v) : variant(std::string(v)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
    template <class T> bool is() const { return std::holds_alternative<T>(*this); }
    template <class T> const T* get() const { return std::get_if<T>(this); }
    template <class T> T* get() { return std::get_if<T>(this); }

    // Lenient readers in the manner of user defaults: numbers convert, anything else gives the fallback.
    bool toBool(bool fallback = false) const;
    std::int64_t toInt(std::int64_t fallback = 0) const;
    double toDouble(double fallback = 0) const;
    std::string toString(const std::string& fallback = {}) const;

    // Dictionary member lookup; null when this is not a dictionary or the key is missing.
    const Value& operator[](const std::string& key) const;

    bool operator==(const Value& other) const;

    // JSON: dates become seconds (numbers), data becomes Base64 text; JSON null is the null value.
    std::string toJson(int indent = -1) const;
    static Value fromJson(const std::string& text, bool* ok = nullptr);
};

}  // namespace platform
