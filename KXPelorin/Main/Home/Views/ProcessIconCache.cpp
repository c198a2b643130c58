#include "ProcessIconCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QImageReader>

#include <cerrno>

#include "Platform/UniqueFd.h"

namespace {

// A desktop has a few hundred icons at most; past that the cache starts again.
constexpr std::size_t maximumEntries = 512;

bool sameFile(const struct stat& st, dev_t device, ino_t inode, off_t size, const timespec& modified) {
    return st.st_dev == device && st.st_ino == inode && st.st_size == size && st.st_mtim.tv_sec == modified.tv_sec &&
           st.st_mtim.tv_nsec == modified.tv_nsec;
}

}  // namespace

ProcessIconCache& ProcessIconCache::shared() {
    static ProcessIconCache* cache = new ProcessIconCache;
    return *cache;
}

void ProcessIconCache::clear() {
    files_.clear();
    themed_.clear();
}

QPixmap ProcessIconCache::pixmap(const std::string& icon) {
    if (icon.empty()) return {};
    if (icon.front() != '/') {
        // A theme change gives every name a new picture.
        if (QIcon::themeName() != themeName_) {
            themed_.clear();
            themeName_ = QIcon::themeName();
        }
        if (auto known = themed_.find(icon); known != themed_.end()) return known->second;
        if (themed_.size() >= maximumEntries) themed_.clear();
        QPixmap picture = QIcon::fromTheme(QString::fromStdString(icon)).pixmap(side, side);
        themed_.emplace(icon, picture);
        return picture;
    }
    struct stat st {};
    // stat never opens the file, so a FIFO cannot block it.
    if (::stat(icon.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        files_.erase(icon);
        return {};
    }
    auto known = files_.find(icon);
    if (known != files_.end() && sameFile(st, known->second.device, known->second.inode, known->second.size,
                                          known->second.modified))
        return known->second.pixmap;
    if (known == files_.end()) {
        if (files_.size() >= maximumEntries) files_.clear();
        known = files_.emplace(icon, FileEntry{}).first;
    }
    return loadFile(icon, known->second);
}

QPixmap ProcessIconCache::loadFile(const std::string& path, FileEntry& entry) {
    ++fileLoads_;
    entry.pixmap = QPixmap();
    // Non-blocking: the name may have been swapped for a FIFO since the stat. What was opened is
    // checked again, and its identity is what the entry keeps.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maximumFileSize) {
        entry.device = 0;
        entry.inode = 0;
        return {};
    }
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    entry.size = st.st_size;
    entry.modified = st.st_mtim;
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, n);
        if (bytes.size() > maximumFileSize) return {};
    }
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    const QSize full = reader.size();
    // Scalable pictures (SVG) are drawn at the row's size; bitmaps are scaled down after decoding.
    if (full.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) return {};
    entry.pixmap = QPixmap::fromImage(image.width() > side || image.height() > side
                                          ? image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                          : image);
    return entry.pixmap;
}
