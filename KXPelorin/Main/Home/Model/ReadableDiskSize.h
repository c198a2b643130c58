#pragma once

#include <optional>
#include <string>

// Byte sizes as the hardware cards write them.

// The units the sizes are written in; a unit's raw value is its size in bytes.
enum class DiskSizeUnit { B, KB, KiB, MB, MiB, GB, GiB, TB, TiB, PB, PiB };

double rawValue(DiskSizeUnit unit);
// Nothing for a value that is no unit's size.
std::optional<DiskSizeUnit> diskSizeUnit(double rawValue);
std::string name(DiskSizeUnit unit);  // "GB", "KiB" …

enum class RoundingRule { toNearestOrAwayFromZero, toNearestOrEven, up, down, towardZero, awayFromZero };

// The value rounded to `precision` decimal places by the rule.
double withPrecision(double value, int precision, RoundingRule rule = RoundingRule::toNearestOrEven);

// "123.46 MB", "1.5 KiB", "0.0 B": the largest unit the size reaches (chosen before rounding),
// two decimal places with halves to even, written in the shortest form that reads back the same
// and with at least one decimal.
std::string readableDiskSize(double size, bool useBase1024 = false);
