#pragma once

#include <sys/types.h>

#include <QPixmap>
#include <QString>

#include <cstddef>
#include <ctime>
#include <string>
#include <unordered_map>

// The pictures of the process rows, which are refilled on every sampling tick. An icon is a theme
// name, looked up once, or an absolute path (AppImage and Electron programs name large PNGs),
// read again only when the file changes (device, inode, size or modification time). Only a
// regular file is opened, and without blocking: an Icon= naming a FIFO or a device gives no
// picture instead of a frozen window. Main thread only.
class ProcessIconCache {
public:
    static constexpr int side = 16;
    // Larger files are no icon.
    static constexpr off_t maximumFileSize = 16 * 1024 * 1024;

    static ProcessIconCache& shared();

    // An empty pixmap when there is no picture.
    QPixmap pixmap(const std::string& icon);

    // How often a picture file was opened and decoded (for tests and benchmarks).
    std::size_t fileLoads() const { return fileLoads_; }
    void clear();

private:
    struct FileEntry {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        QPixmap pixmap;
    };

    QPixmap loadFile(const std::string& path, FileEntry& entry);

    std::unordered_map<std::string, FileEntry> files_;
    std::unordered_map<std::string, QPixmap> themed_;
    QString themeName_;
    std::size_t fileLoads_ = 0;
};
