/*
 * Converts raw integers back into PLAuthWeight and builds a folder scope that starts unauthorised.
 */
#include "PLAuthScopeObjct.h"

#include <utility>

// Example: 1 yields optional, and 2 yields nullopt.
std::optional<PLAuthWeight> authWeightFromRawValue(int rawValue) {
    switch (rawValue) {
    case static_cast<int>(PLAuthWeight::required): return PLAuthWeight::required;
    case static_cast<int>(PLAuthWeight::optional): return PLAuthWeight::optional;
    default: return std::nullopt;
    }
}

PLAuthScopeObjct::PLAuthScopeObjct(std::filesystem::path authDirPath, PLAuthWeight authWeight)
    : path(std::move(authDirPath)), weight(authWeight) {}
