#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace kxptest {

// The whole file, or "" when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The names of the folder's entries, sorted; none when it cannot be read.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

// The program's main log; flushes the log first.
std::string mainLogText();

// How often `part` occurs in `text`, without overlaps.
std::size_t occurrences(const std::string& text, const std::string& part);

// Puts a stand-in xdg-open first on PATH that writes its arguments, one per line, to the
// returned marker file (atomically, so the file appears complete).
std::filesystem::path installFakeXdgOpen();

// Makes the autostart folder with the companion's entry in it (present) or not; gives the entry.
std::filesystem::path companionAutostartEntry(bool present);

// Takes write rights away from a folder for its lifetime (honoured only when not root).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    std::filesystem::path folder_;
};

}  // namespace kxptest
