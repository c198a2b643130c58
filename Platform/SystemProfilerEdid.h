#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::profiler {

// What the base block of a monitor's EDID says about it. Extension blocks are not read.
struct Edid {
    std::uint16_t manufacturer = 0;  // the packed three-letter PNP id, as stored (big-endian)
    std::uint16_t productCode = 0;
    std::uint32_t serialNumber = 0;  // 0: none given
    int week = 0;                    // 1 to 54; 0 when not given or the year is a model year
    int year = 0;                    // of manufacture (or model year), 0 when not given
    std::string name;                // the monitor-name descriptor, empty when there is none
    std::string serialText;          // the serial-number descriptor
    int width = 0;                   // active pixels of the preferred (first detailed) timing
    int height = 0;

    std::string manufacturerCode() const;  // "DEL", "SAM" …; empty when the letters are invalid
};

// The base block: at least 128 bytes starting with the fixed header, else nothing. Texts are
// taken only from the 13 bytes of their descriptor, up to the line feed, trailing blanks removed.
std::optional<Edid> parseEdid(std::string_view bytes);

}  // namespace platform::profiler
