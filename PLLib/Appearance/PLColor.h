#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

// Colours from the hex texts and 0xRRGGBB values the views are written with. No state: callable
// from any thread.
class PLColor {
public:
    PLColor() = delete;

    // "RRGGBB" or "RRGGBBAA", bare or after "#" or "0x", surrounding white space and case ignored.
    // Anything else (short forms included) gives the fully transparent colour.
    static QColor pl_color(const QString& hex);
    // Red, green and blue are the three low bytes of the value; alpha from 0 to 1.
    static QColor pl_color(std::int64_t hexValue, double alpha);
    static QColor pl_color(std::int64_t hexValue);

    // The same operations under the names the message-sending code uses.
    static QColor pl_colorWithHex(const QString& hex);
    static QColor pl_colorWithHexValue(std::int64_t hexValue, double alpha);
    static QColor pl_colorWithHexValue(std::int64_t hexValue);
};
