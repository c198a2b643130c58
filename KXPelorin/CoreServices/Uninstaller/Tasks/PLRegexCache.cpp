/*
 * Compiles name patterns with ICU as case-insensitive regular expressions and caches them by
 * pattern text under one mutex. Each cached wrapper makes a fresh matcher per search, so one
 * pattern can serve several threads.
 */
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLRegexCache.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <string>

#include "PLLib/Logs/PLLog.h"

namespace {

class IcuRegex : public PLRegex {
public:
    explicit IcuRegex(std::unique_ptr<icu::RegexPattern> pattern) : pattern_(std::move(pattern)) {}

    bool find(const std::string& text) const override {
        const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
        UErrorCode status = U_ZERO_ERROR;
        // A matcher per call: the pattern is shared, matchers are not.
        std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(subject, status));
        // A matcher that cannot be made counts as no match, not as an error.
        if (U_FAILURE(status) || !matcher) return false;
        const bool found = matcher->find(status);
        return U_SUCCESS(status) && found;
    }

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace

PLRegexCache& PLRegexCache::shared() {
    // The instance is never destroyed, so it stays usable while statics are torn down at exit.
    static auto* const instance = new PLRegexCache();
    return *instance;
}

std::shared_ptr<const PLRegex> PLRegexCache::regex(const std::string& pattern) {
    // The lock is held through compilation, so two threads asking for the same new pattern compile
    // it only once.
    std::lock_guard guard(lock_);
    if (auto it = cache_.find(pattern); it != cache_.end()) return it->second;
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, where, status));
    if (U_FAILURE(status) || !compiled) {
        PLLog::error(std::string("Failed to create regular expression: ") + u_errorName(status));
        // Nothing is cached here, so the next request for this text compiles and logs again.
        return nullptr;
    }
    auto made = std::make_shared<IcuRegex>(std::move(compiled));
    cache_.emplace(pattern, made);
    return made;
}
