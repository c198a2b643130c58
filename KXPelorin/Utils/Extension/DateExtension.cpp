/*
 * Formats and parses local dates with a small pattern language. tokenize splits a format into
 * literal text and runs of one letter, where the run length is the field's width. pl_TimeString
 * breaks the date into local calendar fields and writes each token. pl_getDateFromTime walks the
 * same tokens over the text, starting from defaults, checks each number's range, rejects trailing
 * text, and converts through mktime, rejecting dates that mktime had to roll over.
 */
#include "DateExtension.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

struct Token {
    // The field letter repeated width times. Any letter counts as a field, so words meant as text
    // must be quoted.
    char field = 0;  // 0: literal
    int width = 0;
    std::string literal;
};

bool isPatternLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::vector<Token> tokenize(const std::string& format) {
    std::vector<Token> tokens;
    auto literal = [&](const std::string& text) {
        // Neighbouring literal pieces merge into one token, so a run of punctuation is one
        // literal.
        if (!tokens.empty() && tokens.back().field == 0)
            tokens.back().literal += text;
        else
            tokens.push_back({0, 0, text});
    };
    for (std::size_t i = 0; i < format.size();) {
        char c = format[i];
        if (c == '\'') {
            std::size_t end = i + 1;
            std::string text;
            for (; end < format.size(); ++end) {
                if (format[end] != '\'') {
                    text += format[end];
                } else if (end + 1 < format.size() && format[end + 1] == '\'') {
                    text += '\'';
                    ++end;
                } else {
                    break;
                }
            }
            // An empty quoted pair '' gives a single quote. An unterminated quote takes the rest
            // of the format as text.
            literal(i + 1 == end ? "'" : text);
            i = end + 1;
        } else if (isPatternLetter(c)) {
            std::size_t end = i;
            while (end < format.size() && format[end] == c) ++end;
            tokens.push_back({c, static_cast<int>(end - i), {}});
            i = end;
        } else {
            literal(std::string(1, c));
            ++i;
        }
    }
    return tokens;
}

const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                              "July",    "August",   "September", "October", "November", "December"};
const char* const weekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string padded(long value, int width) {
    char buffer[32];
    // Zero-pads to the width but never truncates: 7 at width 2 gives 07, while 123 at width 2
    // stays 123.
    std::snprintf(buffer, sizeof buffer, "%0*ld", width, value);
    return buffer;
}

}  // namespace

std::string DateExtension::pl_dateString(platform::Date date, const std::string& dateFormat) {
    return pl_TimeString(date, dateFormat);
}

std::string DateExtension::pl_TimeString(platform::Date date, const std::string& dateFormat) {
    // floor keeps the milliseconds non-negative before 1970: −0.25 s becomes second −1 plus 750
    // ms.
    const double whole = std::floor(date.secondsSince1970);
    const std::time_t seconds = static_cast<std::time_t>(whole);
    const int millis = static_cast<int>((date.secondsSince1970 - whole) * 1000);
    std::tm tm{};
    // POSIX localtime_r fills tm for the local time zone.
    localtime_r(&seconds, &tm);
    std::string out;
    for (const auto& t : tokenize(dateFormat)) {
        switch (t.field) {
        case 0: out += t.literal; break;
        // yy keeps the last two digits of the year; other widths pad the full year, so y writes it
        // unpadded.
        case 'y': out += t.width == 2 ? padded((tm.tm_year + 1900) % 100, 2) : padded(tm.tm_year + 1900, t.width); break;
        case 'M':
        case 'L':
            // Four or more letters give the full month name, three give its first three letters,
            // and one or two give the number padded to that width.
            if (t.width >= 4) out += months[tm.tm_mon];
            else if (t.width == 3) out += std::string(months[tm.tm_mon], 3);
            else out += padded(tm.tm_mon + 1, t.width);
            break;
        case 'd': out += padded(tm.tm_mday, t.width); break;
        case 'H': out += padded(tm.tm_hour, t.width); break;
        // Hours 0 and 12 both show as 12.
        case 'h': out += padded(tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12, t.width); break;
        case 'm': out += padded(tm.tm_min, t.width); break;
        case 's': out += padded(tm.tm_sec, t.width); break;
        // Milliseconds are first written as three digits, then cut to the width: 45 ms gives "0"
        // for S, "04" for SS and "045" for SSS. Widths above 3 still give three digits.
        case 'S': out += padded(millis, 3).substr(0, static_cast<std::size_t>(std::min(t.width, 3))); break;
        case 'a': out += tm.tm_hour < 12 ? "AM" : "PM"; break;
        // E to EEE give the first three letters of the weekday; four or more give the full name.
        case 'E': out += t.width >= 4 ? std::string(weekdays[tm.tm_wday]) : std::string(weekdays[tm.tm_wday], 3); break;
        default: break;  // fields this program never writes
        }
    }
    return out;
}

std::optional<platform::Date> DateExtension::pl_getDateFromTime(const std::string& text, const std::string& dateFormat) {
    std::tm tm{};
    // Fields the format lacks keep these defaults: day 1 of January 1970 at midnight, local time.
    // An isdst of −1 lets mktime decide whether summer time applies.
    tm.tm_year = 70;
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    int hour12 = -1;
    bool pm = false;
    bool sawAmPm = false;
    double millis = 0;
    std::size_t pos = 0;
    const auto tokens = tokenize(dateFormat);
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        if (t.field == 0) {
            // A literal must match the text exactly at this position; anything else fails the
            // whole parse.
            if (text.compare(pos, t.literal.size(), t.literal) != 0) return std::nullopt;
            pos += t.literal.size();
            continue;
        }
        if (t.field == 'a') {
            // Only upper-case AM or PM is accepted.
            if (text.compare(pos, 2, "AM") == 0 || text.compare(pos, 2, "PM") == 0) {
                pm = text[pos] == 'P';
                sawAmPm = true;
                pos += 2;
                continue;
            }
            return std::nullopt;
        }
        if ((t.field == 'M' || t.field == 'L') && t.width >= 3) {
            int found = -1;
            for (int m = 0; m < 12 && found < 0; ++m) {
                // The first name that matches wins. MMM compares the three-letter forms and MMMM
                // or longer the full names.
                std::string name = t.width >= 4 ? months[m] : std::string(months[m], 3);
                if (text.compare(pos, name.size(), name) == 0) {
                    found = m;
                    pos += name.size();
                }
            }
            if (found < 0) return std::nullopt;
            tm.tm_mon = found;
            continue;
        }
        // Digits: adjacent numeric fields split by their widths, a lone one takes what is there.
        const bool nextIsNumber = k + 1 < tokens.size() && tokens[k + 1].field != 0;
        // When the next token is a numeric field with no separator in between, this one takes at
        // most its width in digits: yyyyMMdd over eight digits splits them 4, 2 and 2. Otherwise
        // up to 9 digits are taken, so H matches both 7 and 17.
        const std::size_t most = nextIsNumber ? static_cast<std::size_t>(t.width) : 9;
        std::size_t end = pos;
        while (end < text.size() && end - pos < most && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == pos) return std::nullopt;
        // At most 9 digits, so the value always fits a long.
        const long value = std::stol(text.substr(pos, end - pos));
        const std::size_t digits = end - pos;
        pos = end;
        switch (t.field) {
        // Under yy, exactly two digits count as 2000 plus them, so 07 becomes year 2007. Any other
        // count is the year as written.
        case 'y': tm.tm_year = static_cast<int>((t.width == 2 && digits == 2 ? 2000 + value : value) - 1900); break;
        case 'M':
        case 'L':
            if (value < 1 || value > 12) return std::nullopt;
            tm.tm_mon = static_cast<int>(value - 1);
            break;
        case 'd':
            if (value < 1 || value > 31) return std::nullopt;
            tm.tm_mday = static_cast<int>(value);
            break;
        case 'H':
            if (value > 23) return std::nullopt;
            tm.tm_hour = static_cast<int>(value);
            break;
        case 'h':
            if (value < 1 || value > 12) return std::nullopt;
            hour12 = static_cast<int>(value);
            break;
        case 'm':
            if (value > 59) return std::nullopt;
            tm.tm_min = static_cast<int>(value);
            break;
        case 's':
            if (value > 60) return std::nullopt;
            tm.tm_sec = static_cast<int>(value);
            break;
        // Digits are read as a fraction of a second: 5 gives 500 ms and 045 gives 45 ms.
        case 'S': millis = value / std::pow(10.0, static_cast<double>(digits)) * 1000; break;
        // Fields that formatting accepts but parsing cannot read, such as E, fail the parse.
        default: return std::nullopt;
        }
    }
    // Text left over after the last token, or an empty format, gives no date.
    if (pos != text.size() || tokens.empty()) return std::nullopt;
    // hour12 % 12 turns 12 AM into hour 0 and leaves 12 PM at 12. Without an a field, h is read as
    // a morning hour.
    if (hour12 >= 0) tm.tm_hour = (hour12 % 12) + (sawAmPm && pm ? 12 : 0);
    const int wantDay = tm.tm_mday, wantMonth = tm.tm_mon;
    const std::time_t seconds = std::mktime(&tm);
    // mktime reports failure as −1, but −1 is also the last second of 1969, so that result is only
    // rejected outside year 1969.
    if (seconds == static_cast<std::time_t>(-1) && !(tm.tm_year == 69)) return std::nullopt;
    // mktime rolls impossible days over into the next month; a day or month that changed means the
    // text named no real date.
    if (tm.tm_mday != wantDay || tm.tm_mon != wantMonth) return std::nullopt;  // 31 February
    return platform::Date{static_cast<double>(seconds) + millis / 1000.0};
}
