/*
 * Turns raw numbers into popup types and fills one popup rule from the service's JSON, where every
 * scalar arrives as text and is converted through PLConfigText.
 */
#include "KXPelorin/CoreServices/CloudConfig/PLBasePopConfig.h"

#include "KXPelorin/CoreServices/CloudConfig/PLConfigText.h"

std::optional<PLBasePopConfig::PopType> PLBasePopConfig::popTypeFromRaw(std::int64_t raw) {
    // Example: 2 gives largeFileCheck, while 4 or -1 give nothing, which readFromJson then turns
    // into none.
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<PopType>(raw);
}

bool PLBasePopConfig::readFromJson(const platform::Dict& json) {
    // Each helper changes its field only when the key holds text that parses, so a missing or
    // malformed value keeps the default or the value from an earlier read.
    auto readInteger = [&](const char* key, std::int64_t& field) {
        if (auto text = PLConfigText::text(json, key))
            if (auto value = PLConfigText::integer(*text)) field = *value;
    };
    auto readNumber = [&](const char* key, float& field) {
        if (auto text = PLConfigText::text(json, key))
            if (auto value = PLConfigText::number(*text)) field = *value;
    };

    if (auto text = PLConfigText::text(json, "enable")) enable_ = PLConfigText::flag(*text);
    // Unlike the other keys, a "type" text that is not 0 to 3 resets the type to none, e.g. "7" or
    // "x"; a type sent as a JSON number is not text and leaves the type unchanged.
    if (auto text = PLConfigText::text(json, "type")) {
        auto raw = PLConfigText::integer(*text);
        auto type = raw ? popTypeFromRaw(*raw) : std::nullopt;
        type_ = type.value_or(PopType::none);
    }
    if (auto text = PLConfigText::text(json, "title")) title_ = *text;
    if (auto text = PLConfigText::text(json, "desc")) desc_ = *text;
    readInteger("overtime", overtime_);
    readInteger("popinterval", popInterval_);
    if (auto text = PLConfigText::text(json, "left_button_des")) leftBtnDesc_ = *text;
    readInteger("left_button_type", leftBtnType_);
    readNumber("percent", percent_);
    readNumber("memory", memrate_);
    readInteger("day", day_);
    return type_ != PopType::none;
}
