// libFuzzer target for the reader of .trashinfo files (the Trash's record of where an entry was).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzScratch.h"
#include "Platform/Trash.h"

namespace {

fuzzing::Scratch& scratch() {
    static fuzzing::Scratch folder;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The Trash lies below XDG_DATA_HOME: a private one.
    ::setenv("HOME", scratch().root().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (scratch().root() / "data").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    scratch().write("data/Trash/info/entry.trashinfo", data, size);
    const auto original = platform::Trash::originalPath("entry");
    if (original && !original->is_absolute()) std::abort();
    return 0;
}
