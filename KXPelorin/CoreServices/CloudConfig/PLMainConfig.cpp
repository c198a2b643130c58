/*
 * Fills the main configuration from two parts of one service object: "attributes" sets the enable
 * flag, and "value" holds a second JSON document as text, with the popup gap, the popup rules and
 * the feedback rule.
 */
#include "KXPelorin/CoreServices/CloudConfig/PLMainConfig.h"

#include "KXPelorin/CoreServices/CloudConfig/PLConfigText.h"

bool PLMainConfig::readFromJson(const platform::Dict& json) {
    bool result = false;
    if (auto attributes = PLConfigText::object(json, "attributes")) {
        readFromAttributes(*attributes);
        result = true;
    }
    if (auto text = PLConfigText::text(json, "value")) {
        // A text that is not a JSON object is skipped without a word.
        bool ok = false;
        platform::Value value = platform::Value::fromJson(*text, &ok);
        if (auto object = value.get<platform::Dict>(); ok && object) {
            readFromValue(*object);
            result = true;
        }
    }
    return result;
}

void PLMainConfig::readFromAttributes(const platform::Dict& json) {
    if (auto text = PLConfigText::text(json, "enable")) enable_ = PLConfigText::flag(*text);
}

void PLMainConfig::readFromValue(const platform::Dict& json) {
    if (auto text = PLConfigText::text(json, "total_popinterval"))
        totalPopInterval_ = PLConfigText::integer(*text).value_or(0);

    // Cleared first, so each read replaces the rules, and a reply without "PopUps" leaves none.
    popupArray_.clear();
    if (auto it = json.find("PopUps"); it != json.end()) {
        if (auto entries = it->second.get<platform::Array>()) {
            for (const auto& entry : *entries) {
                auto object = entry.get<platform::Dict>();
                if (!object) continue;
                auto rule = createPopConfig(*object);
                // createPopConfig screens the type and readFromJson then reads every field; an
                // entry whose type is missing, not text or outside 1 to 3 is dropped.
                if (rule && rule->readFromJson(*object)) popupArray_.push_back(std::move(*rule));
            }
        }
    }

    // Read even without a usable "type": the feedback rule is never dropped.
    if (auto feedback = PLConfigText::object(json, "FeedBack")) feedback_.readFromJson(*feedback);
}

std::optional<PLBasePopConfig> PLMainConfig::createPopConfig(const platform::Dict& json) const {
    auto text = PLConfigText::text(json, "type");
    if (!text) return std::nullopt;
    auto raw = PLConfigText::integer(*text);
    if (!raw || *raw < 1 || *raw > 3) return std::nullopt;
    // The rule starts with its defaults; its type is set only later, by readFromJson.
    return PLBasePopConfig();
}
