/*
 * Finds the processor's brand text in the cpuinfo file under the root given at construction,
 * scanning its "key: value" lines.
 */
#include "CpuSpecificationsViewModel.h"

#include <fstream>
#include <string_view>

namespace {

std::string trim(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

CpuSpecificationsViewModel& CpuSpecificationsViewModel::sharedInstance() {
    static CpuSpecificationsViewModel instance;
    return instance;
}

CpuSpecificationsViewModel::CpuSpecificationsViewModel(std::filesystem::path root) : root_(std::move(root)) {}

std::string CpuSpecificationsViewModel::brandString() const {
    std::ifstream in(root_ / "proc/cpuinfo");
    // x86 writes "model name"; older ARM kernels "Processor", MIPS "cpu model".
    std::string fallback;
    // Each line is split at its first colon; lines without one, such as the blank lines between
    // processors, are skipped.
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto key = trim(std::string_view(line).substr(0, colon));
        const auto value = trim(std::string_view(line).substr(colon + 1));
        // The first non-empty model name ends the scan, so in a listing of several processors the
        // first entry wins, even when a fallback was seen before it.
        if (key == "model name" && !value.empty()) return value;
        // Only the first Processor or cpu model value is kept, and it is returned only when no
        // model name turns up.
        if ((key == "Processor" || key == "cpu model") && fallback.empty()) fallback = value;
    }
    return fallback;
}
