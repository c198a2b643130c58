#include "Diagnostics.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace platform {

namespace {

struct InstalledSink {
    DiagnosticSink sink;
    int running = 0;  // calls in progress, guarded by the registry mutex
};

struct Registry {
    std::mutex mutex;
    std::condition_variable idle;
    std::shared_ptr<InstalledSink> current;
};

Registry& registry() {
    // Never destroyed: diagnostics may come from threads or destructors late in the exit.
    static auto* r = new Registry;
    return *r;
}

// The sink running on this thread; a diagnostic raised inside it goes to stderr instead of recursing.
thread_local InstalledSink* runningHere = nullptr;

const char* levelName(DiagnosticLevel level) {
    switch (level) {
    case DiagnosticLevel::debug: return "DEBUG";
    case DiagnosticLevel::info: return "INFO";
    case DiagnosticLevel::warning: return "WARNING";
    case DiagnosticLevel::error: return "ERROR";
    }
    return "ERROR";
}

void writeToStderr(DiagnosticLevel level, std::string_view message, const std::source_location& where) {
    std::string line = levelName(level);
    line += ' ';
    line += where.file_name();
    line += ':';
    line += std::to_string(where.line());
    line += ' ';
    for (char c : message) line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    // One call per line so concurrent lines do not interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void setDiagnosticSink(DiagnosticSink sink) {
    auto& r = registry();
    std::shared_ptr<InstalledSink> installed;
    if (sink) installed = std::make_shared<InstalledSink>(InstalledSink{std::move(sink), 0});
    std::unique_lock lock(r.mutex);
    auto previous = std::exchange(r.current, std::move(installed));
    if (!previous) return;
    // Whatever the old sink refers to may go away once we return, so wait for its running calls
    // (except one on this very thread, which is the caller itself).
    int own = runningHere == previous.get() ? 1 : 0;
    r.idle.wait(lock, [&] { return previous->running == own; });
}

void diagnose(DiagnosticLevel level, std::string_view message, std::source_location where) {
    auto& r = registry();
    std::shared_ptr<InstalledSink> sink;
    if (!runningHere) {
        std::lock_guard lock(r.mutex);
        sink = r.current;
        if (sink) ++sink->running;
    }
    if (!sink) {
        writeToStderr(level, message, where);
        return;
    }
    struct Finish {
        Registry& r;
        InstalledSink* sink;
        ~Finish() {
            runningHere = nullptr;
            std::lock_guard lock(r.mutex);
            --sink->running;
            r.idle.notify_all();
        }
    } finish{r, sink.get()};
    runningHere = sink.get();
    sink->sink(level, message, where.file_name(), where.function_name(), int(where.line()));
}

}  // namespace platform
