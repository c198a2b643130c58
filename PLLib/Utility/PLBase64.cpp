/*
 * Decodes Base64 by hand through a compile-time lookup table. It accepts both the standard and
 * URL-safe alphabets, optional padding and a lone trailing character, and throws PLInvalidBase64
 * on characters it cannot place. Encoding is left to the platform, and both decode overloads
 * funnel into decodeBytes.
 */
#include "PLBase64.h"

#include <array>
#include <cstddef>

#include "Platform/Base64.h"

namespace {

// Marker for bytes outside either alphabet; valid digits run from 0 to 63, so 64 never collides
// with one.
constexpr std::uint8_t notInAlphabet = 64;

constexpr std::array<std::uint8_t, 256> makeDecodingTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = notInAlphabet;
    constexpr const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    // URL-safe aliases.
    table['-'] = 62;
    table['_'] = 63;
    return table;
}

constexpr std::array<std::uint8_t, 256> decodingTable = makeDecodingTable();

std::vector<std::uint8_t> decodeBytes(const std::uint8_t* input, std::size_t length) {
    std::vector<std::uint8_t> out;
    if (length < 2) return out;
    out.reserve(length / 4 * 3 + 3);

    auto value = [&](std::size_t i) { return decodingTable[input[i]]; };

    // Full groups stop before the last 1 to 4 characters, which the tail code handles, so padding
    // is accepted only there. Length 8 gives 4, and length 9 gives 8, whose single leftover is
    // ignored.
    const std::size_t lastGroupStart = (length - 1) / 4 * 4;
    for (std::size_t i = 0; i < lastGroupStart; i += 4) {
        const std::uint8_t a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
        if (a == notInAlphabet || b == notInAlphabet || c == notInAlphabet || d == notInAlphabet)
            throw PLInvalidBase64();
        out.push_back(static_cast<std::uint8_t>(a << 2 | b >> 4));
        out.push_back(static_cast<std::uint8_t>(b << 4 | c >> 2));
        out.push_back(static_cast<std::uint8_t>(c << 6 | d));
    }

    const std::size_t remaining = length - lastGroupStart;
    if (remaining < 2) return out;

    const std::uint8_t* group = input + lastGroupStart;
    const std::uint8_t a = value(lastGroupStart), b = value(lastGroupStart + 1);
    // A pad in second position ends decoding only when the group starts with '='; any other
    // character there throws.
    if (b == notInAlphabet) {
        if (group[0] == '=') return out;
        throw PLInvalidBase64();
    }
    if (a == notInAlphabet) throw PLInvalidBase64();
    // Example: "QQ==" gives a = b = 16, so 16 << 2 | 16 >> 4 = 65. Then c is the '=' pad, and
    // decoding stops with that one byte.
    out.push_back(static_cast<std::uint8_t>(a << 2 | b >> 4));

    if (remaining < 3) return out;
    const std::uint8_t c = value(lastGroupStart + 2);
    if (c == notInAlphabet) {
        if (group[2] == '=') return out;
        throw PLInvalidBase64();
    }
    out.push_back(static_cast<std::uint8_t>(b << 4 | c >> 2));

    if (remaining < 4) return out;
    const std::uint8_t d = value(lastGroupStart + 3);
    if (d == notInAlphabet) {
        if (group[3] == '=') return out;
        throw PLInvalidBase64();
    }
    out.push_back(static_cast<std::uint8_t>(c << 6 | d));
    return out;
}

}  // namespace

std::string PLBase64::encode(const std::vector<std::uint8_t>& bytes) {
    return platform::base64Encode(bytes);
}

std::vector<std::uint8_t> PLBase64::decode(const std::string& text) {
    // Read as unsigned bytes so that characters above 127 index the table's upper half instead of
    // going negative.
    return decodeBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::vector<std::uint8_t> PLBase64::decode(const std::vector<std::uint8_t>& bytes) {
    return decodeBytes(bytes.data(), bytes.size());
}

const char* PLInvalidBase64::what() const noexcept {
    return "invalid Base64";
}
