#include "ProcessIconCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QIcon>
#include <QImageReader>

#include <cerrno>

#include "Platform/Dispatch.h"
#include "Platform/UniqueFd.h"

namespace {

// A desktop has a few hundred icons at most; past that the cache starts again.
constexpr std::size_t maximumEntries = 512;

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileIdentity of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

}  // namespace

struct ProcessIconCache::State {
    struct FileEntry {
        FileIdentity identity;  // of the file the pixmap (or the load under way) comes from
        QPixmap pixmap;         // of the last load; kept while a newer one runs
        bool loading = false;
    };
    std::unordered_map<std::string, FileEntry> files;
    std::unordered_map<std::string, QPixmap> themed;
    QString themeName;
    std::atomic<std::size_t> fileLoads{0};
};

ProcessIconCache::ProcessIconCache() : state_(std::make_shared<State>()) {}

ProcessIconCache& ProcessIconCache::shared() {
    static ProcessIconCache* cache = new ProcessIconCache;
    return *cache;
}

std::size_t ProcessIconCache::fileLoads() const { return state_->fileLoads.load(); }

void ProcessIconCache::clear() {
    state_->files.clear();
    state_->themed.clear();
}

QPixmap ProcessIconCache::pixmap(const std::string& icon) {
    auto& state = *state_;
    if (icon.empty()) return {};
    if (icon.front() != '/') {
        // A theme change gives every name a new picture.
        if (QIcon::themeName() != state.themeName) {
            state.themed.clear();
            state.themeName = QIcon::themeName();
        }
        if (auto known = state.themed.find(icon); known != state.themed.end()) return known->second;
        if (state.themed.size() >= maximumEntries) state.themed.clear();
        QPixmap picture = QIcon::fromTheme(QString::fromStdString(icon)).pixmap(side, side);
        state.themed.emplace(icon, picture);
        return picture;
    }
    struct stat st {};
    // stat never opens the file, so a FIFO cannot block it.
    if (::stat(icon.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        state.files.erase(icon);
        return {};
    }
    const FileIdentity identity = FileIdentity::of(st);
    auto known = state.files.find(icon);
    if (known == state.files.end()) {
        if (state.files.size() >= maximumEntries) state.files.clear();
        known = state.files.emplace(icon, State::FileEntry{}).first;
    } else if (known->second.identity == identity) {
        return known->second.pixmap;
    }
    State::FileEntry& entry = known->second;
    entry.identity = identity;
    if (!entry.loading) {
        entry.loading = true;
        std::weak_ptr<State> weak = state_;
        platform::dispatch::globalQueue(platform::dispatch::QoS::utility)->async([weak, icon, identity] {
            auto state = weak.lock();
            if (!state) return;
            ++state->fileLoads;
            QImage image = loadFile(icon);
            platform::dispatch::mainQueue()->async([weak, icon, identity, image = std::move(image)] {
                auto state = weak.lock();
                if (!state) return;
                auto entry = state->files.find(icon);
                if (entry == state->files.end()) return;
                entry->second.loading = false;
                entry->second.pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
                // The file changed again while it was read: the next look starts another load.
                if (!(entry->second.identity == identity)) entry->second.identity = FileIdentity{};
            });
        });
    }
    return entry.pixmap;
}

QImage ProcessIconCache::loadFile(const std::string& path) {
    // Non-blocking: the name may have been swapped for a FIFO since it was looked at. What was
    // opened is checked again.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maximumFileSize) return {};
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
    if (image.isNull() || (image.width() <= side && image.height() <= side)) return image;
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
