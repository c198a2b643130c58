#pragma once

#include <QPixmap>
#include <QSize>

class PLFileInterface;
struct PLFileIcon;

// A file's or folder's icon for a row: the application's own icon file, else the desktop
// theme's icon, else our own picture of a file or a folder, so no row is blank on a desktop
// without an icon theme. Never a null pixmap. Main thread only (pixmaps).
class FileIcon {
public:
    FileIcon() = delete;

    static QPixmap pixmapFor(const PLFileInterface* file, QSize size);
    // Our own picture alone.
    static QPixmap ownPixmap(bool folder, QSize size);
    // The icon's own file at most `size`, drawn from the bytes read when it was checked, never
    // from its path; null when it has none or they are no picture.
    static QPixmap contentsPixmap(const PLFileIcon& icon, QSize size);
};
