/*
 * Builds a file preview off the main thread. A worker runs load, which opens the path once as a
 * checked regular file and tries PDF, then picture, then text on that descriptor. A loader
 * returning true has claimed the file even when it shows nothing. The shared cancelled flag is
 * checked before the read and again on the main queue, so a cancelled or destroyed preview never
 * calls done, though a read already running still finishes.
 */
#include "Preview.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPdfDocument>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Dispatch.h"

namespace {

// Refused before decoding: a picture whose reader cannot scale while decoding and whose full
// decode would take more than this.
constexpr std::int64_t kFullDecodeLimit = 64LL * 1024 * 1024;

// An open descriptor of a regular file, or nothing. O_NONBLOCK keeps a FIFO swapped in after
// the lstat from blocking the open; O_NOFOLLOW refuses a link swapped in.
class RegularFile {
public:
    explicit RegularFile(const std::string& path) {
        struct stat before {};
        if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return;
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) return;
        struct stat after {};
        // The inode must match the one from lstat, so a file swapped in between the two checks is
        // refused.
        if (::fstat(fd_, &after) != 0 || !S_ISREG(after.st_mode) || after.st_ino != before.st_ino) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        size_ = after.st_size;
    }
    ~RegularFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    std::int64_t size() const { return size_; }
    // Up to `limit` bytes from `offset`.
    QByteArray read(std::int64_t offset, std::int64_t limit) const {
        QByteArray data;
        // Example: offset 100, limit 50 and size 120 give 20 bytes; an offset past the end gives 0
        // rather than a negative size.
        data.resize(static_cast<qsizetype>(std::max<std::int64_t>(0, std::min(limit, size_ - offset))));
        qsizetype got = 0;
        while (got < data.size()) {
            const ssize_t n = ::pread(fd_, data.data() + got, static_cast<size_t>(data.size() - got), offset + got);
            // End of file or an error stops the loop, and the array is cut to what was read.
            if (n <= 0) break;
            got += n;
        }
        data.resize(got);
        return data;
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::int64_t size_ = 0;
};

// Some readers hand back half a picture for a cut-off file; these formats end in a known way.
bool complete(const QByteArray& format, const RegularFile& file) {
    // PNG needs IEND within its last 12 bytes, JPEG its two-byte marker within the last 1 KiB, and
    // GIF a final ';'; other formats pass.
    if (format == "png") return file.read(std::max<std::int64_t>(0, file.size() - 12), 12).contains("IEND");
    if (format == "jpeg" || format == "jpg") return file.read(std::max<std::int64_t>(0, file.size() - 1024), 1024).contains("\xFF\xD9");
    if (format == "gif") return file.read(file.size() - 1, 1) == QByteArray(1, ';');
    return true;
}

QSize fitted(QSize source, QSize pane) {
    if (source.width() <= pane.width() && source.height() <= pane.height()) return source;
    // This only shrinks; expandedTo keeps a thin picture visible, for example 10000×1 into 100×100
    // gives 100×0, which becomes 100×1.
    return source.scaled(pane, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

bool loadImage(const RegularFile& file, QSize pane, Preview::Result& result) {
    QFile device;
    // DontCloseHandle leaves closing to RegularFile; the pread calls in complete do not move the
    // position the reader reads from.
    if (!device.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return false;
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return false;
    const QByteArray format = reader.format();
    // These fall through to the text loader, so an SVG shows as its source text.
    if (format == "pdf" || format == "svg" || format == "svgz") return false;
    const QSize source = reader.size();
    if (!source.isValid()) return false;
    const QSize target = fitted(source, pane);
    if (target != source) {
        // The cost counts 4 bytes a pixel: 4096×4096 is exactly 64 MiB and allowed, while
        // 4097×4096 is refused when the reader cannot scale.
        if (!reader.supportsOption(QImageIOHandler::ScaledSize) &&
            static_cast<std::int64_t>(source.width()) * source.height() * 4 > kFullDecodeLimit)
            return false;
        reader.setScaledSize(target);
    }
    // Returning true claims the file, so the text loader never shows a picture's bytes.
    if (!complete(format, file)) return true;  // recognised as a picture, but cut off: nothing shown
    QImage image;
    if (!reader.read(&image) || image.isNull()) return true;
    if (image.width() > pane.width() || image.height() > pane.height())
        image = image.scaled(pane, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    result.kind = Preview::Kind::image;
    result.image = std::move(image);
    return true;
}

bool loadPdf(const RegularFile& file, QSize pane, Preview::Result& result) {
    if (!file.read(0, 5).startsWith("%PDF-")) return false;
    // PDFs are read whole; a huge one shows nothing rather than filling memory.
    if (file.size() > kFullDecodeLimit) return true;
    // This runs only for 64 MiB or less, because a larger PDF was claimed just above and left
    // empty.
    QByteArray bytes = file.read(0, file.size());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.error() != QPdfDocument::Error::None ||
        document.pageCount() < 1)
        return true;
    const QSizeF points = document.pagePointSize(0);
    if (points.isEmpty()) return true;
    // Example: a 612×792 point page in an 800×600 pane renders at 463×600.
    QImage page = document.render(0, points.toSize().scaled(pane, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    if (page.isNull()) return true;
    result.kind = Preview::Kind::pdf;
    result.image = std::move(page);
    return true;
}

bool loadText(const RegularFile& file, Preview::Result& result) {
    const QByteArray head = file.read(0, Preview::kTextLimit);
    // A NUL byte in the first 64 KiB marks binary data, which shows nothing.
    if (head.isEmpty() || head.contains('\0')) return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(head);
    // A character cut at the limit is no fault of the file's.
    result.kind = Preview::Kind::text;
    result.text = std::move(text);
    return true;
}

}  // namespace

Preview::Preview(std::string path, QSize pixelSize)
    : path_(std::move(path)), pixelSize_(pixelSize), cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

Preview::~Preview() { cancel(); }

void Preview::cancel() { cancelled_->store(true); }

void Preview::start(std::function<void(const Result&)> done) {
    auto cancelled = cancelled_;
    platform::dispatch::globalQueue()->async([path = path_, size = pixelSize_, cancelled, done = std::move(done)] {
        if (cancelled->load()) return;
        auto result = std::make_shared<Result>(load(path, size));
        platform::dispatch::mainQueue()->async([cancelled, result, done] {
            if (!cancelled->load()) done(*result);
        });
    });
}

Preview::Result Preview::load(const std::string& path, QSize pixelSize) {
    Result result;
    // An empty pane returns none before the file is opened.
    if (pixelSize.width() <= 0 || pixelSize.height() <= 0) return result;
    const RegularFile file(path);
    if (!file.ok() || file.size() == 0) return result;
    // PDF goes first because its five-byte header is cheap to check and the picture reader refuses
    // PDF anyway.
    if (loadPdf(file, pixelSize, result)) return result;
    if (loadImage(file, pixelSize, result)) return result;
    loadText(file, result);
    return result;
}
