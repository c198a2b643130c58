/*
 * Turns a delivered reply into a configuration model in stages. unwrap checks the raw bytes,
 * strips the filler characters, trims to whole Base64 groups, decodes, repairs invalid UTF-8 and
 * parses JSON. read then walks a fixed chain of nested objects and lets the model read the
 * innermost one. Each failure along the way gives an empty or unsuccessful result instead of an
 * exception.
 */
#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfigReply.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "KXPelorin/CoreServices/CloudConfig/PLConfigText.h"
#include "KXPelorin/Utils/Tools/PLNetworkUtil.h"
#include "PLLib/Utility/PLBase64.h"
#include "Platform/Settings.h"
#include "Platform/Utf8.h"

namespace {

constexpr std::int64_t kDefaultFillerPeriod = 7;

using platform::utf8::sequenceLength;

// Each byte that starts no valid sequence is replaced by one fixed three-byte sequence, and the
// walk moves on by a single byte, while valid sequences are copied unchanged.
std::string replacingInvalidUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = sequenceLength(s, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s, i, length);
            i += length;
        }
    }
    return out;
}

// Each of these walks valid UTF-8 character by character.
std::size_t characterCount(const std::string& s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); i += sequenceLength(s, i)) ++count;
    return count;
}

std::string firstCharacters(const std::string& s, std::size_t count) {
    std::size_t i = 0;
    for (; i < s.size() && count > 0; --count) i += sequenceLength(s, i);
    return s.substr(0, i);
}

const char* kindKey(PLCloudConfig::ConfigType type) {
    return type == PLCloudConfig::ConfigType::update ? "Update" : "MainConfig";
}

}  // namespace

std::string PLCloudConfigReply::removeFiller(const std::string& text, std::int64_t period) {
    std::string result;
    result.reserve(text.size());
    std::int64_t counter = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = sequenceLength(text, i);
        // A byte that starts no valid sequence counts as one character, so the walk always
        // advances.
        if (length == 0) length = 1;
        // Example with period 7: the first seven characters are kept, the eighth is dropped and
        // the count starts over, so "abcdefgXhij" becomes "abcdefghij".
        if (counter == period) {
            counter = 0;
        } else {
            result.append(text, i, length);
            ++counter;
        }
        i += length;
    }
    return result;
}

std::optional<platform::Dict> PLCloudConfigReply::unwrap(const platform::Value& body) {
    const platform::Data* bytes = body.get<platform::Data>();
    if (!bytes || bytes->empty()) return std::nullopt;
    // The HTTP helper refuses such replies already; a reply handed in another way is held to it too.
    if (bytes->size() > PLNetworkUtil::maxReplyBytes()) return std::nullopt;

    std::string text(bytes->begin(), bytes->end());
    if (!platform::utf8::isValid(text)) return std::nullopt;

    // The period comes from settings and is 7 when the setting is not there.
    text = removeFiller(text, platform::Settings::integer("CLOUD_FILLER_PERIOD", kDefaultFillerPeriod));
    const std::size_t count = characterCount(text);
    // Base64 needs whole groups of four, so a leftover tail is cut: 10 characters keep 8, and 12
    // keep all 12.
    text = firstCharacters(text, count - count % 4);

    std::string decoded;
    try {
        auto raw = PLBase64::decode(text);
        decoded = replacingInvalidUtf8(std::string(raw.begin(), raw.end()));
    } catch (const PLInvalidBase64&) {
        return std::nullopt;
    }

    bool ok = false;
    platform::Value json = platform::Value::fromJson(decoded, &ok);
    auto object = json.get<platform::Dict>();
    // Only a JSON object is accepted; an array or a scalar at the top level gives nothing.
    if (!ok || !object) return std::nullopt;
    return std::move(*object);
}

PLCloudConfigReply::Outcome PLCloudConfigReply::read(PLCloudConfig::ConfigType type,
                                                     const platform::Dict& delivered) {
    Outcome outcome;
    auto body = delivered.find("data");
    if (body == delivered.end()) return outcome;
    auto top = unwrap(body->second);
    if (!top) return outcome;

    const platform::Dict* object = &*top;
    // For update the walk is data/QL/Mac/Update/@self, otherwise data/QL/Mac/MainConfig/@self; a
    // missing or non-object step ends with no success and no model.
    for (const char* key : {"data", "QL", "Mac", kindKey(type), "@self"}) {
        object = PLConfigText::object(*object, key);
        if (!object) return outcome;
    }

    switch (type) {
    case PLCloudConfig::ConfigType::main: {
        auto model = std::make_shared<PLMainConfig>();
        // success reports what readFromJson found, but the model is returned either way.
        outcome.success = model->readFromJson(*object);
        outcome.model = std::shared_ptr<const PLMainConfig>(std::move(model));
        break;
    }
    case PLCloudConfig::ConfigType::update: {
        auto model = std::make_shared<PLUpdateConfig>();
        outcome.success = model->readFromJson(*object);
        outcome.model = std::shared_ptr<const PLUpdateConfig>(std::move(model));
        break;
    }
    // other builds no model and never succeeds.
    case PLCloudConfig::ConfigType::other:
        break;
    }
    return outcome;
}
