#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::profiler {

// Vendor and device names from a PCI ID list, through libpci: only the list file is consulted,
// never the network, udev's hardware database or a per-user cache. One thread at a time.
class PciNames {
public:
    // An empty path: libpci's own list.
    explicit PciNames(const std::filesystem::path& idsFile = {});
    ~PciNames();
    PciNames(const PciNames&) = delete;
    PciNames& operator=(const PciNames&) = delete;

    std::optional<std::string> vendor(std::uint16_t vendorId);
    std::optional<std::string> device(std::uint16_t vendorId, std::uint16_t deviceId);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::profiler
