/*
 * Builds Errors from errno values, folding permission and missing-file errors into the Cocoa
 * domain and keeping every other errno as a POSIX code, and formats an Error for display.
 */
#include "Error.h"

#include <cerrno>
#include <cstring>

namespace platform {

Error Error::fromErrno(int err, const std::string& context) {
    Error e;
    if (err == EACCES || err == EPERM) {
        e.domain = kCocoaErrorDomain;
        e.code = kNoPermissionErrorCode;
    } else if (err == ENOENT) {
        e.domain = kCocoaErrorDomain;
        e.code = kFileNoSuchFileErrorCode;
    } else {
        e.domain = kPosixErrorDomain;
        e.code = err;
    }
    char buffer[256];
    // GNU strerror_r: thread-safe, may return a static string instead of filling the buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    // An empty context leaves only the system text; otherwise the message reads "context: text".
    e.message = context.empty() ? std::string(text) : context + ": " + text;
    return e;
}

std::string Error::description() const {
    return message + " (" + domain + " " + std::to_string(code) + ")";
}

}  // namespace platform
