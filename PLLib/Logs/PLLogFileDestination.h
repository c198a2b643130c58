#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>

#include "PLLib/Logs/PLLogFormatter.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"

// A rotating log file. Lines are formatted (the date taken then) and appended on the
// destination's own serial queue, so the caller never waits and the file keeps call order.
// Failures are reported on standard output; the line concerned is dropped and later lines are
// tried again.
class PLLogFileDestination {
public:
    using Filter = std::function<bool(const PLLogRecord&)>;

    // filesKept counts the current file: 5 keeps <name>.log and <name>.1.log … <name>.4.log.
    PLLogFileDestination(std::filesystem::path path, PLLogFormatter formatter, std::uintmax_t maxFileSize,
                         int filesKept, Filter filter = {});
    ~PLLogFileDestination();  // waits for the queued lines

    PLLogFileDestination(const PLLogFileDestination&) = delete;
    PLLogFileDestination& operator=(const PLLogFileDestination&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Queues the line when the filter takes it; returns at once.
    void log(const PLLogRecord& record);
    // Returns once every line queued before the call has been written (or dropped).
    void flush();
    // The same, or false once `deadline` (on the current clock) has passed first.
    bool flush(platform::Clock::MonoTime deadline);

    // "<base>.<index>.log": the index goes before the last four characters of the path.
    static std::filesystem::path rotatedPath(const std::filesystem::path& path, int index);

private:
    struct PendingLine {
        explicit PendingLine(PLLogFileDestination* destination) : owner(destination) {}
        ~PendingLine();
        PLLogFileDestination* owner;
    };

    void settle();
    void write(const PLLogRecord& record);
    void rotateIfNeeded();
    void append(const std::string& line);

    std::filesystem::path path_;
    PLLogFormatter formatter_;
    std::uintmax_t maxFileSize_;
    int filesKept_;
    Filter filter_;
    platform::dispatch::QueuePtr queue_;

    std::mutex mutex_;
    std::condition_variable drained_;
    std::uint64_t queued_ = 0;
    std::uint64_t settled_ = 0;
};
