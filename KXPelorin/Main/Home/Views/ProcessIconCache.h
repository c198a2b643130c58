#pragma once

#include <sys/types.h>

#include <QImage>
#include <QPixmap>
#include <QString>

#include <atomic>
#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>

// The pictures of the process rows, which are refilled on every sampling tick. An icon is a theme
// name, looked up once, or an absolute path (AppImage and Electron programs name large PNGs),
// read again only when the file changes (device, inode, size or modification time). A file is
// read and decoded on a worker: until it is done a row shows the file's previous picture, or
// none, and the next tick shows the new one. Only a regular file is opened, and without blocking:
// an Icon= naming a FIFO or a device gives no picture instead of a frozen window. Main thread
// only, but for the workers it starts itself.
class ProcessIconCache {
public:
    static constexpr int side = 16;
    // Larger files are no icon.
    static constexpr off_t maximumFileSize = 16 * 1024 * 1024;

    ProcessIconCache();

    static ProcessIconCache& shared();

    // An empty pixmap when there is no picture (yet).
    QPixmap pixmap(const std::string& icon);

    // How often a picture file was opened and decoded (for tests and benchmarks).
    std::size_t fileLoads() const;
    void clear();

    // A picture file's decoded contents at the row's size, or a null image. Any thread.
    static QImage loadFile(const std::string& path);

private:
    struct State;
    std::shared_ptr<State> state_;
};
