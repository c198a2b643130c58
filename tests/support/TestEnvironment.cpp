/*
 * Gives each test its own temporary tree and points the process environment at it. setUp() makes a
 * fresh folder under the TMPDIR seen at first use and creates home, system and tmp folders in it.
 * It sets HOME, the XDG folders, locale and time zone, and clears inherited LC_ and KXP_SETTING_
 * variables. tearDown() makes the tree writable again and deletes it. current() returns one
 * instance for the whole process.
 */
#include "support/TestEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace kxptest {
namespace fs = std::filesystem;

namespace {

fs::path baseTemp() {
    // Taken once, before the first test points TMPDIR into its own folder.
    static const fs::path base = [] {
        const char* t = std::getenv("TMPDIR");
        return fs::path(t && *t ? t : "/tmp");
    }();
    return base;
}

void unsetPrefixed(const std::string& prefix) {
    std::vector<std::string> names;
    // Names are collected first and unset afterwards, because unsetenv changes `environ` while it
    // is being walked.
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        // rfind at position 0 tests for a prefix; for example, "LC_ALL=C" yields the name
        // "LC_ALL".
        if (entry.rfind(prefix, 0) == 0) names.push_back(entry.substr(0, entry.find('=')));
    }
    for (const auto& n : names) unsetenv(n.c_str());
}

// Tests may leave read-only folders behind; give the owner rights back so cleanup works.
void makeRemovable(const fs::path& root) {
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // Rights are added as each folder is reached, before increment enters it; symlinked
        // folders are left alone.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

}  // namespace

TestEnvironment& TestEnvironment::current() {
    static TestEnvironment env;
    return env;
}

void TestEnvironment::setUp() {
    std::string pattern = (baseTemp() / "kxp-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in `pattern` in place, which is why pattern is passed as
    // writable data.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create the test folder in " + baseTemp().string());
    // canonical resolves any symlinks in the base, so the paths handed out match the ones the
    // kernel reports back.
    root_ = fs::canonical(pattern);
    for (const char* sub : {"home", "system", "tmp", "home/.cache", "home/.config", "home/.local/share",
                            "home/.local/state"})
        fs::create_directories(root_ / sub);

    setenv("HOME", home().c_str(), 1);
    setenv("KXP_SYSTEM_ROOT", systemRoot().c_str(), 1);
    setenv("TMPDIR", tmp().c_str(), 1);
    setenv("XDG_CACHE_HOME", (home() / ".cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home() / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home() / ".local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (home() / ".local/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", tmp().c_str(), 1);
    unsetenv("XDG_DATA_DIRS");
    unsetenv("XDG_CONFIG_DIRS");
    setenv("LANG", "C.UTF-8", 1);
    // A fixed zone with daylight saving, applied at once by tzset, so local times do not depend on
    // the host.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    unsetenv("LANGUAGE");
    unsetenv("APP_SANDBOX_CONTAINER_ID");
    unsetPrefixed("LC_");
    unsetPrefixed("KXP_SETTING_");
}

void TestEnvironment::tearDown() {
    // Without a setUp, or after an earlier tearDown, there is nothing to remove.
    if (root_.empty()) return;
    // Any value of KXP_KEEP_TEST_DIRS keeps the tree; `root_` is cleared either way.
    if (!std::getenv("KXP_KEEP_TEST_DIRS")) {
        std::error_code ec;
        makeRemovable(root_);
        fs::remove_all(root_, ec);
    }
    root_.clear();
}

std::optional<fs::path> TestEnvironment::rootOwnedFixture() {
    const char* p = std::getenv("KXP_TEST_ROOT_FIXTURE");
    // An unset or empty variable, a root run, or a path that is not a directory all give nullopt.
    if (!p || !*p || runningAsRoot()) return std::nullopt;
    std::error_code ec;
    if (!fs::is_directory(p, ec)) return std::nullopt;
    return fs::path(p);
}

bool TestEnvironment::runningAsRoot() { return geteuid() == 0; }

fs::path TestEnvironment::sourceDir() {
    const char* p = std::getenv("KXP_SOURCE_DIR");
    // An unset variable gives an empty path, which callers must check.
    return p ? fs::path(p) : fs::path();
}

fs::path TestEnvironment::bundleDir() {
    const char* p = std::getenv("KXP_BUNDLE_DIR");
    return p ? fs::path(p) : fs::path();
}

}  // namespace kxptest
