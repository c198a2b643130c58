#pragma once

#include <filesystem>
#include <optional>

// How much a task needs a folder.
enum class PLAuthWeight : int {
    required = 0,  // the task does not run without it
    optional = 1,  // the task runs without it
};

// No case for any other raw value.
std::optional<PLAuthWeight> authWeightFromRawValue(int rawValue);

// One folder a task wants authorised, and whether it was.
class PLAuthScopeObjct {
public:
    PLAuthScopeObjct() = delete;
    PLAuthScopeObjct(std::filesystem::path authDirPath, PLAuthWeight authWeight);

    std::filesystem::path path;
    PLAuthWeight weight;
    bool authed = false;
};
