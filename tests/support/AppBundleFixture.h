#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Platform/Value.h"

namespace kxptest {

// Writes <bundle>/Contents/Info.plist with `identifier` as CFBundleIdentifier and `keys` beside it;
// returns `bundle`.
std::filesystem::path writeInfoPlist(const std::filesystem::path& bundle, const std::string& identifier,
                                     const platform::Dict& keys = {});

// Writes <folder>/<name>.app: an Info.plist with `identifier` and the name as executable, display
// name and bundle name, and Contents/MacOS/<name>, a shell script that records each start by
// creating `marker` (its own path and arguments, one per line). An empty marker leaves the
// executable out.
std::filesystem::path makeAppBundle(const std::filesystem::path& folder, const std::string& name,
                                    const std::string& identifier, const std::filesystem::path& marker);

// Waits for `path` to appear; a failure naming the real-time bound (scaled for the slow passes)
// when it does not.
testing::AssertionResult waitForFile(const std::filesystem::path& path, std::chrono::milliseconds realLimit = std::chrono::seconds(20));

}  // namespace kxptest
