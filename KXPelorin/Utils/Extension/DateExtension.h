#pragma once

#include <optional>
#include <string>

#include "Platform/Value.h"

// Dates written and read with a format text ("yyyy-MM-dd HH:mm:ss" style: y, M, d, H, h, m, s,
// S, a, E, quoted literals) in the local time zone. No state: callable from any thread.
class DateExtension {
public:
    DateExtension() = delete;

    static std::string pl_dateString(platform::Date date, const std::string& dateFormat = "MM/dd/yyyy");
    static std::string pl_TimeString(platform::Date date, const std::string& dateFormat);
    // Absent when the whole text does not match the format.
    static std::optional<platform::Date> pl_getDateFromTime(const std::string& text,
                                                             const std::string& dateFormat = "yyyy-MM-dd HH:mm:ss");
};
