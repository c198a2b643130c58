/*
 * Formats the list dates with ICU. fixed applies the localised pattern as written, while
 * localeBest reorders that pattern's fields for the locale. The locale comes from the first
 * nonempty of LC_ALL, LC_TIME and LANG, and each thread keeps its last formatter.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileDateText.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <cstdlib>
#include <memory>

#include "PLLib/Extension/StringExtension.h"

namespace {

icu::UnicodeString pattern() {
    return icu::UnicodeString::fromUTF8(StringExtension::localized("yyyy-MM-dd", StringExtension::largeFiles()));
}

// Lists draw many dates: the formatter of the last pattern and locale is kept.
std::string format(const icu::UnicodeString& pattern, platform::Date date) {
    struct Cached {
        icu::UnicodeString pattern;
        std::string locale;
        std::unique_ptr<icu::SimpleDateFormat> formatter;
    };
    // thread_local, so no formatter is shared across threads; it is rebuilt only when the pattern
    // or the locale changes.
    thread_local Cached cached;
    const std::string locale = PLBigFileDateText::localeName();
    if (!cached.formatter || cached.pattern != pattern || cached.locale != locale) {
        UErrorCode status = U_ZERO_ERROR;
        auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, icu::Locale(locale.c_str()), status);
        // A pattern or locale ICU rejects yields an empty string and leaves the cached formatter
        // unchanged.
        if (U_FAILURE(status)) return {};
        cached = {pattern, locale, std::move(formatter)};
    }
    icu::UnicodeString out;
    // ICU expects milliseconds since the epoch, hence the factor 1000.
    cached.formatter->format(date.secondsSince1970 * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace

std::string PLBigFileDateText::localeName() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string locale(value);
        // Drops the encoding and modifier, so "de_DE.UTF-8@euro" becomes "de_DE".
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale == "C" || locale == "POSIX") return "en_US_POSIX";
        return locale;
    }
    return "en_US_POSIX";
}

std::string PLBigFileDateText::fixed(platform::Date date) { return format(pattern(), date); }

// Builds a new generator on each call; any ICU error falls back to fixed.
std::string PLBigFileDateText::localeBest(platform::Date date) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(localeName().c_str()), status));
    if (U_FAILURE(status) || !generator) return fixed(date);
    // The skeleton keeps only the fields, so a "yyyy-MM-dd" pattern becomes "yyyyMMdd", and the
    // generator picks that locale's preferred order and separators.
    const icu::UnicodeString skeleton = icu::DateTimePatternGenerator::staticGetSkeleton(pattern(), status);
    const icu::UnicodeString best = generator->getBestPattern(skeleton, status);
    if (U_FAILURE(status)) return fixed(date);
    return format(best, date);
}
