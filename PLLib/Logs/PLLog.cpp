#include "PLLib/Logs/PLLog.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "PLLib/Logs/PLLogFileDestination.h"
#include "PLLib/Logs/PLLogFormatter.h"
#include "Platform/Bundle.h"
#include "Platform/Clock.h"
#include "Platform/FileManager.h"
#include "Platform/LogFile.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxFileSize = 52'428'800;
constexpr int kMainFilesKept = 5;
constexpr int kModuleFilesKept = 3;

// The names come from the running program's bundle; a missing bundle never fails: they fall back.
platform::LogFile::Names logNames() {
    std::shared_ptr<platform::Bundle> bundle;
    try {
        bundle = platform::Bundle::main();
    } catch (const std::exception&) {
    }
    return platform::LogFile::namesOf(bundle.get());
}

class Logger {
public:
    Logger(const fs::path& folder, const platform::LogFile::Names& names)
        : main_(platform::LogFile::mainFileOf(names), PLLogFormatter(2), kMaxFileSize, kMainFilesKept),
          module_(folder.empty() ? fs::path() : folder / "modules" / "uninstaller.log", PLLogFormatter(3),
                  kMaxFileSize, kModuleFilesKept,
                  [](const PLLogRecord& record) { return record.file.find("Uninstall") != std::string::npos; }) {}

    void log(const PLLogRecord& record) {
        main_.log(record);
        module_.log(record);
    }

    void flush() {
        main_.flush();
        module_.flush();
    }
    bool flush(platform::Clock::MonoTime deadline) {
        const bool main = main_.flush(deadline);
        const bool module = module_.flush(deadline);
        return main && module;
    }

private:
    PLLogFileDestination main_;
    PLLogFileDestination module_;
};

// Built on the first call and never released: lines may still arrive during static destruction.
std::atomic<Logger*> gLogger{nullptr};
std::mutex gBuildMutex;
// Building asks the bundle and the layout, which may report a failure through the diagnostic
// sink and so call back in here; those lines wait until the logger exists.
thread_local bool tBuilding = false;
thread_local std::vector<PLLogRecord> tEarlyRecords;

Logger* buildLogger() {
    const auto names = logNames();
    const fs::path folder = platform::LogFile::folderOf(names);
    if (folder.empty()) {
        std::fputs("PLLog: this layout has no log folder; lines are dropped\n", stdout);
        std::fflush(stdout);
    }
    return new Logger(folder, names);
}

}  // namespace

// Resolved, so that whoever compares it with a listing compares places, not spellings.
fs::path PLLog::folder() { return platform::FileManager::resolvedPath(platform::LogFile::folderOf(logNames())); }

fs::path PLLog::mainFile() { return platform::LogFile::mainFileOf(logNames()); }

void PLLog::write(PLLogLevel level, std::string message, std::string_view file, std::string_view function,
                  int line) {
    PLLogRecord record{level, std::move(message), std::string(file), std::string(function), line,
                       platform::Clock::current().now()};
    Logger* logger = gLogger.load(std::memory_order_acquire);
    if (!logger) {
        if (tBuilding) {
            tEarlyRecords.push_back(std::move(record));
            return;
        }
        std::lock_guard lock(gBuildMutex);
        logger = gLogger.load(std::memory_order_acquire);
        if (!logger) {
            tBuilding = true;
            logger = buildLogger();
            tBuilding = false;
            for (const auto& early : tEarlyRecords) logger->log(early);
            tEarlyRecords.clear();
            gLogger.store(logger, std::memory_order_release);
        }
    }
    logger->log(record);
}

void PLLog::flush() {
    if (Logger* logger = gLogger.load(std::memory_order_acquire)) logger->flush();
}

bool PLLog::flush(std::chrono::milliseconds bound) {
    Logger* logger = gLogger.load(std::memory_order_acquire);
    return !logger || logger->flush(platform::Clock::current().monotonic() + bound);
}
