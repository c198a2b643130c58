/*
 * Chooses fonts for the views. The brand family is used when the font database lists it; otherwise
 * the application font stands in. Bold brand text falls back to the bold system font when the
 * brand family lacks a real bold upright face. Every size passes through applySize, which rounds
 * it to whole pixels.
 */
#include "PLFont.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// The font database is queried on every call, so a font installed while the program runs is picked
// up.
bool brandFontInstalled() { return QFontDatabase::families().contains(QString::fromLatin1(PLFont::brandFamily)); }

// A face of its own, not one the renderer would fake by emboldening.
bool hasBoldFace(const QString& family) {
    const QStringList styles = QFontDatabase::styles(family);
    for (const QString& style : styles)
        if (QFontDatabase::weight(family, style) >= QFont::Bold && !QFontDatabase::italic(family, style)) return true;
    return false;
}

// No size asks for the default size, which here is the application font's.
void applySize(QFont& font, double size) {
    // Sizes are clamped to 1 through 4096 and rounded; for example, 12.5 becomes 13 pixels.
    if (size > 0) font.setPixelSize(static_cast<int>(std::lround(std::clamp(size, 1.0, 4096.0))));
}

}  // namespace

const char* const PLFont::brandFamily = "OrbKestrin Type";

QFont PLFont::kstFont(double size) {
    if (!brandFontInstalled()) return systemFont(size);
    QFont font = QGuiApplication::font();
    font.setFamily(QString::fromLatin1(brandFamily));
    applySize(font, size);
    return font;
}

QFont PLFont::kstBoldFont(double size) {
    QFont font = kstFont(size);
    if (font.family() == QLatin1String(brandFamily) && !hasBoldFace(font.family())) return boldSystemFont(size);
    font.setWeight(QFont::Bold);
    return font;
}

// Aliases under the "Of" names.
QFont PLFont::kstFontOf(double size) { return kstFont(size); }

QFont PLFont::kstBoldFontOf(double size) { return kstBoldFont(size); }

QFont PLFont::systemFont(double size, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    applySize(font, size);
    font.setWeight(weight);
    return font;
}

QFont PLFont::boldSystemFont(double size) { return systemFont(size, QFont::Bold); }
