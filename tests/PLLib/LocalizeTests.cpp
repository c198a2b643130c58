/*
 * Tests how Localize picks, stores and announces the interface language, works out a default from
 * the locale environment variables, lists a bundle's localisations, names languages and looks up
 * strings. Each fixture installs a temporary bundle with "en" and "zh-Hans" folders, each holding
 * a Localizable.json whose Greeting names its language. It also counts in-process LanguageChange
 * notifications that carry no object and no userInfo, and restores the main bundle path on
 * teardown. BusRecorder owns the main application's identifier and records what reaches the
 * session bus. Its received() flushes that traffic with a marker round trip. Most tests check
 * three things: the value in a fresh handle on the shared defaults suite, the in-process count and
 * the bus traffic.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PLLib/Utility/Localize.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "support/AppBundleFixture.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

namespace {
namespace fs = std::filesystem;

// Posted by received() as an end mark; once it comes back, every earlier post from this connection
// has been delivered.
constexpr const char* busMarker = "com.orb.solvane.test.marker";
// Posted to the bus from an in-process LanguageChange observer, so its position in the bus traffic
// shows which announcement came first.
constexpr const char* inProcessProbe = "com.orb.solvane.test.inProcessSeen";

// The distributed name carried on the bus for a language change; the recorder compares against it.
std::string languageChanged() { return PLMacroDefines::IPCKey().LanguageChanged(); }

// Listens on the session bus as the companion does; this process owns the main application's
// name, so its own posts are accepted.
class BusRecorder {
public:
    // The application is registered before any observer is added, and every observer filters on
    // that same sender. If registration fails, registered_ stays false and each test asserts on it
    // before going on.
    BusRecorder() {
        std::string sender = PLMacroDefines::mainBundleIdentifer();
        registered_ = platform::Workspace::registerApplication(sender, [] {}, [] {});
        auto& center = platform::DistributedNotificationCenter::defaultCenter();
        for (const std::string& name : {languageChanged(), std::string(busMarker), std::string(inProcessProbe)})
            tokens_.push_back(center.addObserver(name, sender, [this](const std::string& n) { seen_.push_back(n); }));
    }
    // Removes every observer so no callback can push into seen_ after this object is gone.
    ~BusRecorder() {
        for (auto token : tokens_) platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
    }
    // Copying is deleted because each observer callback captures this.
    BusRecorder(const BusRecorder&) = delete;
    BusRecorder& operator=(const BusRecorder&) = delete;

    bool registered() const { return registered_; }

    // Everything posted so far: one connection's signals arrive in order, so once a marker posted
    // now has arrived, so has all that went before it.
    std::vector<std::string> received() {
        platform::DistributedNotificationCenter::defaultCenter().post(busMarker);
        // Spins the main queue until the marker shows up or runUntil gives up; on failure the test
        // is marked failed and whatever arrived is still returned.
        bool arrived = kxptest::MainQueue::runUntil([this] {
            return std::find(seen_.begin(), seen_.end(), busMarker) != seen_.end();
        });
        EXPECT_TRUE(arrived) << "the marker never came back over the bus";
        std::vector<std::string> before;
        // Keeps only names before the first marker, so the marker itself and anything after it are
        // not reported.
        for (const auto& name : seen_) {
            if (name == busMarker) break;
            before.push_back(name);
        }
        // Cleared so a second call reports only what was posted after the first, as the "system"
        // test relies on.
        seen_.clear();
        return before;
    }

private:
    bool registered_ = false;
    std::vector<platform::DistributedNotificationCenter::Token> tokens_;
    std::vector<std::string> seen_;  // main queue only
};

// Each test runs in its own process, so the suite object and the override start fresh; the
// fixture only puts back the main bundle.
class LocalizeTest : public testing::Test {
protected:
    // The main bundle path is saved before useBundle replaces it, so TearDown can put it back.
    void SetUp() override {
        savedBundle_ = platform::Bundle::main()->bundlePath();
        useBundle({"en", "zh-Hans"});
        auto& center = platform::NotificationCenter::defaultCenter();
        observer_ = platform::ObserverToken(
            center, center.addObserver(PLMacroDefines::NotificationName().LanguageChange,
                                       [this](const platform::Notification& n) {
                                           // Only announcements with no object and empty userInfo
                                           // are counted, so a LanguageChange posted with a
                                           // payload is ignored.
                                           if (n.object == nullptr && n.userInfo.empty()) ++announcements_;
                                       }));
    }
    void TearDown() override {
        // The observer is dropped first so nothing fires into a test object that is being torn
        // down.
        observer_.reset();
        platform::Bundle::setMainForTesting(savedBundle_);
    }

    // A bundle whose language folders each hold a Localizable table naming their language.
    static fs::path useBundle(const std::vector<std::string>& languages, const std::string& name = "Fixture.app") {
        // Writes an Info.plist under the test root in a folder named by name, so one test can
        // install several bundles without overwriting. For "zh-Hans" the table reads {"Greeting":
        // "hello in zh-Hans"}.
        kxptest::FixtureTree tree(
            kxptest::writeInfoPlist(kxptest::TestEnvironment::current().root() / name, "com.orb.solvane.web"));
        // Created explicitly so the Localization folder exists even when languages is empty.
        tree.dir("Contents/Resources/Localization");
        for (const auto& language : languages)
            tree.file("Contents/Resources/Localization/" + language + "/Localizable.json",
                      R"({"Greeting": "hello in )" + language + R"("})");
        // The new bundle becomes the main bundle at once; the path is also returned so tests can
        // build expected folder paths.
        platform::Bundle::setMainForTesting(tree.root());
        return tree.root();
    }

    // Another object of the same suite, as the other program would hold.
    static std::shared_ptr<platform::UserDefaults> suite() {
        // Returns a separate handle on the shared suite, so a read here sees only what Localize
        // actually stored, not an in-memory copy of its own.
        return platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName());
    }
    static const std::string& key() { return PLMacroDefines::UserDefaultKey().currentLanguageKey; }

    // Overwrites LANG only; LC_ALL, LC_MESSAGES and LANGUAGE are left to tests that set and unset
    // them.
    static void setSystemLanguage(const char* lang) { setenv("LANG", lang, 1); }

    // Atomic because one test makes its choices from eight threads at once.
    std::atomic<int> announcements_{0};

private:
    fs::path savedBundle_;
    platform::ObserverToken observer_;
};

// With LANG en_US the system language is "en"; choosing it with nothing stored writes "en" but
// posts nothing, either in process or on the bus.
TEST_F(LocalizeTest, ChoosingTheSystemsLanguageWithNothingStoredStoresItWithoutAnnouncing) {
    BusRecorder bus;
    ASSERT_TRUE(bus.registered());
    setSystemLanguage("en_US.UTF-8");
    Localize::setCurrentLanguage("en");
    EXPECT_EQ(Localize::currentLanguage(), "en");
    EXPECT_EQ(suite()->object(key()), platform::Value("en"));
    EXPECT_EQ(announcements_, 0);
    EXPECT_EQ(bus.received(), std::vector<std::string>{});
}

// The probe forwards the in-process notification to the bus. The expected order is probe first,
// then the language-changed post, which is possible only if the in-process announcement precedes
// the bus post.
TEST_F(LocalizeTest, ChoosingAnotherLanguageStoresItAndAnnouncesInProcessThenToTheOtherProgram) {
    BusRecorder bus;
    ASSERT_TRUE(bus.registered());
    // Put on the bus the moment the in-process notification arrives: it must come first.
    auto& center = platform::NotificationCenter::defaultCenter();
    auto postProbe = [](const platform::Notification&) {
        platform::DistributedNotificationCenter::defaultCenter().post(inProcessProbe);
    };
    platform::ObserverToken probe(center,
                                  center.addObserver(PLMacroDefines::NotificationName().LanguageChange, postProbe));
    setSystemLanguage("en_US.UTF-8");
    Localize::setCurrentLanguage("zh-Hans");
    EXPECT_EQ(Localize::currentLanguage(), "zh-Hans");
    EXPECT_EQ(suite()->object(key()), platform::Value("zh-Hans"));
    EXPECT_EQ(announcements_, 1);
    EXPECT_EQ(bus.received(), (std::vector<std::string>{inProcessProbe, languageChanged()}));
}

// Each pass first stores "zh-Hans" and resets the count, so re-choosing the stored value is
// checked under three system languages.
TEST_F(LocalizeTest, ChoosingTheStoredLanguageAgainAnnouncesNothing) {
    BusRecorder bus;
    ASSERT_TRUE(bus.registered());
    for (const char* lang : {"C.UTF-8", "en_US.UTF-8", "zh_CN.UTF-8"}) {
        SCOPED_TRACE(lang);
        setSystemLanguage(lang);
        suite()->set(key(), "zh-Hans");
        announcements_ = 0;
        Localize::setCurrentLanguage("zh-Hans");
        EXPECT_EQ(Localize::currentLanguage(), "zh-Hans");
        EXPECT_EQ(announcements_, 0);
        EXPECT_EQ(bus.received(), std::vector<std::string>{});
    }
}

// Under C.UTF-8 the default is "zh-Hans", so the first "en" counts: en (1), zh-Hans (2), zh-Hans
// again (none), en (3).
TEST_F(LocalizeTest, SwitchingBetweenLanguagesAnnouncesEveryChange) {
    setSystemLanguage("C.UTF-8");
    Localize::setCurrentLanguage("en");
    Localize::setCurrentLanguage("zh-Hans");
    Localize::setCurrentLanguage("zh-Hans");
    Localize::setCurrentLanguage("en");
    EXPECT_EQ(Localize::currentLanguage(), "en");
    EXPECT_EQ(announcements_, 3);
}

// "fr" has no folder in the fixture bundle, so the default language is stored instead. The last
// row already holds "en", which equals the result, so nothing is announced. The row with "zh-Hans"
// stored changes to "en" and announces once.
TEST_F(LocalizeTest, ALanguageTheBundleLacksStoresTheDefaultLanguage) {
    struct Case {
        const char* lang;
        std::optional<std::string> stored;
        const char* expected;
        int announcements;
    };
    const std::vector<Case> cases = {
        {"en_US.UTF-8", std::nullopt, "en", 1},
        {"C.UTF-8", std::nullopt, "zh-Hans", 1},
        {"fr_FR.UTF-8", std::nullopt, "zh-Hans", 1},
        {"en_US.UTF-8", "zh-Hans", "en", 1},
        {"en_US.UTF-8", "en", "en", 0},
    };
    BusRecorder bus;
    ASSERT_TRUE(bus.registered());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " stored " + c.stored.value_or("nothing"));
        setSystemLanguage(c.lang);
        // An empty Value clears the key so rows without a stored choice start from nothing.
        suite()->set(key(), c.stored ? platform::Value(*c.stored) : platform::Value());
        announcements_ = 0;
        Localize::setCurrentLanguage("fr");
        EXPECT_EQ(Localize::currentLanguage(), c.expected);
        EXPECT_EQ(announcements_, c.announcements);
        // Each in-process announcement must be matched by exactly one bus post.
        EXPECT_EQ(bus.received().size(), static_cast<std::size_t>(c.announcements));
    }
}

// "system" removes the stored choice, so currentLanguage becomes nullopt. It announces in both
// halves, first with nothing stored and then after "zh-Hans" was stored.
TEST_F(LocalizeTest, ChoosingSystemClearsTheChoiceAndAnnouncesEvenWhenNothingWasStored) {
    BusRecorder bus;
    ASSERT_TRUE(bus.registered());
    setSystemLanguage("en_US.UTF-8");
    Localize::setCurrentLanguage("system");
    EXPECT_EQ(Localize::currentLanguage(), std::nullopt);
    EXPECT_EQ(announcements_, 1);
    EXPECT_EQ(bus.received(), std::vector<std::string>{languageChanged()});

    suite()->set(key(), "zh-Hans");
    Localize::setCurrentLanguage("system");
    EXPECT_EQ(Localize::currentLanguage(), std::nullopt);
    EXPECT_FALSE(suite()->contains(key()));
    EXPECT_EQ(announcements_, 2);
    EXPECT_EQ(bus.received(), std::vector<std::string>{languageChanged()});
}

// The integer 7 is read as no choice: there is no current language, display names are empty and
// lookups follow LANG.
TEST_F(LocalizeTest, AStoredValueThatIsNotTextCountsAsAbsent) {
    setSystemLanguage("en_US.UTF-8");
    suite()->set(key(), 7);
    EXPECT_EQ(Localize::currentLanguage(), std::nullopt);
    EXPECT_EQ(Localize::displayNameForLanguage("en"), "");
    EXPECT_EQ(Localize::languageForLookup(), "en");

    // With nothing (textual) stored, the system's language is remembered silently.
    Localize::setCurrentLanguage("en");
    EXPECT_EQ(Localize::currentLanguage(), "en");
    EXPECT_EQ(announcements_, 0);
}

// Each row sets its variables, runs defaultLanguage, then unsets them. LC_ALL outranks
// LC_MESSAGES, which outranks LANG. LANGUAGE "fr:en_GB:zh" yields "en" because "fr" is not in the
// bundle. zh_TW and zh_HK map to "zh-Hans". C, POSIX, "english" and fr_FR fall back to "zh-Hans".
TEST_F(LocalizeTest, DefaultLanguageFollowsTheSystemsPreferredLocalisation) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{{"LANG", "en_US.UTF-8"}}, "en"},
        {{{"LANG", "en"}}, "en"},
        {{{"LANG", "zh_CN.UTF-8"}}, "zh-Hans"},
        {{{"LANG", "zh_TW.UTF-8"}}, "zh-Hans"},
        {{{"LANG", "zh_HK"}}, "zh-Hans"},
        {{{"LANG", "zh-Hans"}}, "zh-Hans"},
        {{{"LANG", "C.UTF-8"}}, "zh-Hans"},
        {{{"LANG", "C"}}, "zh-Hans"},
        {{{"LANG", "POSIX"}}, "zh-Hans"},
        {{{"LANG", "fr_FR.UTF-8"}}, "zh-Hans"},
        {{{"LANG", "english"}}, "zh-Hans"},
        {{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "en_GB.UTF-8"}}, "en"},
        {{{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, "en"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_TW.UTF-8"}}, "zh-Hans"},
        {{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}}, "en"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "C.UTF-8"}}, "zh-Hans"},
        {{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "fr:en_GB:zh"}}, "en"},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr"}}, "en"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& [name, value] : c.env) {
            setenv(name, value, 1);
            trace += std::string(name) + "=" + value + " ";
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(Localize::defaultLanguage(), c.expected);
        // Unsetting every variable, LANG included, keeps one row's settings from deciding the
        // next.
        for (const auto& [name, value] : c.env) unsetenv(name);
    }
}

// This bundle lacks "zh-Hans", yet zh_CN still yields "zh-Hans", so the fallback is a fixed
// constant rather than a language found in the bundle.
TEST_F(LocalizeTest, DefaultLanguageIsTheConstantWhenTheBundleLacksTheSystemsLanguage) {
    useBundle({"en"}, "EnglishOnly.app");
    setSystemLanguage("zh_CN.UTF-8");
    EXPECT_EQ(Localize::defaultLanguage(), "zh-Hans");
    setSystemLanguage("en_US.UTF-8");
    EXPECT_EQ(Localize::defaultLanguage(), "en");
}

// zh_TW gives the default "zh-Hans", which replaces the stored "en" and is announced once.
TEST_F(LocalizeTest, ResetStoresTheDefaultLanguage) {
    setSystemLanguage("zh_TW.UTF-8");
    suite()->set(key(), "en");
    Localize::resetCurrentLanguageToDefault();
    EXPECT_EQ(Localize::currentLanguage(), "zh-Hans");
    EXPECT_EQ(announcements_, 1);
}

// Passing false includes "Base" and passing true leaves it out; the second bundle checks the list
// follows whichever bundle is main.
TEST_F(LocalizeTest, AvailableLanguagesAreTheBundlesLocalisations) {
    useBundle({"Base", "en", "zh-Hans"}, "WithBase.app");
    EXPECT_EQ(Localize::availableLanguages(false), (std::vector<std::string>{"Base", "en", "zh-Hans"}));
    EXPECT_EQ(Localize::availableLanguages(true), (std::vector<std::string>{"en", "zh-Hans"}));
    useBundle({"en"}, "EnglishOnly.app");
    EXPECT_EQ(Localize::availableLanguages(true), (std::vector<std::string>{"en"}));
}

// "Base" is accepted when its folder exists, and choosing it under C.UTF-8 announces because it
// differs from the default "zh-Hans".
TEST_F(LocalizeTest, BaseCanBeChosenWhenTheBundleHasIt) {
    useBundle({"Base", "en"}, "WithBase.app");
    setSystemLanguage("C.UTF-8");
    Localize::setCurrentLanguage("Base");
    EXPECT_EQ(Localize::currentLanguage(), "Base");
    EXPECT_EQ(announcements_, 1);
}

TEST_F(LocalizeTest, DisplayNameIsEmptyWhileNothingIsStored) {
    setSystemLanguage("en_US.UTF-8");
    EXPECT_EQ(Localize::displayNameForLanguage("en"), "");
    EXPECT_EQ(Localize::displayNameForLanguage("zh-Hans"), "");
}

// Names are given in the stored language, so with "zh-Hans" stored even "en" gets a Chinese name;
// an empty language code yields an empty name.
TEST_F(LocalizeTest, DisplayNameIsInTheStoredLanguage) {
    struct Case {
        const char* stored;
        const char* language;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"en", "en", "English"},
        {"en", "zh-Hans", "Chinese (Simplified)"},
        {"zh-Hans", "en", "英语"},
        {"zh-Hans", "zh-Hans", "中文（简体）"},
        {"zh-Hans", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.language);
        suite()->set(key(), c.stored);
        EXPECT_EQ(Localize::displayNameForLanguage(c.language), c.expected);
    }
}

// Before onLanguageChanged, lookups use LANG even though "zh-Hans" is stored. Once it runs they
// use the stored choice, and a repeat call changes nothing. Later choices, including "system"
// followed by a new LANG, affect the very next lookup.
TEST_F(LocalizeTest, LookupsFollowTheSystemUntilTheOverrideIsInstalled) {
    setSystemLanguage("en_US.UTF-8");
    suite()->set(key(), "zh-Hans");
    EXPECT_EQ(Localize::localizedString("Greeting"), "hello in en");

    Localize::onLanguageChanged();
    EXPECT_EQ(Localize::localizedString("Greeting"), "hello in zh-Hans");
    Localize::onLanguageChanged();
    EXPECT_EQ(Localize::localizedString("Greeting"), "hello in zh-Hans");

    // A change takes effect for the next lookup, without a restart.
    Localize::setCurrentLanguage("en");
    EXPECT_EQ(Localize::localizedString("Greeting"), "hello in en");
    Localize::setCurrentLanguage("system");
    setSystemLanguage("zh_CN.UTF-8");
    EXPECT_EQ(Localize::localizedString("Greeting"), "hello in zh-Hans");
}

// A missing key, a missing table, or a table name that steps out with ".." all return the key
// unchanged.
TEST_F(LocalizeTest, AMissingKeyOrTableYieldsTheKey) {
    setSystemLanguage("en_US.UTF-8");
    Localize::onLanguageChanged();
    EXPECT_EQ(Localize::localizedString("No such key"), "No such key");
    EXPECT_EQ(Localize::localizedString("Greeting", "NoSuchTable"), "Greeting");
    EXPECT_EQ(Localize::localizedString("Greeting", "../Localizable"), "Greeting");
}

// Under C.UTF-8 with nothing stored, there is no language folder, yet lookups still read the
// default "zh-Hans" table; an unknown key still comes back as itself.
TEST_F(LocalizeTest, WithoutAnyLanguageLookupsUseTheDefaultLanguage) {
    setSystemLanguage("C.UTF-8");
    EXPECT_EQ(Localize::localizedString("Greeting"), "hello in zh-Hans");
    Localize::onLanguageChanged();
    EXPECT_EQ(Localize::getLanguageBundel(), fs::path());
    EXPECT_EQ(Localize::localizedString("Greeting"), "hello in zh-Hans");
    EXPECT_EQ(Localize::localizedString("NoSuchKey"), "NoSuchKey");
}

// Each stored value has no matching folder; path-like values such as ".." or "en/../zh-Hans"
// included. All of them give an empty folder, and lookups fall back to LANG's "en" table.
TEST_F(LocalizeTest, AStoredChoiceWithoutItsFolderFallsBackToTheMainLookup) {
    setSystemLanguage("en_US.UTF-8");
    Localize::onLanguageChanged();
    for (const char* stored : {"fr", "", "..", "../Localization", "en/../zh-Hans"}) {
        SCOPED_TRACE(stored);
        suite()->set(key(), stored);
        EXPECT_EQ(Localize::getLanguageBundel(), fs::path());
        EXPECT_EQ(Localize::localizedString("Greeting"), "hello in en");
    }
}

// The folder comes from the stored choice and otherwise from the system language, as a path under
// Contents/Resources/Localization.
TEST_F(LocalizeTest, TheLanguageFolderIsTheChoiceElseTheSystemsLanguage) {
    fs::path root = useBundle({"en", "zh-Hans"}, "Folders.app");
    fs::path localization = root / "Contents/Resources/Localization";
    setSystemLanguage("en_US.UTF-8");
    EXPECT_EQ(Localize::getLanguageBundel(), localization / "en");
    suite()->set(key(), "zh-Hans");
    EXPECT_EQ(Localize::getLanguageBundel(), localization / "zh-Hans");

    // A file of that name is not a language folder.
    useBundle({"en"}, "FileNotFolder.app");
    // A regular file named zh-Hans is written where the folder would be; it is not accepted, so
    // the result is empty.
    kxptest::FixtureTree(kxptest::TestEnvironment::current().root())
        .file("FileNotFolder.app/Contents/Resources/Localization/zh-Hans", "not a folder");
    EXPECT_EQ(Localize::getLanguageBundel(), fs::path());
}

// Precedence is stored choice, then system language, then the fixed default; C.UTF-8 has no
// language of its own, so it gives "zh-Hans".
TEST_F(LocalizeTest, LanguageForLookupIsTheChoiceElseTheSystemsElseTheDefault) {
    setSystemLanguage("C.UTF-8");
    EXPECT_EQ(Localize::languageForLookup(), "zh-Hans");
    setSystemLanguage("en_US.UTF-8");
    EXPECT_EQ(Localize::languageForLookup(), "en");
    setSystemLanguage("zh_TW.UTF-8");
    EXPECT_EQ(Localize::languageForLookup(), "zh-Hans");
    suite()->set(key(), "en");
    EXPECT_EQ(Localize::languageForLookup(), "en");
}

// Under C.UTF-8 "en" differs from the default, and eight racing choices of it must store "en" and
// announce exactly once.
TEST_F(LocalizeTest, ConcurrentChoicesOfOneLanguageAnnounceOnce) {
    setSystemLanguage("C.UTF-8");
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { Localize::setCurrentLanguage("en"); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(Localize::currentLanguage(), "en");
    EXPECT_EQ(announcements_, 1);
}

// A forked child plays the other program and writes to the shared suite; the parent then reads it.
// The parent count stays 0 because the child's in-process notifications stay in the child.
TEST_F(LocalizeTest, AChoiceWrittenByOneProgramIsReadByTheOther) {
    setSystemLanguage("zh_CN.UTF-8");
    ASSERT_EQ(Localize::currentLanguage(), std::nullopt);

    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The other program: the system already shows Chinese, so this stores without posting.
        Localize::setCurrentLanguage("zh-Hans");
        // _exit skips the test framework's teardown in the child; the exit code alone reports
        // whether its check held.
        _exit(Localize::currentLanguage() == "zh-Hans" ? 0 : 1);
    }
    int status = 0;
    // The parent asserts that waitpid reaped this child, that it exited normally and that it
    // exited 0.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Localize::currentLanguage(), "zh-Hans");
    EXPECT_EQ(announcements_, 0);
}

// Runs against the assembled application bundle and is skipped when it is absent. It checks that
// both languages are present and that OK and Cancel switch tables after setCurrentLanguage.
TEST_F(LocalizeTest, TheApplicationBundleHasBothLanguages) {
    fs::path app = kxptest::TestEnvironment::bundleDir() / "KXPelorin.app";
    if (kxptest::TestEnvironment::bundleDir().empty() || !fs::is_directory(app))
        GTEST_SKIP() << "the assembled application bundle is not available";
    platform::Bundle::setMainForTesting(app);
    EXPECT_EQ(Localize::availableLanguages(true), (std::vector<std::string>{"en", "zh-Hans"}));

    setSystemLanguage("en_US.UTF-8");
    Localize::onLanguageChanged();
    EXPECT_EQ(Localize::localizedString("OK"), "OK");
    EXPECT_EQ(Localize::localizedString("Cancel"), "Cancel");
    Localize::setCurrentLanguage("zh-Hans");
    EXPECT_EQ(Localize::localizedString("OK"), "确定");
    EXPECT_EQ(Localize::localizedString("Cancel"), "取消");
}

}  // namespace
