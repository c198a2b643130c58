#pragma once

#include <QFont>

// The brand font, with the system font standing in where it is not installed. Sizes are the
// views' points, which are Qt's device-independent pixels, so they become pixel sizes. The
// system font is the application font; a size of 0 or less keeps its size. Main thread only.
class PLFont {
public:
    PLFont() = delete;

    static const char* const brandFamily;  // "OrbKestrin Type"

    static QFont kstFont(double size);
    static QFont kstBoldFont(double size);

    // The same operations under the names the message-sending code uses.
    static QFont kstFontOf(double size);
    static QFont kstBoldFontOf(double size);

    static QFont systemFont(double size, QFont::Weight weight = QFont::Normal);
    static QFont boldSystemFont(double size);
};
