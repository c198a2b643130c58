#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Error.h"
#include "Platform/Value.h"

// The one road by which the programs talk HTTP (libcurl). Parameters are URL-encoded in key
// order: into the query of a GET, into a form body of a POST. Success is a dictionary with
// "data", the body bytes, and "status", the HTTP status. The transfers run on the HTTP loop's own
// thread (PLHttpLoop), never on the work pool. The completion runs exactly once, on a global queue
// (on the loop's thread once Dispatch is shutting down, when the queues run nothing more).
//
// Errors carry kErrorDomain; their code is the libcurl code (below 100: 1 unsupported scheme,
// 3 invalid address, 28 time-out, 42 cancelled because Dispatch is shutting down, 63 reply over
// MAX_REPLY_BYTES, …) or, for an empty reply under a status other than 200/204/205, the HTTP
// status itself.
class PLNetworkUtil {
public:
    using Parameters = std::optional<platform::Dict>;
    using Completion = std::function<void(platform::Result<platform::Dict>)>;

    static constexpr const char* kErrorDomain = "PLNetworkErrorDomain";

    static void get(const std::string& url, const Parameters& parameters, Completion completion);
    static void post(const std::string& url, const Parameters& parameters, Completion completion);

    // MAX_REPLY_BYTES: the largest reply body accepted (8 MiB unless set to a positive figure).
    static std::size_t maxReplyBytes();

    // The form encoding used for queries and bodies ("a=1&b=x%20y").
    static std::string encodeParameters(const platform::Dict& parameters);

    // Shortens the 10-second idle time-out (no byte moved, or no connection) for tests.
    static void setIdleTimeoutForTesting(std::chrono::milliseconds timeout);
};
