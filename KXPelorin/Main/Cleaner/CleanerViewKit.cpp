#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"

#include <QHash>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QTextDocument>
#include <QWidget>

#include <filesystem>
#include <system_error>

#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "Platform/Dispatch.h"
#include "Platform/Workspace.h"

namespace cleanerui {

QString text(const std::string& key) {
    return QString::fromStdString(StringExtension::localized(key, StringExtension::cleanUp()));
}

QString diskSize(std::uint64_t bytes) {
    return QString::fromStdString(NSStringExtension::pl_stringFromDiskSize(static_cast<double>(bytes)));
}

QColor white(double alpha) {
    QColor colour(Qt::white);
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

void fill(QWidget* view, const QColor& colour) {
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, colour);
    view->setPalette(palette);
}

QIcon imageIcon(const QString& imageName) {
    static QHash<QString, QIcon> cache;
    auto found = cache.find(imageName);
    if (found != cache.end()) return *found;
    QIcon icon(QPixmap::fromImage(PLImage::named(imageName)));
    cache.insert(imageName, icon);
    return icon;
}

QPushButton* imageButton(QWidget* parent, const QString& imageName, int side) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    button->setIconSize(QSize(side, side));
    button->setFixedSize(side, side);
    setImage(button, imageName);
    return button;
}

void setImage(QAbstractButton* button, const QString& imageName) {
    button->setIcon(imageIcon(imageName));
    button->setProperty("imageName", imageName);
}

QIcon itemIcon(const PLFileIcon& icon) {
    static QHash<QString, QIcon> cache;
    const QString key = QString::fromStdString(icon.file.string()) + '|' + QString::fromStdString(icon.themeName);
    auto found = cache.find(key);
    if (found != cache.end()) return *found;
    QIcon result;
    std::error_code ec;
    if (!icon.file.empty() && std::filesystem::is_regular_file(icon.file, ec))
        result = QIcon(QString::fromStdString(icon.file.string()));
    if (result.isNull() && !icon.themeName.empty()) result = QIcon::fromTheme(QString::fromStdString(icon.themeName));
    // Themes without the icon, and items without any: our own pictures.
    if (result.isNull())
        result = imageIcon(icon.themeName == "folder" ? QStringLiteral("icon_common_folder")
                                                      : QStringLiteral("icon_common_file"));
    cache.insert(key, result);
    return result;
}

QString plainToolTip(const std::string& text) {
    return Qt::convertFromPlainText(QString::fromStdString(text), Qt::WhiteSpaceNoWrap);
}

QString removeFailText(const platform::Error& error) {
    const std::string key = error.isPermissionDenied() ? "You may not remove this item (%@ %@)"
                                                       : "This item could not be removed (%@ %@)";
    return format(key, error.domain, error.code);
}

QString unreadablePlacesText(const PLUnreadablePlaces& places) {
    QStringList lines;
    for (const auto& place : places) {
        const std::string reason = place.error.isPermissionDenied()
                                       ? StringExtension::localized("access denied", StringExtension::cleanUp())
                                       : place.error.domain + " " + std::to_string(place.error.code);
        lines << format("Could not read %@ (%@)", place.path.string(), reason);
    }
    return lines.join('\n');
}

void reveal(const std::string& path) {
    platform::dispatch::globalQueue()->async([path] { platform::Workspace::reveal(path); });
}

}  // namespace cleanerui
