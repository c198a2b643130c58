#pragma once

#include <string>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Clock.h"

// One call of a level operation, as the destinations receive it.
struct PLLogRecord {
    PLLogLevel level = PLLogLevel::info;
    std::string message;
    std::string file;
    std::string function;
    int line = 0;
    // Taken on the caller's thread as the line is logged, so writing it never reads the clock.
    platform::Clock::WallTime when{};
};

// Builds "<date> <mark><LEVEL> <file name>.<function>:<line> - <message>": the date in the local
// time zone with the calendar year and a truncated fraction of the second of 2 or 3 digits.
class PLLogFormatter {
public:
    explicit PLLogFormatter(int fractionDigits);

    // The line without its line feed; trailing white space removed.
    std::string format(const PLLogRecord& record) const;

    std::string date(platform::Clock::WallTime when) const;
    static const char* mark(PLLogLevel level);
    static const char* word(PLLogLevel level);
    // The last "/" part of the file text, cut before its first ".".
    static std::string fileName(const std::string& file);
    // Removes trailing white space and line breaks, Unicode ones included.
    static void trimTrailingWhitespace(std::string& text);

private:
    int fractionDigits_;
};
