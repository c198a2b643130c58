// libFuzzer target for the reader of Flatpak's key files (an application's metadata, a
// repository's config, a running instance's info).
#include <cstddef>
#include <cstdint>
#include <string>

#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLKeyFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = PLKeyFile::parse(std::string(reinterpret_cast<const char*>(data), size));
    static const char* const groups[] = {"Application", "Runtime", "core", "remote \"flathub\"", "Instance"};
    static const char* const keys[] = {"name", "runtime", "url", "xa.title", "xa.noenumerate", "command", "mode"};
    for (const char* group : groups) {
        (void)file.hasGroup(group);
        for (const char* key : keys) {
            (void)file.string(group, key);
            (void)file.boolean(group, key);
        }
    }
    return 0;
}
