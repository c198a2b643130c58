#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Subprocess.h"
#include "Platform/Value.h"

// Runs a program by its argument vector (never through a shell) and gives its standard output,
// or empty text when the program is missing, cannot start, outlives SystemProfiler::timeLimit
// (it is then killed with its process group), prints nothing or prints what is not UTF-8.
// Its error output never enters the result. Blocks the caller.
std::string runProgram(const std::vector<std::string>& argv);
// runProgram's run as it was read: the whole standard output and the first
// SystemProfiler::errorOutputLimit bytes of the error output (the rest is read and dropped, so
// the program never blocks on it); an error when it cannot start or outlives the time limit.
platform::Result<platform::subprocess::Output> runProgramCapturing(const std::vector<std::string>& argv);

// Our profiler program (Contents/Helpers/kxp-system-profiler) for one data type, straight or
// through the per-user cache, and the records of its output. Any thread.
class SystemProfiler {
public:
    SystemProfiler() = delete;

    static constexpr std::chrono::seconds timeLimit{10};
    // Enough of the error output to show a message when debugging; the text itself is dropped.
    static constexpr std::size_t errorOutputLimit = 64 * 1024;

    // Runs `program` (empty: the bundled one) for the type every time.
    static std::string callSystemProfiler(const std::string& type, const std::filesystem::path& program = {});
    // The type's output kept in the layout's profiler cache as "<type>.txt", with the cacheKey()
    // it was made under beside it ("<type>.key"). Only output with records is kept; a kept file
    // without records (or not UTF-8), or made under another key, counts as missing, so a failure
    // is never served twice. Empty text when the cache folder cannot be made.
    static std::string callSystemProfilerEx(const std::string& type, const std::filesystem::path& program = {});
    // The "_items" of the first dictionary of the output's root array; empty for anything else.
    static platform::Array parseSystemProfilerOutputData(const std::string& output);

    // The same operations under the names the message-sending code uses.
    static std::string callSystemProfilerWith(const std::string& type) { return callSystemProfiler(type); }
    static std::string callSystemProfilerExWith(const std::string& type) { return callSystemProfilerEx(type); }
    static platform::Array parseSystemProfilerOutputDataFrom(const std::string& output) {
        return parseSystemProfilerOutputData(output);
    }

    // The bundled program.
    static std::filesystem::path program();
    // The cache file of a type; empty when the layout has no cache folder or the type is no name.
    static std::filesystem::path cacheFile(const std::string& type);
    // The program's version (a digest of the program file) and the boot's identifier.
    static std::string cacheKey(const std::filesystem::path& program = {});
    // Where the boot's identifier is read (/proc/sys/kernel/random/boot_id); tests use a file
    // of their own (empty: back to the real one).
    static std::filesystem::path bootIdFile();
    static void setBootIdFileForTesting(const std::filesystem::path& file);
};
