#include <gtest/gtest.h>

#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QImage>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorinMenu/AppDelegate.h"
#include "KXPelorinMenu/Popover/PLStatusItem.h"
#include "support/MainQueue.h"
#include "support/SettingsPortalFake.h"
#include "support/StatusNotifierWatcherFake.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

using menu::PLStatusItem;

TEST(PLStatusItem, WaitsForATrayAndIsMadeWhenAWatcherAppears) {
    menutest::useCompanionBundle();  // its pictures
    menu::AppDelegate delegate;
    delegate.setupMenuItem();
    PLStatusItem& item = *delegate.statusItem();
    EXPECT_EQ(item.icon(), nullptr);
    EXPECT_EQ(item.generation(), 0);

    kxptest::StatusNotifierWatcherFake watcher;

    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return item.icon() != nullptr; }));
    EXPECT_EQ(item.generation(), 1);
    EXPECT_FALSE(item.icon()->icon().isNull());
}

namespace {

// The icon as a panel of that colour shows it, grabbed from the screen's widgets.
QImage onPanel(const QIcon& icon, const QColor& panel, int size) {
    QWidget bar;
    bar.setAutoFillBackground(true);
    QPalette palette = bar.palette();
    palette.setColor(QPalette::Window, panel);
    bar.setPalette(palette);
    bar.resize(size + 8, size + 8);
    QLabel picture(&bar);
    picture.setGeometry(4, 4, size, size);
    picture.setPixmap(icon.pixmap(QSize(size, size)));
    bar.show();
    return bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels that stand out from the panel: a grey level at least 100 away from it.
int standingOut(const QImage& image, const QColor& panel) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - qGray(panel.rgb())) >= 100) ++count;
    return count;
}

}  // namespace

TEST(PLStatusItem, ThePictureReadsOnLightAndDarkPanelsWhateverTheDesktopAndScheme) {
    menutest::useCompanionBundle();
    kxptest::StatusNotifierWatcherFake watcher;
    // Cinnamon's default panel is dark under a light scheme; KDE's and XFCE's follow the theme;
    // GNOME's top bar is black in both.
    const struct {
        const char* desktop;
        std::uint32_t scheme;  // 1 dark, 2 light
    } cases[] = {{"X-Cinnamon", 2}, {"X-Cinnamon", 1}, {"KDE", 2}, {"KDE", 1}, {"ubuntu:GNOME", 2}, {"XFCE", 2}};
    const QColor panels[] = {QColor(0xF2, 0xF2, 0xF2), QColor(0x30, 0x30, 0x30), Qt::black, Qt::white};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + (c.scheme == 1 ? " dark" : " light"));
        kxptest::SettingsPortalFake portal(c.scheme);
        ::setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
        menu::AppDelegate delegate;
        delegate.setupMenuItem();
        PLStatusItem& item = *delegate.statusItem();
        ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return item.icon() != nullptr; }));
        for (int size : {16, 22}) {
            for (const QColor& panel : panels) {
                const QImage shot = onPanel(item.icon()->icon(), panel, size);
                // The glyph's stroke, not a speck: a good part of it stands out on every panel.
                EXPECT_GE(standingOut(shot, panel), size * 2) << panel.name().toStdString() << " at " << size;
            }
        }
    }
    ::unsetenv("XDG_CURRENT_DESKTOP");
}

TEST(PLStatusItem, TheIconComesInEverySizeATrayAsksFor) {
    menutest::useCompanionBundle();
    const QIcon icon = PLStatusItem::trayIcon();
    std::vector<int> sizes;
    for (const QSize& size : icon.availableSizes()) sizes.push_back(size.width());
    EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64}));
    // Drawn at 64, not enlarged from 22: the outline keeps a hard edge (fully opaque pixels
    // with fully transparent neighbours two pixels away).
    const QImage large = icon.pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(large.size(), QSize(64, 64));
    int opaque = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (qAlpha(large.pixel(x, y)) == 255) ++opaque;
    EXPECT_GT(opaque, 300);
    int hardEdges = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 2; x < 64; ++x)
            if (qAlpha(large.pixel(x, y)) == 255 && qAlpha(large.pixel(x - 2, y)) == 0) ++hardEdges;
    EXPECT_GT(hardEdges, 10);
}
