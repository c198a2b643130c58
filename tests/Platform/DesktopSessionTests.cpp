/*
 * Tests platform::DesktopSession against session fakes. A kxptest::SettingsPortalFake holds a
 * colour-scheme value for the portal, and a kxptest::FileManagerOwner holds a bus name for the
 * length of its scope. Change notifications arrive asynchronously, so each test runs
 * kxptest::MainQueue::runUntil until the watched callback has recorded the expected number of
 * changes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Platform/DesktopSession.h"
#include "support/FileManagerOwner.h"
#include "support/MainQueue.h"
#include "support/SettingsPortalFake.h"

using platform::DesktopSession;
using Scheme = DesktopSession::ColorScheme;

TEST(DesktopSession, ReadsTheColourSchemeFromThePortal) {
    const struct {
        const char* name;
        std::optional<std::uint32_t> stored;
        Scheme expected;
    } cases[] = {
        {"dark", 1u, Scheme::dark},
        {"light", 2u, Scheme::light},
        {"no preference", 0u, Scheme::noPreference},
        {"a value the portal does not define", 7u, Scheme::noPreference},
        {"setting unknown to the portal", std::nullopt, Scheme::noPreference},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake per case, so each reading sees only that case's value.
        kxptest::SettingsPortalFake portal(c.stored);
        EXPECT_EQ(DesktopSession::colorScheme(), c.expected);
    }
}

TEST(DesktopSession, WithoutAPortalThereIsNoPreference) {
    EXPECT_EQ(DesktopSession::colorScheme(), Scheme::noPreference);
}

TEST(DesktopSession, FollowsTheSchemeThePortalAnnounces) {
    kxptest::SettingsPortalFake portal(2u);
    std::vector<Scheme> seen;
    // watchColorScheme returns false when it cannot watch. The callback gets the new scheme each
    // time the portal announces a change.
    ASSERT_TRUE(DesktopSession::watchColorScheme([&](Scheme scheme) { seen.push_back(scheme); }));

    portal.changeColorScheme(1);
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return !seen.empty(); }));
    portal.changeColorScheme(2);
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return seen.size() == 2; }));

    EXPECT_EQ(seen, (std::vector<Scheme>{Scheme::dark, Scheme::light}));
}

TEST(DesktopSession, TellsWhenANameGainsAndLosesItsOwner) {
    const char* name = "org.freedesktop.FileManager1";
    std::vector<bool> changes;
    // The name starts without an owner. Creating the owner should report true, and destroying it
    // should report false.
    ASSERT_TRUE(DesktopSession::watchNameOwner(name, [&](bool hasOwner) { changes.push_back(hasOwner); }));
    EXPECT_FALSE(DesktopSession::nameHasOwner(name));
    {
        kxptest::FileManagerOwner owner;
        ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return !changes.empty(); }));
        EXPECT_TRUE(DesktopSession::nameHasOwner(name));
    }
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return changes.size() == 2; }));

    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    // A string that is not a valid bus name makes watchNameOwner return false.
    EXPECT_FALSE(DesktopSession::watchNameOwner("not a bus name", [](bool) {}));
}
