#include "PLLib/Utility/Localize.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* fallbackLanguage = "zh-Hans";
constexpr const char* followSystem = "system";

std::atomic<bool> overrideInstalled{false};
// Serialises the read-compare-write of a choice; never held while notifications go out.
std::mutex choiceMutex;

// Made on first use with the suite name of the edition in force then; both programs write the
// same file, so they agree on the choice.
platform::UserDefaults& languageSuite() {
    static const std::shared_ptr<platform::UserDefaults> suite =
        platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName());
    return *suite;
}

const std::string& choiceKey() { return PLMacroDefines::UserDefaultKey().currentLanguageKey; }

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// "zh_TW.UTF-8@x" → a localisation of the bundle: the exact name, else its language part
// ("en_US" → "en"); every Chinese locale counts as "zh-Hans".
std::optional<std::string> localizationForLocale(const std::string& locale,
                                                 const std::vector<std::string>& localizations) {
    std::string base = locale.substr(0, locale.find_first_of(".@"));
    if (base.empty() || base == "C" || base == "POSIX") return std::nullopt;
    if (contains(localizations, base)) return base;
    std::string language = base.substr(0, base.find_first_of("_-"));
    if (language == "zh" && contains(localizations, fallbackLanguage)) return std::string(fallbackLanguage);
    if (contains(localizations, language)) return language;
    return std::nullopt;
}

// The user's languages in order: the LANGUAGE list, then the locale in force for messages
// (LC_ALL over LC_MESSAGES over LANG). The first one the bundle has wins.
std::optional<std::string> preferredLocalization(const std::vector<std::string>& localizations) {
    std::vector<std::string> candidates;
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string text(list);
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t end = text.find(':', start);
            if (end == std::string::npos) end = text.size();
            candidates.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            candidates.emplace_back(value);
            break;
        }
    }
    for (const auto& candidate : candidates)
        if (auto found = localizationForLocale(candidate, localizations)) return found;
    return std::nullopt;
}

std::optional<std::string> systemPreferredLocalization() {
    return preferredLocalization(platform::Bundle::main()->localizations());
}

void announceChange() {
    platform::NotificationCenter::defaultCenter().post(PLMacroDefines::NotificationName().LanguageChange);
    platform::DistributedNotificationCenter::defaultCenter().post(PLMacroDefines::IPCKey().LanguageChanged());
}

}  // namespace

std::vector<std::string> Localize::availableLanguages(bool excludeBase) {
    auto languages = platform::Bundle::main()->localizations();
    if (excludeBase) std::erase(languages, "Base");
    return languages;
}

std::optional<std::string> Localize::currentLanguage() {
    platform::Value stored = languageSuite().object(choiceKey());
    if (const std::string* text = stored.get<std::string>()) return *text;
    return std::nullopt;
}

void Localize::setCurrentLanguage(const std::string& language) {
    {
        std::lock_guard lock(choiceMutex);
        auto& suite = languageSuite();
        if (language == followSystem) {
            suite.remove(choiceKey());
            suite.synchronize();
        } else {
            auto localizations = platform::Bundle::main()->localizations();
            // The system already shows this language: remember it without announcing anything.
            if (!currentLanguage() && preferredLocalization(localizations) == language) {
                suite.set(choiceKey(), language);
                suite.synchronize();
            }
            std::string choice = contains(localizations, language) ? language : defaultLanguage();
            if (currentLanguage() == choice) return;
            suite.set(choiceKey(), choice);
            suite.synchronize();
        }
    }
    announceChange();
}

std::string Localize::defaultLanguage() { return systemPreferredLocalization().value_or(fallbackLanguage); }

void Localize::resetCurrentLanguageToDefault() { setCurrentLanguage(defaultLanguage()); }

std::string Localize::displayNameForLanguage(const std::string& language) {
    auto stored = currentLanguage();
    // ICU names the empty identifier "Unknown language"; that is no name.
    if (!stored || language.empty()) return {};
    icu::UnicodeString name;
    icu::Locale(language.c_str()).getDisplayName(icu::Locale(stored->c_str()), name);
    std::string text;
    name.toUTF8String(text);
    return text;
}

void Localize::onLanguageChanged() { overrideInstalled.store(true); }

fs::path Localize::getLanguageBundel() {
    auto bundle = platform::Bundle::main();
    std::optional<std::string> language = currentLanguage();
    if (!language) language = preferredLocalization(bundle->localizations());
    if (!language) return {};
    auto folder = bundle->pathForResource(*language, {}, "Localization");
    std::error_code ec;
    if (!folder || !fs::is_directory(*folder, ec)) return {};
    return *folder;
}

std::string Localize::localizedString(const std::string& key, const std::string& table) {
    auto bundle = platform::Bundle::main();
    if (overrideInstalled.load()) {
        fs::path folder = getLanguageBundel();
        if (!folder.empty()) return bundle->localizedString(key, table, folder.filename().string());
    }
    // Without a preference the programs speak their default language, never raw keys.
    auto preferred = preferredLocalization(bundle->localizations());
    return bundle->localizedString(key, table, preferred.value_or(fallbackLanguage));
}

std::string Localize::languageForLookup() {
    if (auto stored = currentLanguage()) return *stored;
    return defaultLanguage();
}
