#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

// A lenient reader of the key files Flatpak and OSTree write ("[group]", "key=value"): any key
// characters, the first of a repeated key holds, lines it does not understand are skipped.
class PLKeyFile {
public:
    // Empty when the file cannot be read.
    static PLKeyFile read(const std::filesystem::path& path);
    static PLKeyFile parse(const std::string& text);

    // The value with \s \n \t \r \\ resolved.
    std::optional<std::string> string(const std::string& group, const std::string& key) const;
    bool boolean(const std::string& group, const std::string& key) const;
    bool hasGroup(const std::string& group) const { return groups_.count(group) != 0; }

private:
    std::map<std::string, std::map<std::string, std::string>> groups_;
};
