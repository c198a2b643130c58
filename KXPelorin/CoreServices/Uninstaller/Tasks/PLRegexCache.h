#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

// One compiled, case-insensitive pattern; safe to use from several threads at once.
class PLRegex {
public:
    virtual ~PLRegex() = default;
    // Whether the pattern occurs anywhere in the text (counted in UTF-16 units).
    virtual bool find(const std::string& text) const = 0;
};

// The process-wide cache of compiled name patterns, keyed by pattern text. Entries are never
// evicted; a pattern that fails to compile is not remembered.
class PLRegexCache {
public:
    static PLRegexCache& shared();

    // Null when the pattern does not compile.
    std::shared_ptr<const PLRegex> regex(const std::string& pattern);

private:
    PLRegexCache() = default;

    std::mutex lock_;
    std::map<std::string, std::shared_ptr<const PLRegex>> cache_;
};
