/*
 * Small helpers the views share: colours, background fills, flat image buttons, icons, and showing
 * a file in the file manager. Icons are cached in function-local hashes that live as long as the
 * process. Image icons are keyed by name, item icons by file path and theme name, so repeated
 * lookups skip loading. An icon resolved for a key stays cached even if its file later changes.
 */
#include "KXPelorin/Main/Common/View/ViewKit.h"

#include <QHash>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <system_error>

#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "KXPelorin/Main/Common/FileIcon.h"
#include "PLLib/Appearance/PLImage.h"
#include "Platform/Dispatch.h"
#include "Platform/Workspace.h"

namespace viewkit {

QColor white(double alpha) {
    QColor colour(Qt::white);
    // `alpha` runs from 0 to 1; 0.5 gives half-transparent white.
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

void fill(QWidget* view, const QColor& colour) {
    // Without auto-fill the palette's Window colour would not be painted.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, colour);
    view->setPalette(palette);
}

QSize listRowSize(int height) { return {0, height}; }

QIcon imageIcon(const QString& imageName) {
    // Filled on first use and never pruned; a name whose image fails to load is cached too.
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
    // The style sheet removes the frame and background, so only the icon shows.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    button->setIconSize(QSize(side, side));
    // The button is fixed at the icon's size, so there is no padding around it.
    button->setFixedSize(side, side);
    setImage(button, imageName);
    return button;
}

void setImage(QAbstractButton* button, const QString& imageName) {
    button->setIcon(imageIcon(imageName));
    // Keeps the name on the button so it can be read back later.
    button->setProperty("imageName", imageName);
}

QIcon itemIcon(const PLFileIcon& icon) {
    static QHash<QString, QIcon> cache;
    // The path and theme name are joined with '|': file "/a/b" with theme "folder" gives
    // "/a/b|folder".
    const QString key = QString::fromStdString(icon.file.string()) + '|' + QString::fromStdString(icon.themeName);
    auto found = cache.find(key);
    if (found != cache.end()) return *found;
    QIcon result;
    // is_regular_file reports failures through `ec` instead of throwing, so an unreadable path
    // falls through to the theme.
    std::error_code ec;
    if (icon.contents) {
        // Large enough for any card; the icon draws smaller sizes from it.
        const QPixmap own = FileIcon::contentsPixmap(icon, QSize(256, 256));
        // A null pixmap leaves `result` null, so the theme lookup below is tried.
        if (!own.isNull()) result = QIcon(own);
    } else if (!icon.file.empty() && std::filesystem::is_regular_file(icon.file, ec)) {
        result = QIcon(QString::fromStdString(icon.file.string()));
    }
    if (result.isNull() && !icon.themeName.empty()) result = QIcon::fromTheme(QString::fromStdString(icon.themeName));
    // Themes without the icon, and items without any: our own pictures.
    if (result.isNull())
        result = imageIcon(icon.themeName == "folder" ? QStringLiteral("icon_common_folder")
                                                      : QStringLiteral("icon_common_file"));
    cache.insert(key, result);
    return result;
}

void reveal(const std::string& path) {
    // The path is captured by value, because the call runs later on a global queue.
    platform::dispatch::globalQueue()->async([path] { platform::Workspace::reveal(path); });
}

}  // namespace viewkit
