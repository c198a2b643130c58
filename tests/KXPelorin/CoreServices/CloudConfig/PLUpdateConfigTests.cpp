/*
 * Tests PLUpdateConfig, which holds an offered app update. readFromJson reads nine text attributes
 * from an "attributes" object; desc and pictures are "||"-split lists, and the digest is
 * lower-cased. isInstallable needs a download address and a 32-digit lowercase hex digest.
 * saveForceInfoToUserDefaults, readFroceInfoFromUserDefaults and removeForceInfoFromUserDefaults
 * move the forced-update fields through the standard user defaults under "Update_" keys, which
 * these tests share.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CloudReplyFixture.h"
#include "KXPelorin/CoreServices/CloudConfig/PLUpdateConfig.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"
#include "Platform/Value.h"

namespace {

using Texts = std::vector<std::string>;

using cloudtest::json;

// Wraps the given JSON object text as "attributes" and expects the read to succeed, so each case
// only writes the attributes it checks.
PLUpdateConfig readAttributes(const std::string& attributes) {
    PLUpdateConfig config;
    EXPECT_TRUE(config.readFromJson(json(R"({"attributes":)" + attributes + "}")));
    return config;
}

// Fills every stored field with distinct values, including an empty picture name, so a save and
// read-back can be compared field by field; the interval of 99 is there to show it is not stored.
PLUpdateConfig offeredForcedUpdate() {
    PLUpdateConfig config;
    config.setForceUpdate(true);
    config.setEnable(true);
    config.setVersion("2.1.0");
    config.setUpdateVersion("2100");
    config.setDesc({"Faster scans", "Fixes"});
    config.setDownloadUrl("https://127.0.0.1/pkg/new.pkg");
    config.setPictures({"a.png", ""});
    config.setDownloadMd5("0123456789abcdef0123456789abcdef");
    config.setPopInterval(99);
    return config;
}

// The eight keys that saving writes and removal deletes; the pop interval is not among them.
const char* const kStoredKeys[] = {"Update_ForceUpdate", "Update_Enable",   "Update_Version",  "Update_UpdateVersion",
                                   "Update_Desc",        "Update_DownloadUrl", "Update_Pictures", "Update_DownloadMd5"};

}  // namespace

// The initial desc is one built-in release note, and the interval is 30.
TEST(PLUpdateConfig, StartsWithTheInitialValues) {
    PLUpdateConfig config;
    EXPECT_FALSE(config.enable());
    EXPECT_EQ(config.version(), "");
    EXPECT_EQ(config.updateVersion(), "");
    EXPECT_FALSE(config.forceUpdate());
    EXPECT_EQ(config.popInterval(), 30);
    EXPECT_EQ(config.desc(), Texts{"已知问题修复，提升您的使用体验"});
    EXPECT_EQ(config.downloadMd5(), "");
    EXPECT_TRUE(config.pictures().empty());
    // No download host is set by default: no package address either.
    EXPECT_EQ(config.downloadUrl(), "");
    EXPECT_FALSE(config.isInstallable());
}

// With KXP_SETTING_DOWNLOAD_URL set before construction, the default address joins that host and a
// fixed package path with a single slash.
TEST(PLUpdateConfig, DefaultPackageAddressIsOnTheDownloadHost) {
    ::setenv("KXP_SETTING_DOWNLOAD_URL", "https://127.0.0.1:8443/", 1);
    EXPECT_EQ(PLUpdateConfig().downloadUrl(), "https://127.0.0.1:8443/mac_orbwell/Orbwell_sid+h_mac.pkg");
}

// Upper-case digest digits come back lower case, which is what lets isInstallable accept them
// here.
TEST(PLUpdateConfig, ReadsTheNineAttributes) {
    auto config = readAttributes(R"({"enable":"1","version":"3.0","updateversion":"300","forceupdate":"1",
        "popinterval":"60","des":"one||two","downloadurl":"https://127.0.0.1/x.pkg",
        "downloadmd5":"0123456789ABCDEF0123456789abcdef","pictures":"p1.png||p2.png"})");
    EXPECT_TRUE(config.enable());
    EXPECT_EQ(config.version(), "3.0");
    EXPECT_EQ(config.updateVersion(), "300");
    EXPECT_TRUE(config.forceUpdate());
    EXPECT_EQ(config.popInterval(), 60);
    EXPECT_EQ(config.desc(), (Texts{"one", "two"}));
    EXPECT_EQ(config.downloadUrl(), "https://127.0.0.1/x.pkg");
    EXPECT_EQ(config.downloadMd5(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(config.pictures(), (Texts{"p1.png", "p2.png"}));
    EXPECT_TRUE(config.isInstallable());
}

// In the raw JSON, "\\n" decodes to a backslash followed by n in the attribute; desc turns these
// two-character escapes into a real line feed or tab before splitting. An empty text gives one
// empty note, replacing the built-in one.
TEST(PLUpdateConfig, ReleaseNotesTurnEscapesIntoLineFeedsAndTabsBeforeSplitting) {
    EXPECT_EQ(readAttributes(R"({"des":"a\\nb||c"})").desc(), (Texts{"a\nb", "c"}));
    EXPECT_EQ(readAttributes(R"({"des":"x\\ty\\n"})").desc(), (Texts{"x\ty\n"}));
    EXPECT_EQ(readAttributes(R"({"des":""})").desc(), Texts{""});
    EXPECT_EQ(readAttributes(R"({"des":"a||||b"})").desc(), (Texts{"a", "", "b"}));
}

// Pictures split the same way, so an empty text gives one empty name, unlike the initial empty
// list.
TEST(PLUpdateConfig, PicturesKeepEmptyPieces) {
    EXPECT_EQ(readAttributes(R"({"pictures":""})").pictures(), Texts{""});
    EXPECT_EQ(readAttributes(R"({"pictures":"||x"})").pictures(), (Texts{"", "x"}));
}

// Attributes that are not texts are skipped and leave their initial values; the unreadable "soon"
// also keeps the interval at 30, whereas the main config's total interval becomes 0 in that case.
TEST(PLUpdateConfig, SkipsValuesThatAreNotTextAndUnreadableIntervals) {
    auto config = readAttributes(R"({"enable":1,"version":2,"forceupdate":true,"popinterval":"soon",
        "des":["x"],"downloadmd5":null,"pictures":{}})");
    EXPECT_FALSE(config.enable());
    EXPECT_EQ(config.version(), "");
    EXPECT_FALSE(config.forceUpdate());
    EXPECT_EQ(config.popInterval(), 30);
    EXPECT_EQ(config.desc(), Texts{"已知问题修复，提升您的使用体验"});
    EXPECT_EQ(config.downloadMd5(), "");
    EXPECT_TRUE(config.pictures().empty());
}

// Only a dictionary under "attributes" counts: one given as JSON text, or a missing one, is
// refused and changes nothing, while an empty object is enough for true.
TEST(PLUpdateConfig, NeedsAnAttributesObject) {
    PLUpdateConfig config;
    EXPECT_FALSE(config.readFromJson({}));
    EXPECT_FALSE(config.readFromJson(json(R"({"attributes":"{\"enable\":\"1\"}"})")));
    EXPECT_FALSE(config.readFromJson(json(R"({"value":"{}"})")));
    EXPECT_FALSE(config.enable());
    EXPECT_TRUE(config.readFromJson(json(R"({"attributes":{}})")));
}

// A 31- or 33-digit digest, a non-hex letter and upper case all fail. The setter keeps the text as
// given, so upper case set directly fails, while the attribute read lower-cases it and passes; a
// read without any digest is never installable.
TEST(PLUpdateConfig, IsInstallableOnlyWithAWellFormedDigest) {
    const struct {
        const char* md5;
        bool installable;
    } cases[] = {
        {"", false},
        {"d41d8cd98f00b204e9800998ecf8427e", true},
        {"d41d8cd98f00b204e9800998ecf8427", false},
        {"d41d8cd98f00b204e9800998ecf8427e0", false},
        {"z41d8cd98f00b204e9800998ecf8427e", false},
        {"D41D8CD98F00B204E9800998ECF8427E", false},
    };
    for (const auto& c : cases) {
        PLUpdateConfig config;
        config.setDownloadUrl("https://127.0.0.1/x.pkg");
        config.setDownloadMd5(c.md5);
        EXPECT_EQ(config.isInstallable(), c.installable) << c.md5;
    }
    // What the service sends in upper case is read in lower case and so passes.
    EXPECT_TRUE(readAttributes(R"({"downloadmd5":"D41D8CD98F00B204E9800998ECF8427E"})").isInstallable());
    EXPECT_FALSE(readAttributes(R"({"version":"9"})").isInstallable());
}

// Saving goes to the standard defaults; synchronize flushes them so the property list file can be
// read directly. Flags are stored as booleans and lists as arrays, and no interval key is written.
TEST(PLUpdateConfig, StoresTheForcedUpdateInTheStandardDefaultsWithItsDigest) {
    offeredForcedUpdate().saveForceInfoToUserDefaults();

    auto defaults = platform::UserDefaults::standard();
    ASSERT_TRUE(defaults->synchronize());
    auto file = platform::PropertyList::readFile(defaults->filePath());
    ASSERT_TRUE(file.ok());
    const platform::Value& stored = *file;
    EXPECT_EQ(stored["Update_ForceUpdate"], platform::Value(true));
    EXPECT_EQ(stored["Update_Enable"], platform::Value(true));
    EXPECT_EQ(stored["Update_Version"], platform::Value("2.1.0"));
    EXPECT_EQ(stored["Update_UpdateVersion"], platform::Value("2100"));
    EXPECT_EQ(stored["Update_Desc"], platform::Value(platform::Array{"Faster scans", "Fixes"}));
    EXPECT_EQ(stored["Update_DownloadUrl"], platform::Value("https://127.0.0.1/pkg/new.pkg"));
    EXPECT_EQ(stored["Update_Pictures"], platform::Value(platform::Array{"a.png", ""}));
    EXPECT_EQ(stored["Update_DownloadMd5"], platform::Value("0123456789abcdef0123456789abcdef"));
    EXPECT_TRUE(stored["Update_PopInterval"].isNull());
    EXPECT_EQ(defaults->filePath().filename(), "com.orb.solvane.web.plist");
}

// Read-back returns true and restores all eight stored fields; the interval stays at its initial
// 30 because it was never stored.
TEST(PLUpdateConfig, ReadsTheStoredForcedUpdateBack) {
    offeredForcedUpdate().saveForceInfoToUserDefaults();

    PLUpdateConfig config;
    EXPECT_TRUE(config.readFroceInfoFromUserDefaults());
    EXPECT_TRUE(config.forceUpdate());
    EXPECT_TRUE(config.enable());
    EXPECT_EQ(config.version(), "2.1.0");
    EXPECT_EQ(config.updateVersion(), "2100");
    EXPECT_EQ(config.desc(), (Texts{"Faster scans", "Fixes"}));
    EXPECT_EQ(config.downloadUrl(), "https://127.0.0.1/pkg/new.pkg");
    EXPECT_EQ(config.pictures(), (Texts{"a.png", ""}));
    EXPECT_EQ(config.downloadMd5(), "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(config.isInstallable());
    EXPECT_EQ(config.popInterval(), 30);
}

// An empty digest is stored and read back as empty, so the read succeeds but the update is not
// installable.
TEST(PLUpdateConfig, StoredForcedUpdateWithoutDigestIsNotInstallable) {
    auto offered = offeredForcedUpdate();
    offered.setDownloadMd5("");
    offered.saveForceInfoToUserDefaults();

    PLUpdateConfig config;
    ASSERT_TRUE(config.readFroceInfoFromUserDefaults());
    EXPECT_EQ(config.downloadMd5(), "");
    EXPECT_FALSE(config.isInstallable());
}

// Reading goes key by key and returns false at the first required key that is missing or of
// another type, keeping the fields already set. First only ForceUpdate exists, so enable stays
// false; then Version is a number, so Desc is never reached and the built-in note remains.
TEST(PLUpdateConfig, ReadingStopsAtTheFirstMissingRequiredKeyKeepingWhatItSet) {
    auto defaults = platform::UserDefaults::standard();
    defaults->set("Update_ForceUpdate", true);
    PLUpdateConfig config;
    EXPECT_FALSE(config.readFroceInfoFromUserDefaults());
    EXPECT_TRUE(config.forceUpdate());
    EXPECT_FALSE(config.enable());

    defaults->set("Update_Enable", true);
    defaults->set("Update_Version", std::int64_t{2});  // not a text
    defaults->set("Update_Desc", platform::Array{"kept"});
    PLUpdateConfig second;
    EXPECT_FALSE(second.readFroceInfoFromUserDefaults());
    EXPECT_TRUE(second.enable());
    EXPECT_EQ(second.desc(), Texts{"已知问题修复，提升您的使用体验"});
}

// With the required keys present, wrongly typed optional keys are skipped and the read still
// returns true. A desc array holding one non-text element is skipped whole, keeping the built-in
// note.
TEST(PLUpdateConfig, OptionalKeysOfAnotherTypeAreSkipped) {
    auto defaults = platform::UserDefaults::standard();
    defaults->set("Update_ForceUpdate", false);
    defaults->set("Update_Enable", true);
    defaults->set("Update_Version", "1.0");
    defaults->set("Update_UpdateVersion", "100");
    defaults->set("Update_Desc", platform::Array{"ok", std::int64_t{3}});
    defaults->set("Update_DownloadUrl", std::int64_t{1});
    defaults->set("Update_Pictures", "one.png");
    defaults->set("Update_DownloadMd5", platform::Array{});

    PLUpdateConfig config;
    ASSERT_TRUE(config.readFroceInfoFromUserDefaults());
    EXPECT_FALSE(config.forceUpdate());
    EXPECT_EQ(config.version(), "1.0");
    EXPECT_EQ(config.desc(), Texts{"已知问题修复，提升您的使用体验"});
    EXPECT_EQ(config.downloadUrl(), "");
    EXPECT_TRUE(config.pictures().empty());
    EXPECT_EQ(config.downloadMd5(), "");
}

// Removal deletes exactly the eight keys and leaves unrelated ones; afterwards a read fails, since
// the first required key is gone.
TEST(PLUpdateConfig, RemovesEveryStoredKey) {
    auto defaults = platform::UserDefaults::standard();
    defaults->set("Unrelated", "stays");
    offeredForcedUpdate().saveForceInfoToUserDefaults();
    for (const char* key : kStoredKeys) ASSERT_TRUE(defaults->contains(key)) << key;

    PLUpdateConfig().removeForceInfoFromUserDefaults();
    for (const char* key : kStoredKeys) EXPECT_FALSE(defaults->contains(key)) << key;
    EXPECT_TRUE(defaults->contains("Unrelated"));
    PLUpdateConfig config;
    EXPECT_FALSE(config.readFroceInfoFromUserDefaults());
}
