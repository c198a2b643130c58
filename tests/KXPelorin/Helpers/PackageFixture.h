/*
 * Test support for the privileged helper's install-package requests: the answer given to a refused
 * package, the MD5 hex digest a request carries, and empty .deb packages built at a chosen
 * version.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HelperProcess.h"
#include "Platform/Digest.h"

namespace kxptest {

// What the privileged helper answers to every package it will not install.
inline constexpr const char* kCannotInstall = "refused: the package cannot be installed\n";

inline std::string md5Of(const std::string& content) {
    return platform::Digest::hex(platform::Digest::of(platform::DigestAlgorithm::md5, content));
}

// <folder>/<name>_<version>.deb, a package without files.
inline std::filesystem::path buildPackage(const std::filesystem::path& folder, const std::string& name,
                                          const std::string& version) {
    const auto tree = folder / ("tree-" + name + "-" + version);
    writeFile(tree / "DEBIAN/control", "Package: " + name + "\nVersion: " + version +
                                           "\nArchitecture: all\nMaintainer: t <t@example.com>\nDescription: test\n");
    // Sets DEBIAN to 0755 whatever the umask left, since dpkg-deb checks the control folder's
    // mode.
    std::filesystem::permissions(tree / "DEBIAN", std::filesystem::perms(0755));
    const auto deb = folder / (name + "_" + version + ".deb");
    // A failed build counts as a test failure, but the .deb path is still returned.
    HelperRun built = runHelper("/usr/bin/dpkg-deb", {"--root-owner-group", "--build", tree.string(), deb.string()});
    EXPECT_EQ(built.status, 0) << built.errorOutput;
    std::filesystem::remove_all(tree);
    return deb;
}

}  // namespace kxptest
