#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "PLLib/Utility/PLBase64.h"
#include "Platform/Value.h"

namespace cloudtest {

// The service's way of wrapping a reply: Base64 of the JSON, with one filler character after
// every run of `period` characters. The fillers cycle through characters of the Base64 alphabet
// too, so only their position can tell them apart.
inline std::string wrap(const std::string& json, std::size_t period = 7) {
    static const std::string fillers = "A=z+#9/%";
    std::string base64 = PLBase64::encode(platform::Data(json.begin(), json.end()));
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < base64.size(); ++i) {
        out += base64[i];
        if ((i + 1) % period == 0) out += fillers[next++ % fillers.size()];
    }
    return out;
}

// A JSON object text as the dictionary a model reads; a text that is no object fails the test.
inline platform::Dict json(const std::string& text) {
    bool ok = false;
    platform::Value value = platform::Value::fromJson(text, &ok);
    EXPECT_TRUE(ok && value.is<platform::Dict>()) << text;
    auto dict = value.get<platform::Dict>();
    return dict ? *dict : platform::Dict{};
}

inline platform::Data bytes(const std::string& text) { return platform::Data(text.begin(), text.end()); }

// What PLNetworkUtil delivers for a body.
inline platform::Dict delivered(const std::string& body) { return platform::Dict{{"data", bytes(body)}}; }

// A whole reply document with `self` as the "@self" object of `kind` ("MainConfig" or "Update").
inline std::string document(const std::string& kind, const std::string& self) {
    return R"({"code":0,"data":{"QL":{"Mac":{")" + kind + R"(":{"@self":)" + self + "}}}}}";
}

// A main configuration "@self" whose "value" holds `value` (JSON) as text.
inline std::string mainSelf(const std::string& attributes, const std::string& value) {
    return R"({"attributes":)" + attributes + R"(,"value":)" + platform::Value(value).toJson() + "}";
}

}  // namespace cloudtest
