/*
 * Tests Preview::load, which turns a path into a kind (image, pdf, text or none) plus an image or
 * text that fits a pane size. Also tests the asynchronous Preview object, whose start callback is
 * dropped once it is cancelled or destroyed. Fixture files go under the test's tmp/preview folder
 * through write(); images are encoded in memory with QBuffer and PDFs drawn with QPdfWriter.
 * residentBytes bounds the memory a huge JPEG may cost.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "KXPelorin/Main/Common/Preview.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using Kind = Preview::Kind;

namespace {

const QSize kPane(400, 300);

fs::path dir() {
    auto path = kxptest::TestEnvironment::current().tmp() / "preview";
    fs::create_directories(path);
    return path;
}

std::string write(const std::string& name, const QByteArray& bytes) {
    const auto path = (dir() / name).string();
    // Written as raw bytes, so data with zero bytes or invalid UTF-8 arrives on disk unchanged.
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
    return path;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x33, 0x99, 0xcc));
    return image;
}

QByteArray pdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 2000, 2000), Qt::red);
        painter.drawText(QPoint(100, 3000), QStringLiteral("hello"));
    }
    return bytes;
}

// The second field of statm counts resident pages; times the page size it gives bytes, e.g. 1000
// pages of 4096 bytes are 4096000.
long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

TEST(PreviewTest, EachKindOfFileShowsWhatItCan) {
    const QByteArray png = encoded(picture(800, 600), "PNG");
    const QByteArray jpeg = encoded(picture(800, 600), "JPEG");
    const QByteArray document = pdf();
    fs::create_directories(dir() / "folder");
    const std::string fifo = (dir() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reading a fifo blocks and /dev/zero never ends, so both cases expect none, meaning load must
    // not read them as text.
    fs::create_symlink("/dev/zero", dir() / "zero");
    struct Case {
        std::string name;
        std::string path;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"png", write("a.png", png), Kind::image},
        {"jpeg", write("a.jpg", jpeg), Kind::image},
        {"pdf", write("a.pdf", document), Kind::pdf},
        {"text", write("a.txt", "hello\n"), Kind::text},
        {"folder", (dir() / "folder").string(), Kind::none},
        {"unknown", write("a.bin", QByteArray("\x01\x00\x02\x00", 4)), Kind::none},
        {"missing", (dir() / "nothing-here").string(), Kind::none},
        {"empty", write("empty.txt", QByteArray()), Kind::none},
        {"truncated png", write("cut.png", png.left(png.size() / 2)), Kind::none},
        {"truncated jpeg", write("cut.jpg", jpeg.left(jpeg.size() / 2)), Kind::none},
        {"truncated pdf", write("cut.pdf", document.left(document.size() / 3)), Kind::none},
        {"corrupt png", write("bad.png", png.left(40) + QByteArray(400, 'x') + png.right(12)), Kind::none},
        {"fifo", fifo, Kind::none},
        {"link to /dev/zero", (dir() / "zero").string(), Kind::none},
    };
    // For image and PDF kinds the result must fit kPane, 400 by 300, so the 800 by 600 pictures
    // come back scaled down.
    for (const auto& c : cases) {
        const auto result = Preview::load(c.path, kPane);
        EXPECT_EQ(result.kind, c.kind) << c.name;
        if (c.kind == Kind::image || c.kind == Kind::pdf) {
            EXPECT_FALSE(result.image.isNull()) << c.name;
            EXPECT_LE(result.image.width(), kPane.width()) << c.name;
            EXPECT_LE(result.image.height(), kPane.height()) << c.name;
        }
    }
    const auto page = Preview::load(cases[2].path, kPane);
    // cases[2] is the PDF. A point one twentieth in from the top left lies in the red rectangle
    // drawn on the page, so full red there shows the page itself was rendered.
    EXPECT_EQ(page.image.pixelColor(page.image.width() / 20, page.image.height() / 20).red(), 255) << "the page drawn";
}

// Each of the bytes 0xff and 0xfe becomes U+FFFD, and 200 KiB of text comes back exactly
// kTextLimit characters long.
TEST(PreviewTest, TextIsCutAtSixtyFourKibibytesAndBadBytesAreReplaced) {
    const auto bad = Preview::load(write("bad.txt", QByteArray("ok \xff\xfe end")), kPane);
    EXPECT_EQ(bad.kind, Kind::text);
    EXPECT_EQ(bad.text, QStringLiteral("ok \uFFFD\uFFFD end"));
    const auto big = Preview::load(write("big.txt", QByteArray(200 * 1024, 'a')), kPane);
    EXPECT_EQ(big.text.size(), Preview::kTextLimit);
}

TEST(PreviewTest, AHugePictureIsDecodedStraightToThePaneSize) {
    std::string path;
    {
        QImage huge(10000, 10000, QImage::Format_Grayscale8);
        huge.fill(128);
        path = write("huge.jpg", encoded(huge, "JPEG"));
    }
    const long before = residentBytes();
    // The pane here is 1600 by 1200, and resident memory may grow by less than 64 MiB. A full
    // 10000 by 10000 decode takes 100 million bytes even at one byte per pixel.
    const auto result = Preview::load(path, QSize(800, 600) * 2);
    const long grown = residentBytes() - before;
    ASSERT_EQ(result.kind, Kind::image);
    EXPECT_LE(result.image.width(), 1600);
    EXPECT_LE(result.image.height(), 1200);
    EXPECT_LT(grown, 64L * 1024 * 1024);
}

// Three previews of one file: one destroyed right after start, one cancelled, one kept. Only the
// kept one's callback may run; the queue is drained again after the first delivery to catch any
// other.
TEST(PreviewTest, AResultForAPreviewNoLongerShownIsDropped) {
    const std::string path = write("a.txt", "hello");
    int delivered = 0;
    {
        Preview gone(path, kPane);
        gone.start([&](const Preview::Result&) { ++delivered; });
    }
    Preview cancelled(path, kPane);
    cancelled.start([&](const Preview::Result&) { ++delivered; });
    cancelled.cancel();
    Preview shown(path, kPane);
    Preview::Result got;
    shown.start([&](const Preview::Result& result) {
        ++delivered;
        got = result;
    });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return delivered > 0; }));
    kxptest::MainQueue::drain();
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(got.text, QStringLiteral("hello"));
}
