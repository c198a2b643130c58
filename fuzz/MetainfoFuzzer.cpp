// libFuzzer target for the reader of an application's AppStream metainfo (its newest release).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakApp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto version = PLFlatpakApp::newestRelease(std::string(reinterpret_cast<const char*>(data), size));
    if (version && version->empty()) std::abort();  // an empty version is never a release's
    return 0;
}
