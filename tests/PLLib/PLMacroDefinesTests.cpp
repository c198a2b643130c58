/*
 * Checks the process-wide edition flag of PLMacroDefines and the names built from it: the two
 * bundle identifiers, the user-defaults suite and the IPC names read through the one PLIPCKey
 * instance. Tables in the anonymous namespace pair each accessor (a member-function pointer or a
 * string address) with its member name and expected text, so loops can check them all and say
 * which member failed. Every test that changes the flag first makes an EditionRestorer, whose
 * destructor writes back the value read in its constructor. User-default keys and notification
 * names are checked under both editions to show that they do not follow the flag.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "PLLib/Utility/PLMacroDefines.h"

namespace {

// The flag is process-wide; put back whatever a test found so tests stay independent when the
// binary runs them all in one process.
class EditionRestorer {
public:
    // Reads the flag at construction, so the restorer must be made before the test's first setter
    // call, or it would save the changed value.
    EditionRestorer() : saved_(PLMacroDefines::isAppStoreVersion()) {}
    // Runs on scope exit, including when an ASSERT returns early from the test body, so the flag
    // is put back in every case.
    ~EditionRestorer() { PLMacroDefines::setIsAppStoreVersion(saved_); }
    // Copying is deleted so each saved value has exactly one object that writes it back.
    EditionRestorer(const EditionRestorer&) = delete;
    EditionRestorer& operator=(const EditionRestorer&) = delete;

private:
    bool saved_;
};

// One IPC name: the accessor to call, whether its text is built on the tray identifier rather than
// the main one, and the suffix that follows that identifier.
struct IPCName {
    const char* member;
    // Pointer to a const member of PLIPCKey returning std::string, called as (ipc.*read)() on
    // whichever instance the test holds.
    std::string (PLIPCKey::*read)() const;
    bool onCompanion;
    const char* suffix;
};

// A function-local static, so the table is built once and every loop sees the same vector in the
// same order; IPCNamesFollowTheFlagOnTheSameInstance relies on that order matching between its two
// passes.
const std::vector<IPCName>& ipcNames() {
    static const std::vector<IPCName> names = {
        {"QuitTray", &PLIPCKey::QuitTray, false, ".quit"},
        {"ManualUpdateInTray", &PLIPCKey::ManualUpdateInTray, false, ".manualUpdateInTray"},
        {"LanguageChanged", &PLIPCKey::LanguageChanged, false, ".languageChanged"},
        {"SceneCleanAppRemain", &PLIPCKey::SceneCleanAppRemain, true, ".cleanAppRemain"},
        {"SceneLowDiskSpace", &PLIPCKey::SceneLowDiskSpace, true, ".lowDiskSpace"},
        {"SceneLargeFileCheck", &PLIPCKey::SceneLargeFileCheck, true, ".largeFileCheck"},
    };
    return names;
}

// An edition-independent name: value points at the string inside the key holder, so dereferencing
// it reads the holder's current content.
struct FixedName {
    const char* member;
    const std::string* value;
    const char* expected;
};

// The pointers are taken into the object that UserDefaultKey() returns by reference, so each entry
// reads that object's member when expectFixedNames runs.
std::vector<FixedName> userDefaultKeys() {
    const auto& k = PLMacroDefines::UserDefaultKey();
    return {
        {"UXPlan", &k.UXPlan, "HEIPStatus"},
        {"PrivacyStatus", &k.PrivacyStatus, "PrivacyStatus"},
        {"FirstEnterAPP", &k.FirstEnterAPP, "FirstEnterAPP"},
        {"AutoStartTray", &k.AutoStartTray, "com.orb.solvaneTray.autoStart"},
        {"FirstLaunchAppTime", &k.FirstLaunchAppTime, "com.orb.solvane.firstlaunchtime"},
        {"AutoLaunchTrayApp", &k.AutoLaunchTrayApp, "AutoLaunchApp"},
        {"FirstExitAPP", &k.FirstExitAPP, "FirstExitAPP"},
        {"FirstManualExitAPP", &k.FirstManualExitAPP, "FirstManualExitAPP"},
        {"AutoStarted", &k.AutoStarted, "AutoStarted"},
        {"ManualAutoLaunch", &k.ManualAutoLaunch, "ManualAutoLaunch"},
        {"LastTimeForLargeFileUsage", &k.LastTimeForLargeFileUsage, "com.orb.solvane.lasttime.largefile"},
        {"GoToAppStoreEvalueteDate", &k.GoToAppStoreEvalueteDate, "GoToAppStoreEvalueteDate"},
        {"AppStoreEvalueted", &k.AppStoreEvalueted, "AppStoreEvalueted"},
        {"currentLanguageKey", &k.currentLanguageKey, "PLCurrentLanguageKey"},
    };
}

std::vector<FixedName> notificationNames() {
    const auto& n = PLMacroDefines::NotificationName();
    return {
        {"CleanJunkFiles", &n.CleanJunkFiles, "Solvnae.Notification.CleanJunkFiles"},
        {"CheckLargeFiles", &n.CheckLargeFiles, "Solvnae.Notification.CheckLargeFiles"},
        {"TaskForFilesRemoved", &n.TaskForFilesRemoved, "Solvnae.Notification.TaskForFilesRemoved"},
        {"LanguageChange", &n.LanguageChange, "Solvnae.Notification.LanguageChanged"},
    };
}

// EXPECT rather than ASSERT, so every wrong name is reported in one run, and the streamed member
// name says which entry failed.
void expectFixedNames() {
    for (const auto& name : userDefaultKeys()) EXPECT_EQ(*name.value, name.expected) << name.member;
    for (const auto& name : notificationNames()) EXPECT_EQ(*name.value, name.expected) << name.member;
}

}  // namespace

TEST(PLMacroDefines, StartsInTheAppStoreEdition) {
    // Nothing in this process has set the flag yet (ctest runs each test on its own).
    EXPECT_TRUE(PLMacroDefines::isAppStoreVersion());
    EXPECT_EQ(PLMacroDefines::mainBundleIdentifer(), "com.orb.solvane.store");
    EXPECT_EQ(PLMacroDefines::trayBundleIdentifer(), "com.orb.solvane.storeTray");
    EXPECT_EQ(PLMacroDefines::userDefaultsSuiteName(), "K7Q2M9X4ZT.com.orb.solvane.group");

    // Main-app IPC names extend the main identifier and Scene names extend the tray identifier;
    // IPCNamesAreTheirIdentifierAndSuffix checks the same rule for both editions.
    const auto& ipc = PLMacroDefines::IPCKey();
    EXPECT_EQ(ipc.QuitTray(), "com.orb.solvane.store.quit");
    EXPECT_EQ(ipc.ManualUpdateInTray(), "com.orb.solvane.store.manualUpdateInTray");
    EXPECT_EQ(ipc.LanguageChanged(), "com.orb.solvane.store.languageChanged");
    EXPECT_EQ(ipc.SceneCleanAppRemain(), "com.orb.solvane.storeTray.cleanAppRemain");
    EXPECT_EQ(ipc.SceneLowDiskSpace(), "com.orb.solvane.storeTray.lowDiskSpace");
    EXPECT_EQ(ipc.SceneLargeFileCheck(), "com.orb.solvane.storeTray.largeFileCheck");
}

TEST(PLMacroDefines, WebsiteFlagSelectsTheWebsiteIdentities) {
    EditionRestorer restorer;
    // Passing true clears the App Store flag, so this call is the inverse of setIsAppStoreVersion.
    PLMacroDefines::macroDefinesForWebsite(true);
    EXPECT_FALSE(PLMacroDefines::isAppStoreVersion());
    EXPECT_EQ(PLMacroDefines::mainBundleIdentifer(), "com.orb.solvane.web");
    EXPECT_EQ(PLMacroDefines::trayBundleIdentifer(), "com.orb.solvane.webtray");
    EXPECT_EQ(PLMacroDefines::userDefaultsSuiteName(), "website.com.orb.solvane.group");

    // Passing false sets the flag again, so this entry point moves the edition both ways, not only
    // towards the website edition.
    PLMacroDefines::macroDefinesForWebsite(false);
    EXPECT_TRUE(PLMacroDefines::isAppStoreVersion());
    EXPECT_EQ(PLMacroDefines::mainBundleIdentifer(), "com.orb.solvane.store");
    EXPECT_EQ(PLMacroDefines::trayBundleIdentifer(), "com.orb.solvane.storeTray");
    EXPECT_EQ(PLMacroDefines::userDefaultsSuiteName(), "K7Q2M9X4ZT.com.orb.solvane.group");
}

// Switching with the setter alone changes mainBundleIdentifer, so the identifiers are derived from
// the flag each time they are read.
TEST(PLMacroDefines, SetterAndGetterOfTheFlagAgree) {
    EditionRestorer restorer;
    PLMacroDefines::setIsAppStoreVersion(false);
    EXPECT_FALSE(PLMacroDefines::isAppStoreVersion());
    EXPECT_EQ(PLMacroDefines::mainBundleIdentifer(), "com.orb.solvane.web");
    PLMacroDefines::setIsAppStoreVersion(true);
    EXPECT_TRUE(PLMacroDefines::isAppStoreVersion());
    EXPECT_EQ(PLMacroDefines::mainBundleIdentifer(), "com.orb.solvane.store");
}

TEST(PLMacroDefines, CompanionIdentifierIsTheMainOneWithItsEditionSuffix) {
    EditionRestorer restorer;
    PLMacroDefines::setIsAppStoreVersion(true);
    // The tray suffix differs in case between editions: "Tray" when the flag is set, "tray" when
    // it is clear.
    EXPECT_EQ(PLMacroDefines::trayBundleIdentifer(), PLMacroDefines::mainBundleIdentifer() + "Tray");
    PLMacroDefines::setIsAppStoreVersion(false);
    EXPECT_EQ(PLMacroDefines::trayBundleIdentifer(), PLMacroDefines::mainBundleIdentifer() + "tray");
}

TEST(PLMacroDefines, EditionsUseDifferentSuites) {
    EditionRestorer restorer;
    PLMacroDefines::setIsAppStoreVersion(true);
    const std::string appStore = PLMacroDefines::userDefaultsSuiteName();
    PLMacroDefines::setIsAppStoreVersion(false);
    const std::string website = PLMacroDefines::userDefaultsSuiteName();
    EXPECT_NE(appStore, website);
    // Drops everything up to and including the first '.', so the suite names may differ only in
    // their first label; without a '.', find gives npos and npos + 1 wraps to 0, comparing the
    // whole strings.
    EXPECT_EQ(appStore.substr(appStore.find('.') + 1), website.substr(website.find('.') + 1));
}

TEST(PLMacroDefines, IPCNamesAreTheirIdentifierAndSuffix) {
    EditionRestorer restorer;
    const auto& ipc = PLMacroDefines::IPCKey();
    // Both editions go through the same loop; the restorer puts the flag back once the test ends.
    for (bool appStore : {true, false}) {
        PLMacroDefines::setIsAppStoreVersion(appStore);
        for (const auto& name : ipcNames()) {
            // The expected text is rebuilt from the identifier getters, so this test checks the
            // suffix rule rather than fixed strings.
            const std::string identifier = name.onCompanion ? PLMacroDefines::trayBundleIdentifer()
                                                            : PLMacroDefines::mainBundleIdentifer();
            // The streamed member name and edition identify the failing pair among the twelve
            // checks.
            EXPECT_EQ((ipc.*name.read)(), identifier + name.suffix) << name.member << " appStore=" << appStore;
        }
    }
}

// IPCKey() is taken once, before the flag changes; the checks below show that the same object
// returns new names, so its accessors read the flag on each call.
TEST(PLMacroDefines, IPCNamesFollowTheFlagOnTheSameInstance) {
    EditionRestorer restorer;
    const PLIPCKey& ipc = PLMacroDefines::IPCKey();
    PLMacroDefines::setIsAppStoreVersion(true);
    std::vector<std::string> before;
    // Names under the App Store edition, in table order, so before[i] matches ipcNames()[i] in the
    // loop below.
    for (const auto& name : ipcNames()) before.push_back((ipc.*name.read)());

    PLMacroDefines::macroDefinesForWebsite(true);
    // The holder keeps its address across the switch; the names change without a new object.
    EXPECT_EQ(&PLMacroDefines::IPCKey(), &ipc);
    for (std::size_t i = 0; i < ipcNames().size(); ++i) {
        const auto& name = ipcNames()[i];
        const std::string after = (ipc.*name.read)();
        EXPECT_NE(after, before[i]) << name.member;
        // Literal website identifiers here, unlike the previous test, so a getter returning the
        // wrong edition cannot hide behind an IPC name built on it.
        const std::string websiteIdentifier = name.onCompanion ? "com.orb.solvane.webtray" : "com.orb.solvane.web";
        EXPECT_EQ(after, websiteIdentifier + name.suffix) << name.member;
    }
}

TEST(PLMacroDefines, UserDefaultKeysAndNotificationNamesAreFixed) {
    EditionRestorer restorer;
    PLMacroDefines::setIsAppStoreVersion(true);
    expectFixedNames();
    // The second pass goes through macroDefinesForWebsite, the other entry point that changes the
    // flag.
    PLMacroDefines::macroDefinesForWebsite(true);
    expectFixedNames();
}

TEST(PLMacroDefines, KeyHoldersAreOneInstanceEachAcrossThreads) {
    EditionRestorer restorer;
    // The threads race to the first access; the main thread only looks afterwards.
    constexpr int threadCount = 8;
    // void pointers let the addresses of the three different holder types share one array that
    // compares as a whole.
    std::vector<std::array<const void*, 3>> seen(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        // i is captured by value and each thread writes only its own slot of seen, so no lock is
        // needed; join makes those writes visible to the main thread.
        threads.emplace_back([&seen, i] {
            seen[i] = {&PLMacroDefines::UserDefaultKey(), &PLMacroDefines::IPCKey(),
                       &PLMacroDefines::NotificationName()};
        });
    }
    for (auto& thread : threads) thread.join();

    const std::array<const void*, 3> expected = {&PLMacroDefines::UserDefaultKey(), &PLMacroDefines::IPCKey(),
                                                 &PLMacroDefines::NotificationName()};
    // Every thread must have seen the same three addresses as the main thread, so the racing first
    // accesses produced one object per holder.
    for (const auto& addresses : seen) EXPECT_EQ(addresses, expected);
    // The holder that was created under the race must also hold its content.
    EXPECT_EQ(PLMacroDefines::UserDefaultKey().UXPlan, "HEIPStatus");
}
