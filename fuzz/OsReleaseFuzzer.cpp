// libFuzzer target for the reader of /etc/os-release (the system line and the reports' version).
#include <cstddef>
#include <cstdint>

#include "FuzzScratch.h"
#include "KXPelorinLib/Hardware/AppleSpecificationsViewModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzing::Scratch root;
    root.write("etc/os-release", data, size);
    (void)AppleSpecificationsViewModel::osType(root.root());
    (void)AppleSpecificationsViewModel::osVersion(root.root());
    for (const char* key : {"PRETTY_NAME", "VERSION", "ID", "ID_LIKE", "BUILD_ID"})
        (void)AppleSpecificationsViewModel::osReleaseValue(key, root.root());
    return 0;
}
