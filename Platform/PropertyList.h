#pragma once

#include <filesystem>

#include "Error.h"
#include "Value.h"

namespace platform {

// Property lists (XML and binary) to and from Value, over libplist. Integers are signed
// (two's complement in the 64-bit field); dates keep sub-second precision.
class PropertyList {
public:
    enum class Format { xml, binary };

    static Result<Value> parse(const Data& bytes);
    static Result<Value> parse(const std::string& text);
    static Result<Value> readFile(const std::filesystem::path& path);
    static Data serialize(const Value& value, Format format = Format::xml);
    // Writes through a temporary file in the same folder, fsync, rename.
    static Result<void> writeFile(const std::filesystem::path& path, const Value& value, Format format = Format::xml);
};

}  // namespace platform
