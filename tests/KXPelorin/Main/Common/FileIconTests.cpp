/*
 * Tests that an application's icon is drawn from the same file PLFileObject resolved, for both the
 * list-row path and the card path. Each pass writes a green icon inside a fresh bundle and checks
 * that fileIcon() points at it. It then swaps the icon for a link to a red picture; the centre
 * pixel drawn must stay green.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <filesystem>
#include <functional>
#include <string>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/Main/Common/FileIcon.h"
#include "KXPelorin/Main/Common/View/ViewKit.h"
#include "support/AppBundleFixture.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

void writePicture(const fs::path& file, const QColor& colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

// Reads the centre pixel as a #rrggbb name, so a solid 16 by 16 fill compares as one colour
// string.
std::string middle(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2).name().toStdString();
}

}  // namespace

// An application's icon is checked as read through the bundle's folder, no link followed: the
// picture drawn is the file checked, even once its path leads elsewhere.
TEST(FileIcon, AnApplicationsIconIsTheFileCheckedEvenOnceItsPathIsALink) {
    const struct {
        const char* name;
        std::function<QPixmap(const PLFileObject&)> draw;
    } drawers[] = {
        {"row", [](const PLFileObject& file) { return FileIcon::pixmapFor(&file, QSize(32, 32)); }},
        {"card", [](const PLFileObject& file) { return viewkit::itemIcon(file.fileIcon()).pixmap(QSize(32, 32)); }},
    };
    const fs::path root = kxptest::TestEnvironment::current().tmp() / "icons";
    writePicture(root / "elsewhere/Other.png", Qt::red);
    for (const auto& d : drawers) {
        SCOPED_TRACE(d.name);
        // Each drawer gets its own bundle, so one pass's link cannot affect the other.
        const fs::path app = kxptest::makeAppBundle(root, std::string("Painter-") + d.name, "com.example.painter", {});
        kxptest::writeInfoPlist(app, "com.example.painter", platform::Dict{{"CFBundleIconFile", "AppIcon"}});
        const fs::path icon = app / "Contents/Resources/AppIcon.png";
        writePicture(icon, Qt::green);

        PLFileObject file(app.string());
        ASSERT_EQ(file.fileIcon().file, icon);
        fs::remove(icon);
        fs::create_symlink(root / "elsewhere/Other.png", icon);

        EXPECT_EQ(middle(d.draw(file)), QColor(Qt::green).name().toStdString());
    }
}
