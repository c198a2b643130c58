/*
 * Checks the flag accessors that keep app state in user defaults, looking at what lands in the
 * property list file on disk rather than only at what the getters answer. Most flags live in the
 * standard defaults. The plan flag and the first launch time also or only go to a shared suite,
 * whose name depends on whether the store edition is in force. Child processes confirm that a
 * separate process sees the stored values. The fixture resets the edition flag around each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::ChildProcess;

namespace {

// What another process would find on disk.
platform::Value stored(const std::shared_ptr<platform::UserDefaults>& defaults, const std::string& key) {
    // The file is read afresh instead of asking the defaults object, so a value held only in
    // memory does not show up. A file that cannot be read gives a default-constructed Value.
    auto file = platform::PropertyList::readFile(defaults->filePath());
    if (!file.ok()) return {};
    return (*file)[key];
}

std::shared_ptr<platform::UserDefaults> standard() { return platform::UserDefaults::standard(); }
std::shared_ptr<platform::UserDefaults> suite() {
    return platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName());
}

// Pairs a stored key with its getter and setter, so the same checks run over every flag.
struct Flag {
    std::string key;
    std::function<bool()> get;
    std::function<void(bool)> set;
};

// The AutoStarted and ManualAutoLaunch setters take no argument, so their wrappers ignore the bool
// and can only write true.
std::vector<Flag> flags() {
    const auto& k = PLMacroDefines::UserDefaultKey();
    using U = UserDefaultsExtension;
    return {
        {k.UXPlan, U::getHEIPStatus, U::setHEIPStatus},
        {k.PrivacyStatus, U::getUserPrivacyStatus, U::setUserPrivacyStatus},
        {k.FirstEnterAPP, U::getFirstEnterAPP, U::setFirstEnterAPPStatus},
        {k.AutoLaunchTrayApp, U::getAutoLaunchAppStatus, U::setAutoLaunchAppStatus},
        {k.AutoStartTray, U::getAutoStartTray, U::setAutoStartTrayStatus},
        {k.AutoStarted, U::getAutoStartedStatus, [](bool) { U::setAutoStarted(); }},
        {k.ManualAutoLaunch, U::getManualAutoStartedStatus, [](bool) { U::setManualAutoStarted(); }},
    };
}

class UserDefaultsExtensionTest : public ::testing::Test {
protected:
    // The edition flag is process-wide and chooses the suite name. Resetting it on both sides
    // keeps a test that switches to the store edition from leaking into the next one.
    void SetUp() override { PLMacroDefines::setIsAppStoreVersion(false); }
    void TearDown() override { PLMacroDefines::setIsAppStoreVersion(false); }
};

}  // namespace

TEST_F(UserDefaultsExtensionTest, FreshAccountAnswersFalseEverywhere) {
    for (const auto& flag : flags()) {
        SCOPED_TRACE(flag.key);
        EXPECT_FALSE(flag.get());
    }
    EXPECT_FALSE(UserDefaultsExtension::getFirstLaunchAppTimeStatus());
}

TEST_F(UserDefaultsExtensionTest, FlagsAreStoredAsBooleansUnderTheirKeysInTheStandardDefaults) {
    for (const auto& flag : flags()) {
        SCOPED_TRACE(flag.key);
        flag.set(true);
        EXPECT_TRUE(flag.get());
        EXPECT_EQ(stored(standard(), flag.key), platform::Value(true));
    }
    // Literal keys pin the names on disk, so renaming a key constant fails here instead of being
    // followed silently.
    EXPECT_EQ(stored(standard(), "HEIPStatus"), platform::Value(true));
    EXPECT_EQ(stored(standard(), "AutoLaunchApp"), platform::Value(true));
    EXPECT_EQ(stored(standard(), "com.orb.solvaneTray.autoStart"), platform::Value(true));
    EXPECT_TRUE(standard()->filePath().filename() == "com.orb.solvane.web.plist");

    for (const auto& flag : flags()) {
        if (flag.key == "AutoStarted" || flag.key == "ManualAutoLaunch") continue;  // their setters write true
        SCOPED_TRACE(flag.key);
        flag.set(false);
        EXPECT_FALSE(flag.get());
        EXPECT_EQ(stored(standard(), flag.key), platform::Value(false));
    }
}

TEST_F(UserDefaultsExtensionTest, UserExperiencePlanIsAlsoWrittenToTheSharedSuite) {
    UserDefaultsExtension::setHEIPStatus(true);
    EXPECT_EQ(stored(suite(), "HEIPStatus"), platform::Value(true));
    UserDefaultsExtension::setHEIPStatus(false);
    EXPECT_EQ(stored(suite(), "HEIPStatus"), platform::Value(false));
    EXPECT_EQ(stored(standard(), "HEIPStatus"), platform::Value(false));
}

TEST_F(UserDefaultsExtensionTest, OnlyTheUserExperiencePlanReachesTheSharedSuite) {
    for (const auto& flag : flags()) flag.set(true);
    auto file = platform::PropertyList::readFile(suite()->filePath());
    ASSERT_TRUE(file.ok());
    // The whole suite file must equal a one-entry dict, so any other flag written there fails the
    // comparison.
    EXPECT_EQ(*file, platform::Value(platform::Dict{{"HEIPStatus", true}}));
}

TEST_F(UserDefaultsExtensionTest, FirstExitIsTrueOnceAlsoAcrossProcesses) {
    // A later run of the program: a process that has not read the defaults yet.
    ChildProcess laterRun([](ChildProcess& self) {
        // awaitParent blocks until tell(), so the child reads only after the parent has written
        // its marker. Exit codes 10 to 12 name the step that failed.
        if (!self.awaitParent()) return 10;
        if (UserDefaultsExtension::getFirstExitAPP()) return 11;
        if (!UserDefaultsExtension::getFirstManualExitAPP()) return 12;
        return 0;
    });
    // The first call answers true and stores the text "1"; every later call finds that marker and
    // answers false.
    EXPECT_TRUE(UserDefaultsExtension::getFirstExitAPP());
    EXPECT_FALSE(UserDefaultsExtension::getFirstExitAPP());
    EXPECT_FALSE(UserDefaultsExtension::getFirstExitAPP());
    EXPECT_EQ(stored(standard(), "FirstExitAPP"), platform::Value("1"));
    EXPECT_FALSE(standard()->contains("FirstManualExitAPP"));  // its own marker
    laterRun.tell();
    EXPECT_EQ(laterRun.finish(), 0);
    // The child's first manual-exit check has left its marker, so the parent now reads false too.
    EXPECT_FALSE(UserDefaultsExtension::getFirstManualExitAPP());
}

TEST_F(UserDefaultsExtensionTest, FirstExitMarkerCountsOnlyWhenItIsText) {
    struct Case {
        platform::Value value;
        bool expected;
    };
    // Only text counts as an existing marker: "yes", "" and even "1" stored as text read false and
    // stay untouched. A bool or a number reads as a first exit and is replaced by the text "1".
    for (const auto& c : {Case{"yes", false}, Case{"", false}, Case{"1", false}, Case{true, true}, Case{1, true}}) {
        SCOPED_TRACE(c.value.toJson());
        standard()->set("FirstExitAPP", c.value);
        EXPECT_EQ(UserDefaultsExtension::getFirstExitAPP(), c.expected);
        EXPECT_EQ(standard()->object("FirstExitAPP"), c.expected ? platform::Value("1") : c.value);
    }
}

TEST_F(UserDefaultsExtensionTest, FirstLaunchTimeGoesToTheSharedSuiteWhereTheCompanionReadsIt) {
    ChildProcess companion([](ChildProcess& self) {
        if (!self.awaitParent()) return 10;
        auto shared = platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName());
        // Exact comparison of doubles works here because a fraction of .25 is held exactly.
        return shared->doubleForKey("com.orb.solvane.firstlaunchtime") == 1765700000.25 ? 0 : 11;
    });
    UserDefaultsExtension::setFirstLaunchAppTime(1765700000.25);
    EXPECT_TRUE(UserDefaultsExtension::getFirstLaunchAppTimeStatus());
    EXPECT_EQ(stored(suite(), "com.orb.solvane.firstlaunchtime"), platform::Value(1765700000.25));
    EXPECT_FALSE(standard()->contains("com.orb.solvane.firstlaunchtime"));
    companion.tell();
    EXPECT_EQ(companion.finish(), 0);
}

TEST_F(UserDefaultsExtensionTest, FirstLaunchTimeFollowsTheSuiteOfTheCurrentEdition) {
    const std::string websiteSuite = PLMacroDefines::userDefaultsSuiteName();
    UserDefaultsExtension::setFirstLaunchAppTime(100);

    // Switching the edition changes the suite name. The getter then looks in a suite with no time
    // yet and reads false, while the website suite keeps 100.
    PLMacroDefines::setIsAppStoreVersion(true);
    const std::string storeSuite = PLMacroDefines::userDefaultsSuiteName();
    ASSERT_NE(storeSuite, websiteSuite);
    EXPECT_FALSE(UserDefaultsExtension::getFirstLaunchAppTimeStatus());
    UserDefaultsExtension::setFirstLaunchAppTime(200);
    EXPECT_TRUE(UserDefaultsExtension::getFirstLaunchAppTimeStatus());
    EXPECT_EQ(stored(platform::UserDefaults::suite(storeSuite), "com.orb.solvane.firstlaunchtime"), platform::Value(200.0));
    EXPECT_EQ(stored(platform::UserDefaults::suite(websiteSuite), "com.orb.solvane.firstlaunchtime"),
              platform::Value(100.0));

    // The plan flag too goes to the suite of the edition in force.
    UserDefaultsExtension::setHEIPStatus(true);
    EXPECT_EQ(stored(platform::UserDefaults::suite(storeSuite), "HEIPStatus"), platform::Value(true));
    EXPECT_TRUE(stored(platform::UserDefaults::suite(websiteSuite), "HEIPStatus").isNull());
}

// The status checks only that the key is present, unlike getFirstLaunchAppTime, which rejects
// text.
TEST_F(UserDefaultsExtensionTest, AnyValueUnderTheFirstLaunchKeyCounts) {
    suite()->set("com.orb.solvane.firstlaunchtime", "not a number");
    EXPECT_TRUE(UserDefaultsExtension::getFirstLaunchAppTimeStatus());
}

TEST_F(UserDefaultsExtensionTest, OnlyAUsableNumberReadsAsTheFirstLaunchTime) {
    EXPECT_EQ(UserDefaultsExtension::getFirstLaunchAppTime(), std::nullopt) << "nothing stored";
    // Text, bools, NaN and infinities give nothing, and so do numbers outside a range that admits
    // -86400 and 1e15 but not 1e300, -1e16 or the largest int64. An in-range int64 reads back as a
    // double.
    const struct {
        platform::Value stored;
        std::optional<double> read;
    } cases[] = {
        {1765700000.25, 1765700000.25},
        {std::int64_t{1765700000}, 1765700000.0},
        {-86400.0, -86400.0},
        {1e15, 1e15},
        {"1765700000", std::nullopt},
        {true, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {1e300, std::nullopt},
        {-1e16, std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toJson());
        suite()->set("com.orb.solvane.firstlaunchtime", c.stored);
        EXPECT_EQ(UserDefaultsExtension::getFirstLaunchAppTime(), c.read);
    }
}

TEST_F(UserDefaultsExtensionTest, SuiteThatCannotBeOpenedReadsFalseAndTakesNothing) {
    // The defaults folder is a file: no domain can be opened.
    const fs::path notAFolder = kxptest::TestEnvironment::current().root() / "config-file";
    std::ofstream(notAFolder) << "x";
    setenv("XDG_CONFIG_HOME", notAFolder.c_str(), 1);
    UserDefaultsExtension::setFirstLaunchAppTime(5);
    EXPECT_FALSE(UserDefaultsExtension::getFirstLaunchAppTimeStatus());
    UserDefaultsExtension::setHEIPStatus(true);
    EXPECT_FALSE(UserDefaultsExtension::getHEIPStatus());
}
