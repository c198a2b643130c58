/*
 * Decodes the 128-byte base block of an EDID. Identity fields are read at fixed offsets, followed
 * by the manufacture week and year, then four 18-byte descriptor slots that hold either a detailed
 * timing or the name and serial texts.
 */
#include "SystemProfilerEdid.h"

#include <algorithm>

namespace platform::profiler {

namespace {

constexpr std::size_t blockSize = 128;
constexpr std::size_t descriptorSize = 18;
// 54 + 4 × 18 = 126, so every descriptor lies inside the 128 bytes that parseEdid checks for
// first.
constexpr std::size_t firstDescriptor = 54;
constexpr std::size_t descriptorCount = 4;
constexpr std::size_t textSize = 13;

constexpr unsigned char header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

std::string descriptorText(const unsigned char* text) {
    std::size_t length = 0;
    while (length < textSize && text[length] != 0x0A) ++length;
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == 0)) --length;
    return std::string(reinterpret_cast<const char*>(text), length);
}

}  // namespace

std::string Edid::manufacturerCode() const {
    std::string code;
    for (int shift : {10, 5, 0}) {
        const int letter = (manufacturer >> shift) & 0x1F;
        // Each 5-bit field maps 1–26 onto A–Z; for example, 0x0443 splits into 1, 2 and 3, giving
        // "ABC". A field of 0 or 27–31 voids the whole code.
        if (letter < 1 || letter > 26) return {};
        code += static_cast<char>('A' + letter - 1);
    }
    return code;
}

std::optional<Edid> parseEdid(std::string_view bytes) {
    if (bytes.size() < blockSize) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!std::equal(std::begin(header), std::end(header), b)) return std::nullopt;

    Edid edid;
    // The manufacturer field is big-endian, while the product code and serial below are
    // little-endian.
    edid.manufacturer = static_cast<std::uint16_t>(b[8] << 8 | b[9]);
    edid.productCode = static_cast<std::uint16_t>(b[10] | b[11] << 8);
    edid.serialNumber = static_cast<std::uint32_t>(b[12]) | static_cast<std::uint32_t>(b[13]) << 8 |
                        static_cast<std::uint32_t>(b[14]) << 16 | static_cast<std::uint32_t>(b[15]) << 24;
    // Week 0xFF marks byte 17 as a model year; week 0 leaves the week unsaid.
    if (b[16] >= 1 && b[16] <= 54) edid.week = b[16];
    // The year is set whenever either byte is nonzero, including week 0xFF; for example, b[17] =
    // 30 gives 2020.
    if (b[17] != 0 || b[16] != 0) edid.year = 1990 + b[17];

    for (std::size_t n = 0; n < descriptorCount; ++n) {
        const unsigned char* d = b + firstDescriptor + n * descriptorSize;
        if (d[0] != 0 || d[1] != 0) {
            // A detailed timing; the first one is the preferred mode.
            if (edid.width == 0) {
                // For example, d[2]=0x80 and d[4]=0x70 give 0x780 = 1920, and d[5]=0x38 and
                // d[7]=0x40 give 0x438 = 1080.
                edid.width = d[2] | (d[4] & 0xF0) << 4;
                edid.height = d[5] | (d[7] & 0xF0) << 4;
            }
            continue;
        }
        // Only the first descriptor of each kind is kept.
        if (d[3] == 0xFC && edid.name.empty()) edid.name = descriptorText(d + 5);
        if (d[3] == 0xFF && edid.serialText.empty()) edid.serialText = descriptorText(d + 5);
    }
    return edid;
}

}  // namespace platform::profiler
