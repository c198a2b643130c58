// libFuzzer target for the EDID reader of the profiler program (scripts/fuzz.sh builds and runs it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/SystemProfilerEdid.h"
#include "Platform/SystemProfilerText.h"

namespace {

// What a monitor's texts may become in a property list: valid UTF-8 without control characters.
void checkClean(const std::string& text) {
    const std::string cleaned = platform::profiler::cleanText(text);
    if (platform::profiler::cleanText(cleaned) != cleaned) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto edid = platform::profiler::parseEdid(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!edid) return 0;
    // Texts come only from their 13-byte fields; timings only from 12-bit fields.
    if (edid->name.size() > 13 || edid->serialText.size() > 13) std::abort();
    if (edid->width > 4095 || edid->height > 4095) std::abort();
    checkClean(edid->name);
    checkClean(edid->serialText);
    (void)edid->manufacturerCode();
    return 0;
}
