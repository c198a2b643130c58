/*
 * Runs the bundled profiler helper for one data type and parses its property-list output into the
 * records under "_items" of the first dictionary. callSystemProfilerEx wraps the run in a per-user
 * file cache. A kept <type>.txt is served only when it is UTF-8, holds records and its <type>.key
 * equals the current key. That key is built from a SHA-256 digest of the program file and the
 * kernel's boot identifier. The boot-identifier path is shared state behind a mutex so tests can
 * swap it.
 */
#include "SystemProfiler.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <QStringDecoder>

#include <limits>

#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/Clock.h"
#include "Platform/Digest.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "Platform/PropertyList.h"
#include "Platform/Subprocess.h"

namespace fs = std::filesystem;

namespace {

// Guards the boot identifier's file, which tests point elsewhere.
std::mutex bootIdMutex;
// Empty means the kernel's own boot_id file is read.
fs::path bootIdOverride;

// The whole text is decoded in one stateless pass, so any invalid byte sequence sets the error
// flag.
bool isUtf8(const std::string& text) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] QString decoded = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !decoder.hasError();
}

// Output worth keeping: a root array whose first dictionary holds records.
bool hasRecords(const std::string& output) { return !SystemProfiler::parseSystemProfilerOutputData(output).empty(); }

// QSaveFile writes to a temporary file and replaces the target only on commit. A failed open or a
// short write therefore leaves any earlier file untouched.
void store(const fs::path& file, const std::string& output) {
    QSaveFile saved(QString::fromStdString(file.string()));
    if (!saved.open(QIODevice::WriteOnly)) return;
    if (saved.write(output.data(), static_cast<qint64>(output.size())) != static_cast<qint64>(output.size())) {
        saved.cancelWriting();
        return;
    }
    saved.commit();
}

}  // namespace

platform::Result<platform::subprocess::Output> runProgramCapturing(const std::vector<std::string>& argv) {
    // The deadline is taken on the monotonic clock, so changes to the wall clock cannot lengthen
    // or cut the run. Standard output gets no size limit.
    const auto deadline = platform::Clock::current().monotonic() + SystemProfiler::timeLimit;
    return platform::subprocess::run(argv, platform::subprocess::ErrorOutput::captured, deadline,
                                     std::numeric_limits<std::size_t>::max(), std::nullopt,
                                     SystemProfiler::errorOutputLimit);
}

std::string runProgram(const std::vector<std::string>& argv) {
    std::error_code ec;
    // A missing program gives empty text without trying to start anything.
    if (argv.empty() || !fs::exists(argv[0], ec)) return {};
    auto ran = runProgramCapturing(argv);
    if (!ran || ran->output.empty() || !isUtf8(ran->output)) return {};
    // Like the error output, the exit status is not looked at: what was printed counts.
    return std::move(ran->output);
}

fs::path SystemProfiler::program() { return platform::Bundle::main()->helpersPath() / "kxp-system-profiler"; }

std::string SystemProfiler::callSystemProfiler(const std::string& type, const fs::path& program) {
    return runProgram({(program.empty() ? SystemProfiler::program() : program).string(), type});
}

// Example: "displays" maps to "displays.txt" in the profiler cache, while "../x" or "a/b" give an
// empty path and the caller skips caching.
fs::path SystemProfiler::cacheFile(const std::string& type) {
    // The type names a file: one plain component only.
    if (type.empty() || type == "." || type == ".." || type.find('/') != std::string::npos ||
        type.find('\0') != std::string::npos)
        return {};
    return platform::Layout::derive(platform::Layout::profilerCache(PLMacroDefines::mainBundleIdentifer()),
                                    type + ".txt");
}

fs::path SystemProfiler::bootIdFile() {
    std::lock_guard lock(bootIdMutex);
    return bootIdOverride.empty() ? fs::path("/proc/sys/kernel/random/boot_id") : bootIdOverride;
}

void SystemProfiler::setBootIdFileForTesting(const fs::path& path) {
    std::lock_guard lock(bootIdMutex);
    bootIdOverride = path;
}

// The key reads "profiler <hex digest>\nboot <id>\n". An unreadable program or boot file leaves
// its part empty instead of failing. The trailing newline of boot_id is stripped so the key has
// one fixed shape.
std::string SystemProfiler::cacheKey(const fs::path& program) {
    const auto digest = platform::Digest::ofFile(platform::DigestAlgorithm::sha256,
                                                 program.empty() ? SystemProfiler::program() : program);
    const auto read = platform::FileManager::defaultManager().contentsOfFile(bootIdFile());
    std::string boot = read ? *read : std::string();
    while (!boot.empty() && (boot.back() == '\n' || boot.back() == ' ')) boot.pop_back();
    return "profiler " + (digest ? platform::Digest::hex(*digest) : std::string()) + "\nboot " + boot + "\n";
}

std::string SystemProfiler::callSystemProfilerEx(const std::string& type, const fs::path& program) {
    const fs::path file = cacheFile(type);
    if (file.empty()) return {};
    auto& files = platform::FileManager::defaultManager();
    // The key is compared before the kept output is used, so a matching .txt alone is never
    // enough.
    if (!files.createDirectory(file.parent_path(), true)) return {};
    // Kept output describes the machine as one profiler saw it during one boot: a new profiler
    // (an upgrade) or a new boot (memory or a card changed meanwhile) runs it afresh.
    const fs::path keyFile = platform::Layout::derive(file.parent_path(), type + ".key");
    const std::string key = cacheKey(program);
    const auto keptKey = files.contentsOfFile(keyFile);
    if (auto kept = files.contentsOfFile(file);
        kept && isUtf8(*kept) && hasRecords(*kept) && keptKey && *keptKey == key)
        return std::move(*kept);
    // Output without records is returned but not stored, so the next call runs the program again.
    std::string output = callSystemProfiler(type, program);
    if (hasRecords(output)) {
        store(file, output);
        store(keyFile, key);
    }
    return output;
}

// Each step that does not find the expected shape (empty text, unparsable list, no array, no
// dictionary, no "_items" array) returns an empty array.
platform::Array SystemProfiler::parseSystemProfilerOutputData(const std::string& output) {
    if (output.empty()) return {};
    auto parsed = platform::PropertyList::parse(output);
    if (!parsed) return {};
    const auto* root = parsed->get<platform::Array>();
    if (!root || root->empty()) return {};
    const auto* first = (*root)[0].get<platform::Dict>();
    if (!first || first->empty()) return {};
    const auto items = first->find("_items");
    if (items == first->end()) return {};
    const auto* records = items->second.get<platform::Array>();
    return records ? *records : platform::Array{};
}
