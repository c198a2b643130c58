#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// Base64 as RFC 4648 has it. Decoding is lenient: the URL-safe alphabet and missing padding are
// accepted, a single character left over at the end is ignored.
class PLBase64 {
public:
    PLBase64() = delete;

    static std::string encode(const std::vector<std::uint8_t>& bytes);
    // Both throw PLInvalidBase64.
    static std::vector<std::uint8_t> decode(const std::string& text);
    static std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& bytes);
};

class PLInvalidBase64 : public std::exception {
public:
    const char* what() const noexcept override;
};
