/*
 * Loads application images from the main bundle's Images resources and prefers SVG over PNG. An
 * SVG is rendered into a transparent premultiplied ARGB image: at its default size and the
 * screen's pixel ratio, or at exactly the requested device pixels with ratio 1. A PNG is loaded as
 * is, or smoothly scaled when pixels are requested. imageCopy redraws an image into a fresh
 * buffer.
 */
#include "PLImage.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSize>
#include <QSizeF>
#include <QSvgRenderer>

#include <cmath>
#include <filesystem>
#include <optional>

#include "Platform/Bundle.h"

namespace {

std::optional<std::filesystem::path> resource(const QString& name, const char* extension) {
    auto bundle = platform::Bundle::main();
    // Without a main bundle, nothing is found and both named overloads return a null image.
    if (!bundle) return std::nullopt;
    return bundle->pathForResource(name.toStdString(), extension, "Images");
}

// Before the application object exists, qGuiApp is null and the ratio is 1.
qreal screenRatio() { return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0; }

QImage blankImage(QSizeF logicalSize, qreal ratio) {
    // Pixel sizes round up. A 17×17 logical size at ratio 1.5 gives a 26×26 buffer.
    const QSize pixels(static_cast<int>(std::ceil(logicalSize.width() * ratio)),
                       static_cast<int>(std::ceil(logicalSize.height() * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

QImage renderSvg(const std::filesystem::path& path, std::optional<QSize> pixels = std::nullopt) {
    QSvgRenderer renderer(QString::fromStdString(path.string()));
    if (!renderer.isValid()) return {};
    const QSize size = pixels.value_or(renderer.defaultSize());
    // An unreadable or zero-sized SVG yields a null image.
    if (size.isEmpty()) return {};
    // The painter honours the image's ratio. A 16×16 default at ratio 2 fills a 32×32 buffer,
    // while an explicit size draws pixel for pixel.
    QImage image = blankImage(size, pixels ? 1.0 : screenRatio());
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

}  // namespace

QImage PLImage::named(const QString& name) {
    if (auto svg = resource(name, "svg")) return renderSvg(*svg);
    if (auto png = resource(name, "png")) return QImage(QString::fromStdString(png->string()));
    return {};
}

QImage PLImage::named(const QString& name, const QSize& pixels) {
    // An empty request yields a null image before any file is looked up.
    if (pixels.isEmpty()) return {};
    if (auto svg = resource(name, "svg")) return renderSvg(*svg, pixels);
    const QImage image = named(name);
    if (image.isNull()) return {};
    // The aspect ratio is ignored, so a non-square request stretches a PNG.
    QImage scaled = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Ratio 1 makes the image's logical size equal to the requested pixels.
    scaled.setDevicePixelRatio(1.0);
    return scaled;
}

QImage PLImage::imageCopy(const QImage& image) {
    if (image.isNull()) return {};
    const qreal ratio = image.devicePixelRatio();
    const QSizeF logical = image.deviceIndependentSize();
    // The copy keeps the source's ratio. Its logical size is pixels divided by ratio, so the pixel
    // size comes out the same, rounded up.
    QImage copy = blankImage(logical, ratio);
    QPainter painter(&copy);
    painter.drawImage(QRectF(QPointF(0, 0), logical), image);
    return copy;
}
