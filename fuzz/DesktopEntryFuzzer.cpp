// libFuzzer target for the desktop-entry reader (launchers and autostart entries in a home).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/DesktopEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto entry = platform::DesktopEntry::parse(text);
    if (!entry) return 0;
    for (const auto& group : entry->groups()) {
        for (const auto& key : entry->keys(group)) {
            (void)entry->string(key, group);
            (void)entry->strings(key, group);
            (void)entry->boolean(key, false, group);
        }
    }
    (void)entry->localeString("Name", "zh_CN.UTF-8@latin");
    if (auto exec = entry->string("Exec")) {
        if (auto arguments = platform::DesktopEntry::execArguments(*exec)) {
            // A command line made from arguments reads back as the same arguments.
            const auto again = platform::DesktopEntry::execArguments(platform::DesktopEntry::execLine(*arguments));
            if (!again || *again != *arguments) std::abort();
        }
    }
    // What is written reads back, and writes the same again.
    const std::string written = entry->serialize();
    auto reread = platform::DesktopEntry::parse(written);
    if (!reread || reread->serialize() != written) std::abort();
    return 0;
}
