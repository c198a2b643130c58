/*
 * Forwards each level call to PLLog with the caller's file, function and line. The message is
 * wrapped in a lambda capturing it by reference. PLLog evaluates it within the call, so the
 * reference never outlives message. logError accepts a context and drops it.
 */
#include "PLLib/Logs/PLLogObjcWrapper.h"

#include "PLLib/Logs/PLLog.h"

void PLLogObjcWrapper::logVerbose(const std::string& message, std::string_view file, std::string_view function,
                                  int line) {
    PLLog::verbose([&message] { return message; }, file, function, line);
}

void PLLogObjcWrapper::logDebug(const std::string& message, std::string_view file, std::string_view function,
                                int line) {
    PLLog::debug([&message] { return message; }, file, function, line);
}

void PLLogObjcWrapper::logInfo(const std::string& message, std::string_view file, std::string_view function,
                               int line) {
    PLLog::info([&message] { return message; }, file, function, line);
}

void PLLogObjcWrapper::logWarning(const std::string& message, std::string_view file, std::string_view function,
                                  int line) {
    PLLog::warning([&message] { return message; }, file, function, line);
}

void PLLogObjcWrapper::logError(const std::string& message, std::string_view file, std::string_view function,
                                int line, const std::any&) {
    PLLog::error([&message] { return message; }, file, function, line);
}
