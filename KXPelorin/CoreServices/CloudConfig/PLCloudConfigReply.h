#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfig.h"
#include "Platform/Value.h"

// Reads a reply of the cloud-configuration service: the body is Base64 text interleaved with
// filler characters, wrapping a JSON object whose "data/QL/Mac/<kind>/@self" object fills a model.
// Never throws; anything malformed gives no success.
class PLCloudConfigReply {
public:
    PLCloudConfigReply() = delete;

    struct Outcome {
        bool success = false;
        std::optional<PLCloudConfig::Model> model;
    };

    // The dictionary PLNetworkUtil delivers, the body under "data".
    static Outcome read(PLCloudConfig::ConfigType type, const platform::Dict& delivered);
    // The reply's top-level JSON object, or nothing.
    static std::optional<platform::Dict> unwrap(const platform::Value& body);
    // Drops the character after every run of `period` characters.
    static std::string removeFiller(const std::string& text, std::int64_t period);
};
