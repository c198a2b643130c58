#pragma once

#include <curl/curl.h>

#include <functional>

// One thread drives every HTTP transfer of the process through one libcurl multi handle, so a
// request never holds a thread of the work pool that scans use, however slow its server. When
// Dispatch shuts down, the loop aborts what is in flight, reports it, and its thread is joined.
class PLHttpLoop {
public:
    // Called once per transfer on the loop's thread with the transfer's result code, or with
    // CURLE_ABORTED_BY_CALLBACK when the program is ending; the easy handle is the caller's again.
    using Finished = std::function<void(int code)>;

    static PLHttpLoop& shared();

    // Takes the easy handle (its options set) over until `finished` runs. After shutdown began,
    // `finished` runs at once, on the calling thread, aborted.
    void add(CURL* easy, Finished finished);

    PLHttpLoop(const PLHttpLoop&) = delete;
    PLHttpLoop& operator=(const PLHttpLoop&) = delete;

private:
    PLHttpLoop();
    void run();
    void stop();

    struct State;
    State* state_;  // never freed: the loop may be in use until the very end of the process
};
