#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The interface language the user chose, shared by the main application and the companion
// through the application-group suite. Every localised text of the programs is looked up
// through `localizedString`, which honours the choice once the override is installed.
// Thread-safe.
class Localize {
public:
    Localize() = delete;

    // The main bundle's localisations, without "Base" when `excludeBase` is true.
    static std::vector<std::string> availableLanguages(bool excludeBase);
    // The stored choice; nullopt when nothing (or something that is not text) is stored.
    static std::optional<std::string> currentLanguage();
    // "system" clears the choice; a language the bundle lacks stores defaultLanguage().
    // A change is announced in-process first, then to the other program.
    static void setCurrentLanguage(const std::string& language);
    // The system's preferred localisation of the main bundle, else "zh-Hans".
    static std::string defaultLanguage();
    static void resetCurrentLanguageToDefault();
    // The name of `language` in the stored choice's language; empty while nothing is stored.
    static std::string displayNameForLanguage(const std::string& language);

    // Installs the override on the main bundle's lookups; calling it again changes nothing.
    static void onLanguageChanged();
    // Resources/Localization/<language in force> of the main bundle; empty when that folder is missing.
    static std::filesystem::path getLanguageBundel();

    // The one lookup for localised texts: the chosen language's table once the override is
    // installed and its folder exists, else the system's preferred localisation; the key when
    // neither gives a table.
    static std::string localizedString(const std::string& key, const std::string& table = "Localizable");
    // The stored choice, else the system's preferred localisation of the main bundle, else "zh-Hans".
    static std::string languageForLookup();
};
