#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace kxptest {

// Every log file of that name under the test's root (a program started in the test writes there),
// concatenated.
std::string programLog(const std::string& fileName);

// When the first line holding `message` was logged, read from the line's local date
// ("2026-05-12 10:00:00.25", hundredths of a second).
std::optional<std::chrono::system_clock::time_point> loggedAt(const std::string& log, const std::string& message);

}  // namespace kxptest
