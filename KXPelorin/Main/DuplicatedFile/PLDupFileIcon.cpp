#include "PLDupFileIcon.h"

#include <QHash>
#include <QIcon>
#include <QPainter>

#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "PLLib/Appearance/PLImage.h"

namespace dupfile {

QPixmap iconFor(const PLFileInterface* file, QSize size) {
    // Theme look-ups are slow; rows repaint often.
    static QHash<QString, QPixmap> cache;
    QString key;
    PLFileIcon icon;
    if (file) {
        icon = file->fileIcon();
        key = icon.file.empty() ? QString::fromStdString(icon.themeName) : QString::fromStdString(icon.file.string());
    }
    const QString cacheKey = key + QLatin1Char('@') + QString::number(size.width());
    if (auto found = cache.constFind(cacheKey); found != cache.constEnd()) return *found;
    QPixmap pixmap;
    if (!icon.file.empty()) pixmap = QIcon(QString::fromStdString(icon.file.string())).pixmap(size);
    if (pixmap.isNull() && !icon.themeName.empty())
        pixmap = QIcon::fromTheme(QString::fromStdString(icon.themeName)).pixmap(size);
    if (pixmap.isNull()) {
        const QImage own = PLImage::named(QStringLiteral("icon_dupfile_others"));
        if (!own.isNull()) pixmap = QPixmap::fromImage(own).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (pixmap.isNull()) {
        pixmap = QPixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(255, 255, 255, 60));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(QPointF(0, 0), size).adjusted(4, 2, -4, -2), 3, 3);
    }
    cache.insert(cacheKey, pixmap);
    return pixmap;
}

}  // namespace dupfile
