/*
 * Tests PLImage::named, which loads an image by bare name from the main bundle's
 * Contents/Resources/Images, and PLImage::imageCopy. PLImageNamed points platform::Bundle::main()
 * at a bundle under the test environment's temporary directory in SetUp and restores the earlier
 * path in TearDown, so the files it writes there are what named finds. The other tests use the
 * built bundle, including one that loads each shipped SVG and PNG and requires at least one
 * non-transparent pixel in each.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QString>

#include <filesystem>
#include <fstream>
#include <string>

#include "PLLib/Appearance/PLImage.h"
#include "Platform/Bundle.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Left half red, right half blue, 20 × 10.
const char* const kHalvesSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10" viewBox="0 0 20 10">)"
    R"(<rect x="0" y="0" width="10" height="10" fill="#FF0000"/>)"
    R"(<rect x="10" y="0" width="10" height="10" fill="#0000FF"/></svg>)";

const char* const kGreenSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="6" height="6"><rect width="6" height="6" fill="#00FF00"/></svg>)";

// The images of a bundle of our own, standing in for the application's.
class PLImageNamed : public testing::Test {
protected:
    void SetUp() override {
        // Saved before setMainForTesting so TearDown can give the later tests the bundle they
        // found.
        previous_ = platform::Bundle::main()->bundlePath();
        const fs::path bundle = kxptest::TestEnvironment::current().tmp() / "Images.app";
        images_ = bundle / "Contents" / "Resources" / "Images";
        fs::create_directories(images_);
        platform::Bundle::setMainForTesting(bundle);
    }
    void TearDown() override { platform::Bundle::setMainForTesting(previous_); }

    void write(const std::string& fileName, const std::string& content) {
        // Binary mode writes the text byte for byte; the temporary stream is flushed and closed at
        // the end of the statement, before named reads the file.
        std::ofstream(images_ / fileName, std::ios::binary) << content;
    }
    void writePng(const std::string& fileName, QSize size, const QColor& color) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(color);
        // A failed ASSERT here leaves only writePng; the test then goes on to read a missing file.
        ASSERT_TRUE(image.save(QString::fromStdString((images_ / fileName).string()), "PNG"));
    }

    fs::path images_;

private:
    fs::path previous_;
};

}  // namespace

TEST_F(PLImageNamed, SvgIsDrawnAtItsOwnSize) {
    write("Halves.svg", kHalvesSvg);
    const QImage image = PLImage::named(QStringLiteral("Halves"));
    ASSERT_FALSE(image.isNull());
    // The size is compared in device-independent pixels, so the SVG must come out at its declared
    // 20 × 10 whatever the pixel ratio.
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(20, 10));
    // x = 4 falls in the red left half and x = 15 in the blue right half.
    EXPECT_EQ(image.pixelColor(4, 5), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(15, 5), QColor(0, 0, 255));
}

TEST_F(PLImageNamed, PngIsReadAsItIs) {
    writePng("Swatch.png", QSize(8, 6), QColor(0, 200, 0));
    const QImage image = PLImage::named(QStringLiteral("Swatch"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(8, 6));
    EXPECT_EQ(image.pixelColor(3, 3), QColor(0, 200, 0));
}

TEST_F(PLImageNamed, SvgIsPreferredOverPng) {
    write("Both.svg", kGreenSvg);
    writePng("Both.png", QSize(6, 6), QColor(255, 0, 0));
    // The SVG's green must win over the PNG's red under the same name.
    EXPECT_EQ(PLImage::named(QStringLiteral("Both")).pixelColor(3, 3), QColor(0, 255, 0));
}

TEST_F(PLImageNamed, MissingOrUnreadableImageIsEmpty) {
    write("Broken.svg", "this is not a picture");
    write("Broken2.png", "neither is this");
    write("Inside.svg", kGreenSvg);
    // Missing, unreadable and empty names give a null image, and so do a relative path and a name
    // with its extension, so only bare names are looked up.
    for (const char* name : {"Absent", "Broken", "Broken2", "", "../Images/Inside", "Inside.svg"})
        EXPECT_TRUE(PLImage::named(QString::fromLatin1(name)).isNull()) << name;
}

TEST(PLImage, MissingApplicationImageIsEmpty) {
    const auto bundle = platform::Bundle::main();
    // The lookup below needs a main bundle, so the test stops here without one.
    ASSERT_TRUE(bundle);
    // The lookup goes to the built bundle, where nothing of that name ships.
    EXPECT_TRUE(PLImage::named(QStringLiteral("NoSuchImageInTheBundle")).isNull());
}

TEST(PLImage, CopyIsTheSamePictureAndNotShared) {
    QImage original(12, 8, QImage::Format_ARGB32_Premultiplied);
    original.fill(Qt::transparent);
    {
        QPainter painter(&original);
        painter.fillRect(0, 0, 6, 8, QColor(10, 120, 230));
    }
    const QImage copy = PLImage::imageCopy(original);
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(copy.size(), original.size());
    EXPECT_EQ(copy.pixelColor(2, 4), QColor(10, 120, 230));
    EXPECT_EQ(copy.pixelColor(9, 4).alpha(), 0);

    // Filling the original after copying must leave the copy as it was, so the copy does not share
    // pixel data with the original.
    original.fill(Qt::black);
    EXPECT_EQ(copy.pixelColor(2, 4), QColor(10, 120, 230));
}

TEST(PLImage, CopyKeepsTheSizeOfAHighResolutionImage) {
    QImage original(40, 20, QImage::Format_ARGB32);
    original.fill(QColor(250, 10, 10));
    // A ratio of 2 makes the 40 × 20 pixel image 20 × 10 in logical size; the copy must keep the
    // pixels and the ratio.
    original.setDevicePixelRatio(2.0);
    const QImage copy = PLImage::imageCopy(original);
    EXPECT_EQ(copy.deviceIndependentSize(), QSizeF(20, 10));
    EXPECT_EQ(copy.devicePixelRatio(), 2.0);
    EXPECT_EQ(copy.size(), QSize(40, 20));
    EXPECT_EQ(copy.pixelColor(39, 19), QColor(250, 10, 10));
}

TEST(PLImage, CopyOfNoImageIsNoImage) { EXPECT_TRUE(PLImage::imageCopy(QImage()).isNull()); }

// Every picture the application ships shows something: a colour the renderer does not take (an
// SVG's eight-digit "#RRGGBBAA") leaves an image of the right size with nothing in it.
TEST(PLImage, EveryShippedImageShowsSomething) {
    auto bundle = platform::Bundle::main();
    ASSERT_TRUE(bundle);
    const fs::path images = bundle->bundlePath() / "Contents" / "Resources" / "Images";
    ASSERT_TRUE(fs::is_directory(images)) << images;
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(images)) {
        const auto extension = entry.path().extension();
        // Only .svg and .png files are checked and counted; anything else in the folder is
        // skipped.
        if (extension != ".svg" && extension != ".png") continue;
        const QImage image = PLImage::named(QString::fromStdString(entry.path().stem().string()));
        ASSERT_FALSE(image.isNull()) << entry.path().filename();
        bool visible = false;
        // The scan stops at the first pixel with non-zero alpha.
        for (int y = 0; y < image.height() && !visible; ++y)
            for (int x = 0; x < image.width() && !visible; ++x) visible = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(visible) << entry.path().filename() << " draws nothing";
        ++checked;
    }
    // Makes an empty or missing set of images fail instead of passing with nothing checked.
    EXPECT_GT(checked, 0);
}
