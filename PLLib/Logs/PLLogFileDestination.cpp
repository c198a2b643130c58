#include "PLLib/Logs/PLLogFileDestination.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "Platform/LogFile.h"

namespace fs = std::filesystem;

namespace {

// The logger cannot log its own failures, so they go to standard output.
void report(const std::string& what, const fs::path& path, const std::error_code& ec) {
    std::string text = "PLLog: " + what + " " + path.string() + ": " + ec.message() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

PLLogFileDestination::PLLogFileDestination(fs::path path, PLLogFormatter formatter, std::uintmax_t maxFileSize,
                                           int filesKept, Filter filter)
    : path_(std::move(path)),
      formatter_(formatter),
      maxFileSize_(maxFileSize),
      filesKept_(filesKept),
      filter_(std::move(filter)),
      queue_(platform::dispatch::makeSerialQueue("PLLog " + path_.filename().string())) {}

PLLogFileDestination::~PLLogFileDestination() { flush(); }

fs::path PLLogFileDestination::rotatedPath(const fs::path& path, int index) {
    std::string text = path.string();
    std::string suffix = "." + std::to_string(index);
    if (text.size() < 4) return text + suffix;
    return text.substr(0, text.size() - 4) + suffix + text.substr(text.size() - 4);
}

void PLLogFileDestination::log(const PLLogRecord& record) {
    if (filter_ && !filter_(record)) return;
    {
        std::lock_guard lock(mutex_);
        ++queued_;
    }
    // The line counts as pending until its block is gone, whether it ran or was dropped because
    // Dispatch has stopped, so flush() never waits for a block that will not run.
    auto pending = std::make_shared<PendingLine>(this);
    queue_->async([this, record, pending] { write(record); });
}

PLLogFileDestination::PendingLine::~PendingLine() { owner->settle(); }

void PLLogFileDestination::settle() {
    std::lock_guard lock(mutex_);
    ++settled_;
    drained_.notify_all();
}

void PLLogFileDestination::flush() {
    // Lines settle in queue order, so counting is enough; lines logged after this call do not
    // keep it waiting.
    std::unique_lock lock(mutex_);
    const std::uint64_t target = queued_;
    drained_.wait(lock, [&] { return settled_ >= target; });
}

bool PLLogFileDestination::flush(platform::Clock::MonoTime deadline) {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = queued_;
    return platform::Clock::current().waitUntil(lock, drained_, deadline, [&] { return settled_ >= target; });
}

void PLLogFileDestination::write(const PLLogRecord& record) {
    std::string line = formatter_.format(record);
    line += '\n';
    if (path_.empty()) return;
    rotateIfNeeded();
    append(line);
}

void PLLogFileDestination::rotateIfNeeded() {
    if (filesKept_ <= 1) return;
    std::error_code ec;
    if (!fs::exists(path_, ec)) {
        if (ec) report("cannot read the size of", path_, ec);
        return;
    }
    std::uintmax_t size = fs::file_size(path_, ec);
    if (ec) {
        report("cannot read the size of", path_, ec);
        return;
    }
    if (size <= maxFileSize_) return;

    for (int n = filesKept_ - 1; n >= 1; --n) {
        fs::path older = rotatedPath(path_, n);
        bool present = fs::exists(older, ec);
        if (ec) {
            report("cannot rotate", older, ec);
            return;
        }
        if (!present) continue;
        if (n == filesKept_ - 1) {
            fs::remove(older, ec);
            if (ec) {
                report("cannot delete", older, ec);
                return;
            }
        } else {
            fs::rename(older, rotatedPath(path_, n + 1), ec);
            if (ec) {
                report("cannot rename", older, ec);
                return;
            }
        }
    }
    fs::rename(path_, rotatedPath(path_, 1), ec);
    if (ec) report("cannot rename", path_, ec);
}

// Opened for each line, so a file or folder removed meanwhile is made again by the next one.
void PLLogFileDestination::append(const std::string& line) {
    if (const auto failed = platform::LogFile::append(path_, line)) report(failed.what, failed.path, failed.error);
}
