/*
 * Turns byte counts into unit-labelled text through one table that pairs each DiskSizeUnit with
 * its size in bytes and its written name. rawValue, diskSizeUnit and name are lookups in that
 * table. readableDiskSize picks the largest unit of one family that the size reaches, divides by
 * it, rounds to two places with withPrecision and formats the result.
 */
#include "ReadableDiskSize.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace {

struct Unit {
    DiskSizeUnit unit;
    double bytes;
    const char* name;
};

constexpr std::array<Unit, 11> units = {{
    {DiskSizeUnit::B, 1, "B"},
    {DiskSizeUnit::KB, 1e3, "KB"},
    {DiskSizeUnit::KiB, 1024.0, "KiB"},
    {DiskSizeUnit::MB, 1e6, "MB"},
    {DiskSizeUnit::MiB, 1048576.0, "MiB"},
    {DiskSizeUnit::GB, 1e9, "GB"},
    {DiskSizeUnit::GiB, 1073741824.0, "GiB"},
    {DiskSizeUnit::TB, 1e12, "TB"},
    {DiskSizeUnit::TiB, 1099511627776.0, "TiB"},
    {DiskSizeUnit::PB, 1e15, "PB"},
    {DiskSizeUnit::PiB, 1125899906842624.0, "PiB"},
}};

const Unit& row(DiskSizeUnit unit) {
    for (const auto& u : units)
        if (u.unit == unit) return u;
    // A unit missing from the table falls back to the bytes row, so lookups never fail.
    return units[0];
}

// The toNearestOrEven case sends an exact half to the even neighbour: 12.5 gives 12 and 13.5 gives
// 14. Any other fraction goes to the nearer whole number.
double rounded(double x, RoundingRule rule) {
    switch (rule) {
    case RoundingRule::toNearestOrAwayFromZero: return std::round(x);
    case RoundingRule::toNearestOrEven: {
        const double below = std::floor(x);
        const double rest = x - below;
        if (rest != 0.5) return rest < 0.5 ? below : below + 1;
        return std::fmod(below, 2.0) == 0 ? below : below + 1;
    }
    case RoundingRule::up: return std::ceil(x);
    case RoundingRule::down: return std::floor(x);
    case RoundingRule::towardZero: return std::trunc(x);
    case RoundingRule::awayFromZero: return x < 0 ? std::floor(x) : std::ceil(x);
    }
    return x;
}

}  // namespace

double rawValue(DiskSizeUnit unit) { return row(unit).bytes; }

// The match is an exact double comparison: 1024.0 gives KiB, while 1000.5 gives nothing.
std::optional<DiskSizeUnit> diskSizeUnit(double raw) {
    for (const auto& u : units)
        if (u.bytes == raw) return u.unit;
    return std::nullopt;
}

std::string name(DiskSizeUnit unit) { return row(unit).name; }

double withPrecision(double value, int precision, RoundingRule rule) {
    const double scale = std::pow(10.0, precision);
    return rounded(value * scale, rule) / scale;
}

// Example: 123456789 in the decimal family skips PB, TB and GB and stops at MB. 123.456789 × 100
// rounds to 12346, which gives "123.46 MB". Example: 999999 reaches KB, and 999.999 rounds to
// 1000, which gives "1000.0 KB". Zero or negative sizes reach no unit and stay in bytes, so zero
// gives "0.0 B".
std::string readableDiskSize(double size, bool useBase1024) {
    static const std::array<DiskSizeUnit, 5> decimal = {DiskSizeUnit::PB, DiskSizeUnit::TB, DiskSizeUnit::GB,
                                                         DiskSizeUnit::MB, DiskSizeUnit::KB};
    static const std::array<DiskSizeUnit, 5> binary = {DiskSizeUnit::PiB, DiskSizeUnit::TiB, DiskSizeUnit::GiB,
                                                        DiskSizeUnit::MiB, DiskSizeUnit::KiB};
    DiskSizeUnit unit = DiskSizeUnit::B;
    for (DiskSizeUnit candidate : useBase1024 ? binary : decimal) {
        if (size >= rawValue(candidate)) {
            unit = candidate;
            break;
        }
    }
    const double value = withPrecision(size / rawValue(unit), 2, RoundingRule::toNearestOrEven);
    char buffer[400];
    // Fixed notation of a large double can run to hundreds of digits. If it still does not fit,
    // std::to_string writes it with six decimals instead.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
    if (text.find('.') == std::string::npos) text += ".0";
    return text + " " + name(unit);
}
