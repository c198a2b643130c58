#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Error.h"

namespace platform {

// A desktop entry file (freedesktop.org): groups of key=value lines, localized keys such as
// Name[zh_CN], string escapes (\s \n \t \r \\, and \; in lists) and the quoting rules of Exec.
// Comments and the order of groups and keys survive a read and a write.
class DesktopEntry {
public:
    static inline const std::string kMainGroup = "Desktop Entry";

    static Result<DesktopEntry> read(const std::filesystem::path& path);
    static Result<DesktopEntry> parse(const std::string& text);
    std::string serialize() const;
    // Through a temporary file in the same folder and a rename: readers never see half a file.
    Result<void> write(const std::filesystem::path& path) const;

    std::vector<std::string> groups() const;
    // Keys as written, localized ones included ("Name[zh_CN]").
    std::vector<std::string> keys(const std::string& group = kMainGroup) const;
    bool hasKey(const std::string& key, const std::string& group = kMainGroup) const;

    // The value with its escapes resolved; nullopt when the key is absent.
    std::optional<std::string> string(const std::string& key, const std::string& group = kMainGroup) const;
    // The best match for a locale ("zh_CN.UTF-8@mod"): lang_COUNTRY@MODIFIER, lang_COUNTRY,
    // lang@MODIFIER, lang, then the unlocalized key.
    std::optional<std::string> localeString(const std::string& key, const std::string& locale,
                                            const std::string& group = kMainGroup) const;
    // "true" / "false"; anything else (or absence) gives `fallback`.
    bool boolean(const std::string& key, bool fallback = false, const std::string& group = kMainGroup) const;
    // A ';'-separated list ("\;" is a literal semicolon).
    std::vector<std::string> strings(const std::string& key, const std::string& group = kMainGroup) const;

    // Sets a value, escaping it; adds the group and key at their ends when they are new.
    void setString(const std::string& key, const std::string& value, const std::string& group = kMainGroup);
    void setLocaleString(const std::string& key, const std::string& locale, const std::string& value,
                         const std::string& group = kMainGroup);
    void setBoolean(const std::string& key, bool value, const std::string& group = kMainGroup);
    void setStrings(const std::string& key, const std::vector<std::string>& values,
                    const std::string& group = kMainGroup);
    void remove(const std::string& key, const std::string& group = kMainGroup);

    // The Exec value (unescaped, as string() gives it) for a command line: arguments quoted where
    // they must be, '%' doubled.
    static std::string execLine(const std::vector<std::string>& arguments);
    // An Exec value back into arguments: quotes resolved, "%%" made '%', field codes (%f %U …)
    // left out. Fails on an unterminated quote or a stray field code.
    static Result<std::vector<std::string>> execArguments(const std::string& exec);

private:
    struct Line {
        std::string key;    // empty: a comment or a blank line, kept as `value`
        std::string value;  // as written in the file (escaped)
    };
    struct Group {
        std::string name;
        std::vector<Line> lines;
    };
    std::vector<Line> header_;  // comments before the first group
    std::vector<Group> groups_;

    const Line* find(const std::string& key, const std::string& group) const;
    void setRaw(const std::string& key, const std::string& raw, const std::string& group);
};

}  // namespace platform
