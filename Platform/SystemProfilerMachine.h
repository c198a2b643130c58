#pragma once

#include <filesystem>

#include "Value.h"

namespace platform::profiler {

// The records of the "SPHardwareDataType" and "SPMemoryDataType" data types for the machine whose
// proc/, sys/ and run/udev/ trees lie under `root`. What cannot be read is left out.
class SystemProfilerMachine {
public:
    explicit SystemProfilerMachine(std::filesystem::path root) : root_(std::move(root)) {}

    // The one hardware record: model from DMI (or the device tree), processor, memory.
    Dict hardwareOverview() const;
    // With udev's memory-device properties, one record whose "_items" are the slots; else one
    // record with the memory the kernel manages; empty when neither is known.
    Array memoryItems() const;

private:
    std::filesystem::path root_;
};

}  // namespace platform::profiler
