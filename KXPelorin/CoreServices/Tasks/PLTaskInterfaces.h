#pragma once

#include <cstdint>
#include <memory>
#include <optional>

class PLTaskException;

enum class PLTaskStatus : std::int64_t {
    ready = 0,     // created, or restarted by startTask
    running = 1,   // authorised and working
    finished = 2,  // done, with or without a failure
};
// No case for any other raw value.
std::optional<PLTaskStatus> PLTaskStatusFromRaw(std::int64_t raw);

enum class PLTaskErrorCode : std::int64_t {
    none = 0,  // never raised
    removeFailed = 1,
    scriptFailed = 2,
    authCancelled = 3,
    unknown = 4,  // never raised
};
std::optional<PLTaskErrorCode> PLTaskErrorCodeFromRaw(std::int64_t raw);

// What listeners see of a task; they test for the concrete class to read its results.
class PLTaskAction {
public:
    virtual ~PLTaskAction() = default;
    virtual PLTaskStatus state() const = 0;
    virtual void setState(PLTaskStatus state) = 0;
    virtual void startTask() = 0;
};

// Called synchronously on the thread that changes the task's state.
class PLTaskListener {
public:
    virtual ~PLTaskListener() = default;
    virtual void taskReady(PLTaskAction& task) = 0;
    virtual void taskStart(PLTaskAction& task) = 0;
    // `exception` is null after a successful run.
    virtual void taskFinished(PLTaskAction& task, const std::shared_ptr<PLTaskException>& exception) = 0;
};

// A listener that also follows progress; plain listeners are skipped for progress reports.
class PLTaskProgressListener : public PLTaskListener {
public:
    virtual void taskProgress(PLTaskAction& task, double progress) = 0;
};
