/*
 * Derives the host serial from the machine id file under root. The trimmed id keys an HMAC of the
 * identifier, and the hex digest is cut short.
 */
#include "Platform/HostIdentity.h"

#include <fstream>
#include <sstream>

#include "Platform/Digest.h"

namespace platform {

namespace {

std::string trimmed(const std::string& text) {
    static constexpr const char* kSpace = " \t\r\n\v\f";
    auto first = text.find_first_not_of(kSpace);
    // All-blank text gives an empty string, which serialNumber treats as a missing id.
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string HostIdentity::serialNumber(const std::string& identifier, const std::filesystem::path& root) {
    std::ifstream in(root / "etc" / "machine-id", std::ios::binary);
    // A missing or unreadable file gives an empty serial, not an error.
    if (!in) return {};
    std::ostringstream content;
    content << in.rdbuf();
    std::string machineId = trimmed(content.str());
    if (machineId.empty()) return {};
    // SHA-256 yields 32 bytes, which is 64 hex digits; substr keeps the first 32 of them.
    return Digest::hex(Digest::hmacSha256(machineId, identifier), true).substr(0, 32);
}

}  // namespace platform
