#pragma once

#include <QImage>
#include <QString>

// Images of the application: our own SVG and PNG files in the bundle's Resources/Images.
class PLImage {
public:
    PLImage() = delete;

    // The image named "<name>.svg" (preferred) or "<name>.png", at its own size and sharp at the
    // screen's pixel ratio; a null image when there is none or it cannot be read.
    static QImage named(const QString& name);
    // The same image drawn to fill `pixels` (device pixels, ratio 1): an SVG is drawn afresh at
    // that size, so it stays sharp where a panel asks for a larger icon.
    static QImage named(const QString& name, const QSize& pixels);

    // A new picture of the image drawn at its current size, not a share of its pixel data.
    static QImage imageCopy(const QImage& image);
};
