/*
 * Picks a row's icon from a file's icon description: the bytes held in it, else its icon file,
 * else the theme icon of that name, else a drawn picture. Results are kept in a static hash, keyed
 * by file path or theme name and by size, for the life of the process.
 */
#include "KXPelorin/Main/Common/FileIcon.h"

#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QPainter>

#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "PLLib/Appearance/PLImage.h"

QPixmap FileIcon::ownPixmap(bool folder, QSize size) {
    const QImage own = PLImage::named(folder ? QStringLiteral("icon_common_folder") : QStringLiteral("icon_common_file"));
    // KeepAspectRatio means a non-square request can get a picture smaller than `size` on one
    // side.
    if (!own.isNull()) return QPixmap::fromImage(own.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // A bundle without its pictures still draws a shape.
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 255, 255, 60));
    painter.setPen(Qt::NoPen);
    // The insets give a page-like shape: for 32×32 it spans x 4 to 28 and y 2 to 30, with 3-pixel
    // corners.
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size).adjusted(4, 2, -4, -2), 3, 3);
    return pixmap;
}

QPixmap FileIcon::contentsPixmap(const PLFileIcon& icon, QSize size) {
    if (!icon.contents) return {};
    // fromRawData wraps the bytes without copying them, so they must outlive the reader; `icon`
    // holds them for the whole call.
    QByteArray bytes = QByteArray::fromRawData(icon.contents->data(), static_cast<qsizetype>(icon.contents->size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A drawing (SVG) is drawn at the size asked, not scaled from its own.
    if (reader.size().isValid() && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(reader.size().scaled(size, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) return {};
    // This only shrinks: a 16×16 image asked for at 32×32 stays 16×16.
    return QPixmap::fromImage(image.size().width() > size.width() || image.size().height() > size.height()
                                  ? image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  : image);
}

namespace {

// Some themes hand back an empty picture rather than none.
bool drawsSomething(const QPixmap& pixmap) {
    if (pixmap.isNull()) return false;
    const QImage image = pixmap.toImage();
    // The scan stops at the first pixel with any alpha, so a fully transparent pixmap costs one
    // full pass, which the cache keeps to once per key.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}

}  // namespace

QPixmap FileIcon::pixmapFor(const PLFileInterface* file, QSize size) {
    // Theme look-ups are slow and rows repaint often: one look-up per icon name and size.
    static QHash<QString, QPixmap> cache;
    PLFileIcon icon;
    if (file) icon = file->fileIcon();
    // The file path wins over the theme name; for example theme name "folder" at 32×32 gives the
    // key "folder@32x32".
    const QString key = (icon.file.empty() ? QString::fromStdString(icon.themeName)
                                           : QString::fromStdString(icon.file.string())) +
                        QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') +
                        QString::number(size.height());
    if (auto found = cache.constFind(key); found != cache.constEnd()) return *found;
    QPixmap pixmap;
    if (icon.contents)
        pixmap = contentsPixmap(icon, size);
    else if (!icon.file.empty())
        pixmap = QIcon(QString::fromStdString(icon.file.string())).pixmap(size);
    // Each source falls through to the next only when it draws nothing; the theme is tried only if
    // it has an icon of that name.
    if (!drawsSomething(pixmap) && !icon.themeName.empty() &&
        QIcon::hasThemeIcon(QString::fromStdString(icon.themeName)))
        pixmap = QIcon::fromTheme(QString::fromStdString(icon.themeName)).pixmap(size);
    if (!drawsSomething(pixmap)) pixmap = ownPixmap(icon.folder, size);
    // Fallback pictures are cached as well, so an icon theme installed later is not used for keys
    // already looked up.
    cache.insert(key, pixmap);
    return pixmap;
}
