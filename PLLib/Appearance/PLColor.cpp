/*
 * Builds QColors from hex text or from 0xRRGGBB integers with an alpha. Text is trimmed and
 * uppercased, checked for length and stripped of a prefix. It gets an "FF" alpha when it has six
 * digits, then is read as four two-digit pairs. The integer path clamps alpha to 0 through 1. The
 * "With" names forward to these.
 */
#include "PLColor.h"

#include <algorithm>

namespace {

int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    // Only uppercase letters are needed, because pl_color uppercases the text first.
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

// Reads as far as the digits go, as a scanner would: no leading digit is 0, one digit stands alone.
int hexPair(QStringView pair) {
    int high = hexDigit(pair[0]);
    // A pair like "G1" gives 0 and "1G" gives 1.
    if (high < 0) return 0;
    int low = hexDigit(pair[1]);
    return low < 0 ? high : high * 16 + low;
}

QColor clearColor() { return QColor(0, 0, 0, 0); }

}  // namespace

QColor PLColor::pl_color(const QString& hex) {
    QString text = hex.trimmed().toUpper();
    // The length is checked before the prefix is removed. "#ABCDEF" (7) and "0XAABBCCDD" (10)
    // pass; "#FFF" (4) does not.
    if (text.size() < 6 || text.size() > 10) return clearColor();
    // remove drops every '#' in the text, not only a leading one.
    if (text.startsWith(u'#')) text.remove(u'#');
    if (text.startsWith(QLatin1String("0X"))) text.remove(QLatin1String("0X"));
    // For example, "#1D2B40" becomes "1D2B40FF", which reads as (29, 43, 64, 255).
    if (text.size() == 6) text += QLatin1String("FF");
    if (text.size() != 8) return clearColor();
    const QStringView digits(text);
    return QColor(hexPair(digits.mid(0, 2)), hexPair(digits.mid(2, 2)), hexPair(digits.mid(4, 2)),
                  hexPair(digits.mid(6, 2)));
}

QColor PLColor::pl_color(std::int64_t hexValue, double alpha) {
    QColor color;
    // Qt rejects an alpha outside 0…1 instead of clamping it.
    color.setRgbF(static_cast<float>((hexValue >> 16) & 0xFF) / 255.0f,
                  static_cast<float>((hexValue >> 8) & 0xFF) / 255.0f,
                  static_cast<float>(hexValue & 0xFF) / 255.0f,
                  static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

QColor PLColor::pl_color(std::int64_t hexValue) { return pl_color(hexValue, 1.0); }

QColor PLColor::pl_colorWithHex(const QString& hex) { return pl_color(hex); }

QColor PLColor::pl_colorWithHexValue(std::int64_t hexValue, double alpha) { return pl_color(hexValue, alpha); }

QColor PLColor::pl_colorWithHexValue(std::int64_t hexValue) { return pl_color(hexValue); }
