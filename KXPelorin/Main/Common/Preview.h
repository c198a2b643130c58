#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What a file looks like in a preview pane: a picture scaled to the pane, the start of a text, a
// PDF's first page, or nothing (the caller shows icon, name and size). Opens regular files only
// and never blocks on one: a FIFO, a device or a link shows nothing. A missing, unreadable,
// truncated or corrupt file shows nothing, without an error.
class Preview {
public:
    enum class Kind { none, image, text, pdf };
    struct Result {
        Kind kind = Kind::none;
        QImage image;  // image and pdf: at most the pane's pixel size
        QString text;  // text: at most the first 64 KiB, invalid UTF-8 replaced
    };

    static constexpr std::int64_t kTextLimit = 64 * 1024;

    // One preview per shown file; `pixelSize` is the pane's size times its device pixel ratio.
    Preview(std::string path, QSize pixelSize);
    ~Preview();
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    // Reads off the main thread and calls `done` on the main queue, unless the preview was
    // cancelled or destroyed by then.
    void start(std::function<void(const Result&)> done);
    void cancel();

    // The whole reading, on the calling thread.
    static Result load(const std::string& path, QSize pixelSize);

private:
    std::string path_;
    QSize pixelSize_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};
