#pragma once

#include <filesystem>
#include <optional>

namespace kxptest {

// Each test gets a fresh temporary folder holding its HOME, system root, XDG folders and TMPDIR,
// with a fixed language and a time zone that has daylight saving. The test main installs it
// around every test.
class TestEnvironment {
public:
    static TestEnvironment& current();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path systemRoot() const { return root_ / "system"; }
    std::filesystem::path tmp() const { return root_ / "tmp"; }

    // The root-owned folder made by scripts/test.sh (locked/file 0644, locked/secret 0600).
    // Empty when it is absent or when the test runs as root (then rights are not refused).
    static std::optional<std::filesystem::path> rootOwnedFixture();
    static bool runningAsRoot();
    // The source tree and the assembled bundles of this build.
    static std::filesystem::path sourceDir();
    static std::filesystem::path bundleDir();

    void setUp();
    void tearDown();

private:
    std::filesystem::path root_;
};

}  // namespace kxptest
