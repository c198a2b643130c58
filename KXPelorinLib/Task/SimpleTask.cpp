/*
 * Implements a small task state machine. start moves ready to running, suspend and resume switch
 * between running and suspended when the subclass supports it, stop ends any task that is not
 * stopped and not done, and reset returns to initialising. A non-zero result marks the task done
 * and blocks start, suspend, resume and stop until reset clears it. Every accessor and transition
 * takes the one recursive lock. Each transition request is written to standard error through
 * systemLog, and each refusal adds a second line with the offending state or result.
 */
#include "SimpleTask.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Clock.h"

namespace {

// The system log of a process: standard error, one dated line naming the program, not PLLog.
void systemLog(std::string_view message) {
    // The clock reading is split into whole seconds and a millisecond remainder: 5123 ms since the
    // epoch gives 5 seconds for the date and .123 on the line.
    const auto now = platform::Clock::current().now();
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const time_t seconds = static_cast<time_t>(sinceEpoch / 1000);
    tm local{};
    // The reentrant form fills a local tm, so loggers on other threads do not share one static
    // buffer.
    localtime_r(&seconds, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    // %.* prints exactly message.size() bytes, because a string_view need not end in a null; the
    // thread id comes from the gettid system call.
    std::fprintf(stderr, "%s.%03d %s[%d:%ld] %.*s\n", date, static_cast<int>(sinceEpoch % 1000),
                 program_invocation_short_name, static_cast<int>(::getpid()), static_cast<long>(::syscall(SYS_gettid)),
                 static_cast<int>(message.size()), message.data());
    // Flushed at once so the line reaches the stream before any later output or an abrupt end of
    // the process.
    std::fflush(stderr);
}

// The reason ends in "(state=" or "(result="; the value and ")" close it.
void logRefusal(std::string_view reason, std::int64_t value) {
    // The reason "...(state=" and the value 2 give "...(state=2)".
    systemLog(std::string(reason) + std::to_string(value) + ")");
}

}  // namespace

SimpleTask::SimpleTask(std::string name) : name_(std::move(name)) {}

double SimpleTask::progress() const {
    std::lock_guard guard(lock_);
    // Without progress support a read reports 0 whatever progress_ holds.
    return supportProgressQuerying() ? progress_ : 0;
}

void SimpleTask::setProgress(double progress) {
    std::lock_guard guard(lock_);
    // Writes are forced to 0 when unsupported, so the stored value stays 0 for such classes.
    progress_ = supportProgressQuerying() ? progress : 0;
}

bool SimpleTask::start() {
    std::lock_guard guard(lock_);
    systemLog("task start: " + name_);
    // Only ready may start; initialising (-1), running, suspended and stopped are all refused.
    if (status_ != ready) {
        logRefusal("returning NO: task is either initializing or already started (state=", status_);
        return false;
    }
    // Checked on its own because setStatus can put a finished task back to ready without clearing
    // result_.
    if (result_ != 0) {
        logRefusal("returning NO: task is already done (result=", result_);
        return false;
    }
    status_ = running;
    return true;
}

bool SimpleTask::suspend() {
    std::lock_guard guard(lock_);
    systemLog("task suspend: " + name_);
    // Support is tested before state, so an unsupporting class refuses whatever its status.
    if (!supportSuspendingAndResuming()) {
        systemLog("returning NO: unsupported operation");
        return false;
    }
    if (status_ != running) {
        logRefusal("returning NO: task is not running (state=", status_);
        return false;
    }
    if (result_ != 0) {
        logRefusal("returning NO: task is already done (result=", result_);
        return false;
    }
    status_ = suspended;
    return true;
}

bool SimpleTask::resume() {
    std::lock_guard guard(lock_);
    systemLog("task resume: " + name_);
    if (!supportSuspendingAndResuming()) {
        systemLog("returning NO: unsupported operation");
        return false;
    }
    if (status_ != suspended) {
        logRefusal("returning NO: task is not suspended (state=", status_);
        return false;
    }
    if (result_ != 0) {
        logRefusal("returning NO: task is already done (result=", result_);
        return false;
    }
    status_ = running;
    return true;
}

bool SimpleTask::stop() {
    std::lock_guard guard(lock_);
    systemLog("task stop: " + name_);
    // Stop is accepted from any status except stopped, initialising and suspended included, as
    // long as no result is set.
    if (status_ == stopped) {
        logRefusal("returning NO: task is already stopped (state=", status_);
        return false;
    }
    if (result_ != 0) {
        logRefusal("returning NO: task is already done (result=", result_);
        return false;
    }
    status_ = stopped;
    // Setting the result marks the task done, so later start, suspend, resume and stop calls
    // refuse until reset.
    result_ = stoppedResult;
    return true;
}

void SimpleTask::reset() {
    std::lock_guard guard(lock_);
    systemLog("task reset: " + name_);
    // After reset the status is initialising, so start fails until the subclass sets ready again.
    progress_ = 0;
    status_ = initialising;
    result_ = 0;
}

std::int64_t SimpleTask::status() const {
    std::lock_guard guard(lock_);
    return status_;
}

// No check: any integer is stored, including values outside the Status enumerators.
void SimpleTask::setStatus(std::int64_t status) {
    std::lock_guard guard(lock_);
    status_ = status;
}

std::int64_t SimpleTask::result() const {
    std::lock_guard guard(lock_);
    return result_;
}

void SimpleTask::setResult(std::int64_t result) {
    std::lock_guard guard(lock_);
    result_ = result;
}
