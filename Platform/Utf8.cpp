/*
 * Reads and writes UTF-8 one character at a time. decode checks a single sequence against the
 * well-formed ranges and builds its code point; sequenceLength and isValid walk text through
 * decode; encode produces the shortest sequence for a code point.
 */
#include "Platform/Utf8.h"

namespace platform::utf8 {

std::optional<Character> decode(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::nullopt;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return Character{lead, 1};
    std::size_t length;
    char32_t codePoint;
    // Only the second byte can have a range narrower than 80–BF. Tightening it for leads E0, ED,
    // F0 and F4 rejects overlong forms, surrogates and values above U+10FFFF without checking the
    // decoded value afterwards.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // Leads C0 and C1 could only start overlong two-byte forms, so they fall to the refusal below,
    // along with F5–FF and stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused. The subtraction cannot underflow
    // because `at` is already known to be below the size.
    if (length > text.size() - at) return std::nullopt;
    if (byte(at + 1) < low || byte(at + 1) > high) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(at + k);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    return Character{codePoint, length};
}

std::size_t sequenceLength(std::string_view text, std::size_t at) {
    auto character = decode(text, at);
    return character ? character->length : 0;
}

bool isValid(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequenceLength(text, i);
        // One malformed position makes the whole text invalid; empty text is valid because the
        // loop never runs.
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string encode(char32_t codePoint) {
    std::string out;
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return out;
    const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
    if (codePoint < 0x80) {
        byte(codePoint);
    } else if (codePoint < 0x800) {
        byte(0xC0 | codePoint >> 6);
        byte(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        byte(0xE0 | codePoint >> 12);
        byte(0x80 | (codePoint >> 6 & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    } else {
        byte(0xF0 | codePoint >> 18);
        byte(0x80 | (codePoint >> 12 & 0x3F));
        byte(0x80 | (codePoint >> 6 & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    }
    return out;
}

}  // namespace platform::utf8
