#pragma once

#include <any>
#include <string>
#include <string_view>

// Level operations for code written in the message-sending style: the message comes as finished
// text, file and function as the caller's text and the line as a number.
class PLLogObjcWrapper {
public:
    static void logVerbose(const std::string& message, std::string_view file, std::string_view function, int line);
    static void logDebug(const std::string& message, std::string_view file, std::string_view function, int line);
    static void logInfo(const std::string& message, std::string_view file, std::string_view function, int line);
    static void logWarning(const std::string& message, std::string_view file, std::string_view function, int line);
    // The context is accepted and not forwarded.
    static void logError(const std::string& message, std::string_view file, std::string_view function, int line,
                         const std::any& context = {});
};
