#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Value.h"

// The service sends every scalar as JSON text; these are the conversions the models share.
class PLConfigText {
public:
    PLConfigText() = delete;

    // An optional sign and at least one decimal digit, the whole text, within 64 bits.
    static std::optional<std::int64_t> integer(const std::string& text);
    // strtof in the C locale; the whole text must be consumed and may not start with white space.
    static std::optional<float> number(const std::string& text);
    // True for an integer text other than 0.
    static bool flag(const std::string& text);
    // Splits at every "||", keeping empty pieces.
    static std::vector<std::string> split(const std::string& text);

    // The text under `key`, or nothing when it is absent or not a JSON string.
    static const std::string* text(const platform::Dict& json, const std::string& key);
    // The object under `key`, or nothing.
    static const platform::Dict* object(const platform::Dict& json, const std::string& key);
};
