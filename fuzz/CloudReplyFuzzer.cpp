// libFuzzer target for the cloud-configuration reply decoder (scripts/fuzz.sh builds and runs it).
#include <cstddef>
#include <cstdint>
#include <string>

#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfigReply.h"
#include "PLLib/Utility/PLBase64.h"

namespace {

constexpr std::size_t kFillerPeriod = 7;  // the shipped CLOUD_FILLER_PERIOD

// The service's wrapping, so that JSON inputs reach the model readers.
platform::Data wrapped(const std::uint8_t* json, std::size_t size) {
    std::string base64 = PLBase64::encode(platform::Data(json, json + size));
    std::string out;
    for (std::size_t i = 0; i < base64.size(); ++i) {
        out += base64[i];
        if ((i + 1) % kFillerPeriod == 0) out += '*';
    }
    return platform::Data(out.begin(), out.end());
}

}  // namespace

// The first byte chooses the mode: even, the rest is the reply body as received; odd, the rest
// is the JSON document, wrapped here as the service would.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool raw = (data[0] & 1) == 0;
    platform::Data body = raw ? platform::Data(data + 1, data + size) : wrapped(data + 1, size - 1);
    const platform::Dict delivered{{"data", body}};
    for (auto type : {PLCloudConfig::ConfigType::main, PLCloudConfig::ConfigType::update,
                      PLCloudConfig::ConfigType::other}) {
        auto outcome = PLCloudConfigReply::read(type, delivered);
        if (outcome.success && !outcome.model) __builtin_trap();  // success always comes with a model
    }
    return 0;
}
