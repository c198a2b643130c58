#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace kxptest {

// The whole file, or "" when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The program's main log; flushes the log first.
std::string mainLogText();

// How often `part` occurs in `text`, without overlaps.
std::size_t occurrences(const std::string& text, const std::string& part);

// Puts a stand-in xdg-open first on PATH that writes its arguments, one per line, to the
// returned marker file (atomically, so the file appears complete).
std::filesystem::path installFakeXdgOpen();

}  // namespace kxptest
