/*
 * Turns one log record into one text line: the local date with a two- or three-digit fraction, the
 * level's mark and word, the source file's base name, function and line number, then the message.
 * format builds the pieces in that order and trims trailing white space, ASCII and Unicode alike,
 * from the whole line last, so an empty message leaves the line ending in "-".
 */
#include "PLLib/Logs/PLLogFormatter.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "Platform/Utf8.h"

namespace {

bool isAsciiWhitespace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isUnicodeWhitespace(char32_t c) {
    // White space outside ASCII; the ASCII range is left to isAsciiWhitespace.
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length in bytes of the well-formed multi-byte sequence ending the text when it encodes white
// space, else 0.
std::size_t trailingUnicodeSpace(const std::string& text) {
    std::size_t n = text.size();
    std::size_t start = n;
    while (start > 0 && n - start < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    if (start == 0 || start == n) return 0;
    --start;
    auto character = platform::utf8::decode(text, start);
    // The decoded length must reach exactly to the end, so a truncated or malformed tail is kept.
    if (!character || character->length != n - start) return 0;
    return isUnicodeWhitespace(character->codePoint) ? character->length : 0;
}

}  // namespace

// Any value other than 3, such as 0 or 6, gives two digits.
PLLogFormatter::PLLogFormatter(int fractionDigits) : fractionDigits_(fractionDigits == 3 ? 3 : 2) {}

const char* PLLogFormatter::mark(PLLogLevel level) {
    switch (level) {
        case PLLogLevel::verbose: return "\U0001F7E4";
        case PLLogLevel::debug: return "\U0001F7E2";
        case PLLogLevel::info: return "\U0001F7E3";
        case PLLogLevel::warning: return "\U0001F7E1";
        case PLLogLevel::error: return "\U0001F534";
    }
    return "";
}

const char* PLLogFormatter::word(PLLogLevel level) {
    switch (level) {
        case PLLogLevel::verbose: return "VERBOSE";
        case PLLogLevel::debug: return "DEBUG";
        case PLLogLevel::info: return "INFO";
        case PLLogLevel::warning: return "WARNING";
        case PLLogLevel::error: return "ERROR";
    }
    return "";
}

std::string PLLogFormatter::fileName(const std::string& file) {
    auto slash = file.rfind('/');
    std::string last = slash == std::string::npos ? file : file.substr(slash + 1);
    // "src/Logs/PLLog.cpp" gives "PLLog", "a/b.c.d" gives "b"; a name with no dot stays whole.
    return last.substr(0, last.find('.'));
}

void PLLogFormatter::trimTrailingWhitespace(std::string& text) {
    while (!text.empty()) {
        if (isAsciiWhitespace(static_cast<unsigned char>(text.back()))) {
            text.pop_back();
        } else if (std::size_t n = trailingUnicodeSpace(text)) {
            text.resize(text.size() - n);
        } else {
            break;
        }
    }
}

std::string PLLogFormatter::date(platform::Clock::WallTime when) const {
    using namespace std::chrono;
    auto whole = floor<seconds>(when);
    auto millis = duration_cast<milliseconds>(when - whole).count();
    std::time_t t = static_cast<std::time_t>(whole.time_since_epoch().count());
    std::tm local{};
    // Falls back to UTC fields when local conversion fails.
    if (!localtime_r(&t, &local)) gmtime_r(&t, &local);
    // Truncated, not rounded: 987 ms gives "98" with two digits and "987" with three.
    int fraction = fractionDigits_ == 3 ? static_cast<int>(millis) : static_cast<int>(millis / 10);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%0*d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, fractionDigits_, fraction);
    return buffer;
}

std::string PLLogFormatter::format(const PLLogRecord& record) const {
    std::string line = date(record.when);
    line += ' ';
    line += mark(record.level);
    line += word(record.level);
    line += ' ';
    line += fileName(record.file);
    line += '.';
    line += record.function;
    line += ':';
    line += std::to_string(record.line);
    line += " - ";
    line += record.message;
    trimTrailingWhitespace(line);
    return line;
}
