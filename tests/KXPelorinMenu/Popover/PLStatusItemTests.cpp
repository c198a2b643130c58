#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QSystemTrayIcon>

#include <algorithm>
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

TEST(PLStatusItem, ItsPictureFollowsTheDesktopsColourScheme) {
    const struct {
        const char* name;
        std::optional<std::uint32_t> portal;
        bool dark;
    } cases[] = {
        {"no portal", std::nullopt, false},
        {"no preference", 0u, false},
        {"dark", 1u, true},
        {"light", 2u, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<kxptest::SettingsPortalFake> portal;
        if (c.portal) portal.emplace(*c.portal);
        menu::AppDelegate delegate;
        delegate.setupMenuItem();
        EXPECT_EQ(delegate.statusItem()->isDark(), c.dark);
    }
    EXPECT_STREQ(PLStatusItem::imageName(true), "trayiconactive_highlighted");
    EXPECT_STREQ(PLStatusItem::imageName(false), "trayiconactive");
}

TEST(PLStatusItem, AChangedSchemeChangesThePicture) {
    kxptest::SettingsPortalFake portal(2u);
    menu::AppDelegate delegate;
    delegate.setupMenuItem();
    ASSERT_FALSE(delegate.statusItem()->isDark());

    portal.changeColorScheme(1);

    EXPECT_TRUE(kxptest::MainQueue::runUntil([&] { return delegate.statusItem()->isDark(); }));
}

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

TEST(PLStatusItem, GnomesTopBarIsDarkWhateverTheScheme) {
    const struct {
        const char* desktop;
        bool alwaysDark;
    } cases[] = {
        {"GNOME", true},         {"ubuntu:GNOME", true}, {"Pop:GNOME", true}, {"GNOME-Classic:GNOME", false},
        {"KDE", false},          {"XFCE", false},        {"X-Cinnamon", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        EXPECT_EQ(PLStatusItem::panelAlwaysDark(std::string(c.desktop)), c.alwaysDark);
    }
}

TEST(PLStatusItem, TheLightPictureShowsOnGnomeWithALightScheme) {
    menutest::useCompanionBundle();
    kxptest::SettingsPortalFake portal(2u);  // light
    kxptest::StatusNotifierWatcherFake watcher;
    const struct {
        const char* desktop;
        bool light;
    } cases[] = {{"ubuntu:GNOME", true}, {"KDE", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        ::setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
        menu::AppDelegate delegate;
        delegate.setupMenuItem();
        PLStatusItem& item = *delegate.statusItem();
        ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return item.icon() != nullptr; }));
        EXPECT_FALSE(item.isDark());
        EXPECT_EQ(item.showsLightPicture(), c.light);
        // The brightest stroke pixel of the shown picture: white on a dark bar, dark grey otherwise.
        const QImage image = item.icon()->icon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
        int brightest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255) brightest = std::max(brightest, qGray(image.pixel(x, y)));
        EXPECT_EQ(brightest > 200, c.light) << brightest;
    }
    ::unsetenv("XDG_CURRENT_DESKTOP");
}

TEST(PLStatusItem, TheIconComesInEverySizeATrayAsksFor) {
    menutest::useCompanionBundle();
    const QIcon icon = PLStatusItem::trayIcon(true);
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
