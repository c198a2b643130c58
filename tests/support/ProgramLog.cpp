/*
 * Reads the logs of programs a test started and finds when a message was logged. programLog walks
 * the test's root, skips remote shares, and concatenates every file of the given name. loggedAt
 * then parses the timestamp at the start of the line holding the message.
 */
#include "support/ProgramLog.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Platform/RemoteMounts.h"
#include "support/TestEnvironment.h"

namespace kxptest {

namespace fs = std::filesystem;

std::string programLog(const std::string& fileName) {
    std::string text;
    std::error_code ec;
    const fs::path root = TestEnvironment::current().root();
    // A test's share whose server it stopped is never entered: any lookup there would wait.
    const auto shares = platform::RemoteMounts::below(root);
    // The error_code overloads end the walk on the first error instead of throwing; matching files
    // are appended in the iterator's order.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (shares.passes(it->path())) {
            // Keeps the walk from descending below this path.
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().filename() == fileName) {
            std::ifstream in(it->path());
            text += std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return text;
}

std::optional<std::chrono::system_clock::time_point> loggedAt(const std::string& log, const std::string& message) {
    const auto at = log.find(message);
    if (at == std::string::npos) return std::nullopt;
    const auto lineStart = log.rfind('\n', at);
    // The line runs from just after the preceding newline; sscanf reads only its leading
    // timestamp.
    const std::string line = log.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    std::tm local{};
    int hundredths = 0;
    if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &local.tm_year, &local.tm_mon, &local.tm_mday,
                    &local.tm_hour, &local.tm_min, &local.tm_sec, &hundredths) != 7)
        return std::nullopt;
    // std::tm counts years from 1900 and months from 0; tm_isdst -1 lets mktime decide summer
    // time, and ".25" is read as 25 hundredths, or 250 ms.
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(hundredths * 10);
}

}  // namespace kxptest
