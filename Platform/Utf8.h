#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The one UTF-8 reader: well-formed sequences only (no overlong forms, no surrogates, nothing
// above U+10FFFF), as RFC 3629 defines them.
namespace platform::utf8 {

struct Character {
    char32_t codePoint = 0;
    std::size_t length = 0;  // bytes
};

// The character whose sequence starts at `at`; nothing when the bytes there are not one.
std::optional<Character> decode(std::string_view text, std::size_t at);

// Bytes of the well-formed sequence at `at`, or 0.
std::size_t sequenceLength(std::string_view text, std::size_t at);

bool isValid(std::string_view text);

// The sequence of a code point; empty for a surrogate or a value above U+10FFFF.
std::string encode(char32_t codePoint);

}  // namespace platform::utf8
