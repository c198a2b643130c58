#pragma once

#include <filesystem>

#include "SystemProfilerPci.h"
#include "Value.h"

namespace platform::profiler {

// The "SPDisplaysDataType" records: one per graphics device of the DRM class under
// <root>/sys/class/drm (the one the firmware booted with first), each with the monitors on its
// connected outputs. An output without a readable EDID shows no monitor.
class SystemProfilerDisplays {
public:
    SystemProfilerDisplays(std::filesystem::path root, PciNames& names) : root_(std::move(root)), names_(names) {}

    Array items() const;

private:
    std::filesystem::path root_;
    PciNames& names_;
};

}  // namespace platform::profiler
