#include <gtest/gtest.h>

#include <QSystemTrayIcon>

#include <optional>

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
