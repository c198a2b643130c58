/*
 * Tests how installation channels are recorded in the shared PLUserConfiguration store under the
 * PID, PARTNER and PREPARTNER keys and read back through the getters. The first non-empty channel
 * becomes both PID and PARTNER; each later one replaces PID, keeps PARTNER and records itself with
 * the previous PID in PREPARTNER. The tests expect each one to start from an empty store.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "KXPelorinLib/LegacyVersionCompatibility/LegacyVersionCompatibility.h"
#include "KXPelorinLib/LegacyVersionCompatibility/PLUserConfiguration.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::TestEnvironment;

namespace {

PLUserConfiguration& store() { return PLUserConfiguration::sharedInstance(); }

// The store folder for the default layout, under the test's system root.
fs::path storeFolder() { return TestEnvironment::current().systemRoot() / "var/lib/kxpelorin/Config"; }

}  // namespace

TEST(LegacyVersionCompatibility, FirstInstallationStoresTheChannelAsPIDAndPartner) {
    LegacyVersionCompatibility::setPID("web_a");
    EXPECT_EQ(LegacyVersionCompatibility::getPID(), "web_a");
    EXPECT_EQ(LegacyVersionCompatibility::getPartner(), "web_a");
    EXPECT_EQ(LegacyVersionCompatibility::getPrePartner(), std::nullopt);
    // On disk as the other programs read it: hex of the text.
    EXPECT_EQ(store().readRawValueFrom("PID"), "7765625F61");
}

TEST(LegacyVersionCompatibility, LaterInstallationsKeepThePartnerAndRecordTheirPredecessor) {
    LegacyVersionCompatibility::setPID("p");
    LegacyVersionCompatibility::setPID("q");
    EXPECT_EQ(LegacyVersionCompatibility::getPID(), "q");
    EXPECT_EQ(LegacyVersionCompatibility::getPartner(), "p");
    // PREPARTNER joins the new PID, the text _Installed and the PID it replaces; only the latest
    // pair is kept, as the r step shows.
    EXPECT_EQ(LegacyVersionCompatibility::getPrePartner(), "q_Installedp");

    LegacyVersionCompatibility::setPID("r");
    EXPECT_EQ(LegacyVersionCompatibility::getPID(), "r");
    EXPECT_EQ(LegacyVersionCompatibility::getPartner(), "p");
    EXPECT_EQ(LegacyVersionCompatibility::getPrePartner(), "r_Installedq");
}

TEST(LegacyVersionCompatibility, ReinstallingTheSameChannelRecordsItTwice) {
    LegacyVersionCompatibility::setPID("p");
    LegacyVersionCompatibility::setPID("p");
    EXPECT_EQ(LegacyVersionCompatibility::getPrePartner(), "p_Installedp");
    EXPECT_EQ(LegacyVersionCompatibility::getPartner(), "p");
}

TEST(LegacyVersionCompatibility, AbsentOrEmptyChannelChangesNothing) {
    LegacyVersionCompatibility::setPID(std::nullopt);
    LegacyVersionCompatibility::setPID("");
    // Neither an absent nor an empty channel even creates the store folder.
    EXPECT_FALSE(fs::exists(storeFolder()));

    LegacyVersionCompatibility::setPID("p");
    LegacyVersionCompatibility::setPID("");
    EXPECT_EQ(LegacyVersionCompatibility::getPID(), "p");
    // The empty channel leaves PID and PREPARTNER as the first installation left them.
    EXPECT_EQ(LegacyVersionCompatibility::getPrePartner(), std::nullopt);
}

TEST(LegacyVersionCompatibility, EmptyPartnerIsFilledAndEmptyPreviousPIDIsNotRecorded) {
    ASSERT_TRUE(store().setStringValue("", "PARTNER"));
    ASSERT_TRUE(store().setStringValue("", "PID"));
    // An empty PARTNER counts as unset and takes the new channel; an empty previous PID gives no
    // PREPARTNER.
    LegacyVersionCompatibility::setPID("q");
    EXPECT_EQ(LegacyVersionCompatibility::getPID(), "q");
    EXPECT_EQ(LegacyVersionCompatibility::getPartner(), "q");
    EXPECT_EQ(LegacyVersionCompatibility::getPrePartner(), std::nullopt);
}

TEST(LegacyVersionCompatibility, GettersReadTheStoredTextOrNothing) {
    EXPECT_EQ(LegacyVersionCompatibility::getMID(), std::nullopt);
    EXPECT_EQ(LegacyVersionCompatibility::getMID2(), std::nullopt);
    EXPECT_EQ(LegacyVersionCompatibility::getPartner(), std::nullopt);

    // Written by hand as another program would: the store's own encoding, either case.
    kxptest::FixtureTree(storeFolder()).file("MID", "6D31").file("MID2", "6d32").file("PREPARTNER", "");
    EXPECT_EQ(LegacyVersionCompatibility::getMID(), "m1");
    EXPECT_EQ(LegacyVersionCompatibility::getMID2(), "m2");
    EXPECT_EQ(LegacyVersionCompatibility::getPrePartner(), "");
}

TEST(LegacyVersionCompatibility, FailedInstallationStepLeavesThePreviousIdentifiers) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root may write into a read-only folder";
    LegacyVersionCompatibility::setPID("p");
    LegacyVersionCompatibility::setPID("q");

    // Removing write rights from the store folder makes the third installation's writes fail.
    fs::permissions(storeFolder(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    LegacyVersionCompatibility::setPID("r");
    // Gives the owner write rights back before the checks, which only read.
    fs::permissions(storeFolder(), fs::perms::owner_write, fs::perm_options::add);

    // All three keys still hold what the q installation stored.
    EXPECT_EQ(LegacyVersionCompatibility::getPID(), "q");
    EXPECT_EQ(LegacyVersionCompatibility::getPartner(), "p");
    EXPECT_EQ(LegacyVersionCompatibility::getPrePartner(), "q_Installedp");
}
