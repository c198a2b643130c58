#pragma once

#include <filesystem>
#include <string>

namespace platform {

// A stable serial number for this machine that does not disclose its machine id.
class HostIdentity {
public:
    // First 32 upper-case hex digits of HMAC-SHA256(key: <root>/etc/machine-id trimmed,
    // message: `identifier`); empty when the machine id is missing or empty.
    static std::string serialNumber(const std::string& identifier, const std::filesystem::path& root = "/");
};

}  // namespace platform
