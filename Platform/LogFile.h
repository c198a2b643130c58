#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

class Bundle;

// Where a program's log lines go and how a line is added to a log file: the program's logger
// uses it, and so does a helper that writes into the program's log once the program has gone.
class LogFile {
public:
    // The program's log is <log root>/<folder>/<name>.log.
    struct Names {
        std::string folder;  // the bundle's identifier
        std::string name;    // its display name, else its name, else the bundle folder's name
    };
    // A missing value, or one that would leave the log folder (a "/" or ".."), falls back to
    // "com.orb.solvane"; no bundle at all gives that for both.
    static Names namesOf(const Bundle* bundle);
    // Empty when the layout has no log folder.
    static std::filesystem::path folderOf(const Names& names);
    static std::filesystem::path mainFileOf(const Names& names);

    // Why an append failed: the step, and the path it failed on.
    struct Failure {
        std::string what;  // "cannot create the folder", "cannot open", "cannot write"
        std::filesystem::path path;
        std::error_code error;
        explicit operator bool() const { return static_cast<bool>(error); }
    };
    // Appends `text` as it is. Missing folders are made 0700 and the file 0600 (logs name the
    // user's files); a link at the file is refused, never followed.
    static Failure append(const std::filesystem::path& file, std::string_view text);
};

}  // namespace platform
