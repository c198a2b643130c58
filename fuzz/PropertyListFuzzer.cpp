// libFuzzer target for the property-list reader: our own XML reader and the binary form
// (every Info.plist of an application bundle found in a home is read with it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::Data bytes(data, data + size);
    auto parsed = platform::PropertyList::parse(bytes);
    (void)platform::PropertyList::parse(std::string(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    // Whatever was read can be written in both forms, and what is written reads back.
    for (auto format : {platform::PropertyList::Format::xml, platform::PropertyList::Format::binary}) {
        const platform::Data written = platform::PropertyList::serialize(*parsed, format);
        if (auto again = platform::PropertyList::parse(written); !again) {
            std::fprintf(stderr, "written as %s, it does not read back: %s\n",
                         format == platform::PropertyList::Format::xml ? "XML" : "binary",
                         again.error().description().c_str());
            std::abort();
        }
    }
    return 0;
}
