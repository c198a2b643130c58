/*
 * File helpers for tests: read a whole file, list a folder, read the main log after a flush, count
 * substrings, and set up fixtures that change the process environment or the file tree.
 * installFakeXdgOpen and companionAutostartEntry write into the current TestEnvironment's folders,
 * so that environment must be set up first.
 */
#include "support/TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Layout.h"
#include "Platform/LoginItems.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace kxptest {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An unopened stream yields no characters, so a missing file gives an empty string rather than
    // an error.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overload, a failure leaves the iterator at its end, so an unreadable
    // folder gives an empty list instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string mainLogText() {
    // Flushing first makes lines logged just before this call appear in the text read back.
    PLLog::flush();
    return readFile(platform::Layout::logRoot() / "com.orb.solvane.web" / "KXPelorin.log");
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // Each search restarts after the end of the last match, so matches never overlap: "aaaa" holds
    // "aa" twice, not three times.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

fs::path installFakeXdgOpen() {
    const fs::path bin = TestEnvironment::current().tmp() / "bin";
    const fs::path marker = TestEnvironment::current().tmp() / "xdg-open.args";
    // The script writes to a .part file and then renames it, so a test polling for the marker
    // never reads half-written arguments.
    FixtureTree(bin).file("xdg-open",
                          "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.string() + ".part' && mv '" +
                              marker.string() + ".part' '" + marker.string() + "'\n",
                          fs::perms::owner_all);
    // The fake folder goes first so it wins the PATH search; with no PATH set, /usr/bin:/bin keeps
    // ordinary tools reachable.
    const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    return marker;
}

fs::path companionAutostartEntry(bool present) {
    const fs::path entry = platform::LoginItems::entryPath(PLMacroDefines::trayBundleIdentifer());
    // The folder is made in both cases, so the absent case tests a missing entry, not a missing
    // folder.
    fs::create_directories(entry.parent_path());
    if (present) FixtureTree(entry.parent_path()).file(entry.filename().string(), "[Desktop Entry]\n");
    else fs::remove(entry);
    return entry;
}

ReadOnlyFolder::ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
    // This replaces the rights rather than adding to them: every write bit goes, while read and
    // search stay, so entries can still be listed and opened.
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

// Adds the owner's rights back rather than restoring the exact earlier mode, so the temporary
// folder can be removed afterwards.
ReadOnlyFolder::~ReadOnlyFolder() { fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add); }

}  // namespace kxptest
