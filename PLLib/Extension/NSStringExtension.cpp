/*
 * Backs the static text helpers: tilde expansion against the sandbox's real home or the platform
 * home, cutting path components, pulling and ordering version numbers, and byte counts turned into
 * unit texts. It also handles pinyin through a lazily built ICU transliterator, and lookups routed
 * by bundle to the shared language choice. Most helpers depend only on their arguments; the
 * transliterator is the one piece of shared state, held in a function-local singleton behind a
 * mutex. The size-text overloads chain into one another, filling in a single-space divider, units
 * of 1000 and two decimals before friendlyMemSizeNumberWithUnit does the division.
 */
#include "PLLib/Extension/NSStringExtension.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include "PLLib/Utility/Localize.h"
#include "Platform/Bundle.h"
#include "Platform/Diagnostics.h"
#include "Platform/Layout.h"
#include "Platform/Utf8.h"

namespace {

// The main bundle's lookups carry the language override; another bundle has none of its own, so
// it follows the same choice and the programs never mix languages on one screen.
std::string lookUp(const std::string& key, const std::string& table,
                   const std::shared_ptr<const platform::Bundle>& bundle) {
    // A null bundle is treated as the main one, so both go through the shared localisation path.
    if (!bundle || bundle == platform::Bundle::main()) return Localize::localizedString(key, table);
    return bundle->localizedString(key, table, Localize::languageForLookup());
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "~" or "~/…" → home + "/…"; "~name/…" → that user's home; anything else unchanged.
std::string expandLeadingTilde(const std::string& path, const std::string& home) {
    // Only a leading "~" is taken. "~bob/docs" splits into user "bob" and rest "/docs", and a bare
    // "~" gives an empty user and an empty rest.
    if (path.empty() || path[0] != '~') return path;
    std::size_t slash = path.find('/');
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    // With no user name the given home is used, and an empty home leaves the text as it came.
    if (user.empty()) return home.empty() ? path : home + rest;

    // sysconf may report no limit, in which case a 16384-byte buffer is used. A record larger than
    // the buffer makes the lookup fail, and the text then stays unchanged.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd record{};
    passwd* found = nullptr;
    // An unknown user, or a record without a home directory, also leaves the text as written.
    if (getpwnam_r(user.c_str(), &record, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return path;
    return std::string(found->pw_dir) + rest;
}

// False for empty text, for bytes that do not decode as UTF-8, and for any code point outside the
// fixed range below; a single Latin letter is enough to keep the text out of transliteration.
bool isOnlyCommonIdeographs(const std::string& text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size();) {
        auto character = platform::utf8::decode(text, i);
        if (!character || character->codePoint < 0x4E00 || character->codePoint > 0x9FA5) return false;
        i += character->length;
    }
    return true;
}

// Mandarin to Latin, then the tone marks stripped.
class PinyinTransliterator {
public:
    // The transliterator is built on the first call under the same lock that guards its use, so
    // one instance serves every thread in turn.
    std::optional<std::string> transform(const std::string& text) {
        std::lock_guard lock(mutex_);
        if (!transliterator_) {
            UErrorCode status = U_ZERO_ERROR;
            transliterator_.reset(icu::Transliterator::createInstance(
                "Han-Latin; NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
            // On failure the pointer stays empty, so the next call tries to build it again and
            // logs again; callers get nullopt and keep their original text.
            if (U_FAILURE(status) || !transliterator_) {
                transliterator_.reset();
                platform::diagnose(platform::DiagnosticLevel::error,
                                   std::string("pinyin transliterator unavailable: ") + u_errorName(status));
                return std::nullopt;
            }
        }
        // The text is converted to ICU's UTF-16 string, transformed in place and written back as
        // UTF-8.
        icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
        transliterator_->transliterate(unicode);
        std::string out;
        unicode.toUTF8String(out);
        return out;
    }

private:
    std::mutex mutex_;
    std::unique_ptr<icu::Transliterator> transliterator_;
};

PinyinTransliterator& pinyin() {
    // A function-local static is constructed once, on the first call, even when threads race to
    // it.
    static PinyinTransliterator instance;
    return instance;
}

// Leading decimal digits as a number, 0 when there are none; saturates instead of overflowing.
long long leadingInteger(const std::string& component) {
    long long value = 0;
    for (char c : component) {
        if (!isDigit(c)) break;
        int digit = c - '0';
        // Checked before multiplying so the result never passes LLONG_MAX: "99999999999999999999"
        // gives LLONG_MAX, "12rc" gives 12 and "rc1" gives 0.
        if (value > (LLONG_MAX - digit) / 10) return LLONG_MAX;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string> splitAtDots(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Always yields one more part than there are dots, empty parts included: "1..2." gives "1",
    // "", "2", "".
    while (true) {
        std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

std::string formatted(const char* format, double value) {
    // A first pass with no buffer measures the output. The second writes it into a string sized
    // with room for the terminator, which resize then drops.
    int length = std::snprintf(nullptr, 0, format, value);
    if (length < 0) return {};
    std::string out(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, value);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

const std::string& NSStringExtension::overview() {
    // Each table name is built on first use and lives for the whole program, so the returned
    // reference stays valid.
    static const std::string name = "Overview";
    return name;
}
const std::string& NSStringExtension::cleanUp() {
    static const std::string name = "CleanUp";
    return name;
}
const std::string& NSStringExtension::uninstall() {
    static const std::string name = "Uninstall";
    return name;
}
const std::string& NSStringExtension::largeFiles() {
    static const std::string name = "LargeFiles";
    return name;
}
const std::string& NSStringExtension::dupFile() {
    static const std::string name = "DuplicatedFile";
    return name;
}
const std::string& NSStringExtension::popovers() {
    static const std::string name = "Popovers";
    return name;
}
const std::string& NSStringExtension::tessarin() {
    static const std::string name = "Tessarin";
    return name;
}
const std::string& NSStringExtension::default_() {
    static const std::string name = "Localizable";
    return name;
}

std::string NSStringExtension::pl_stringByExpandingTildeInPath(const std::string& path) {
    std::string text = path;
    // Only a leading "~" names the home: a "~" inside a name ("notes~") is part of that name.
    if (platform::Layout::isSandboxed() && (text == "~" || text.rfind("~/", 0) == 0)) {
        // In the sandbox "~" and "~/…" take the real home; if that is unknown the text is left for
        // the platform home below. A "~name" form never takes this branch.
        std::string realHome = platform::Layout::realHome().string();
        if (!realHome.empty()) text = realHome + text.substr(1);
    }
    // Any leading tilde still present, including "~name/…", is expanded here against the platform
    // home or the user database.
    return expandLeadingTilde(text, platform::Layout::platformHome().string());
}

std::string NSStringExtension::pl_stringByDeletingLastPathComponentWithDeleteCount(const std::string& path,
                                                                                   std::size_t count) {
    std::string text = path;
    for (std::size_t i = 0; i < count; ++i) {
        // Each pass drops the last slash and everything after it. "/a/b/c" with a count of 2 gives
        // "/a", and "/a" with 1 gives an empty text; "a/b/" with 1 gives "a/b".
        std::size_t slash = text.rfind('/');
        if (slash == std::string::npos) break;
        text.resize(slash);
    }
    return text;
}

std::optional<std::string> NSStringExtension::pl_versionString(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && !isDigit(text[start])) ++start;
    // No digit anywhere means no version.
    if (start == text.size()) return std::nullopt;
    std::size_t end = start;
    while (end < text.size() && isDigit(text[end])) ++end;
    // Each further group needs a "." and at least one digit.
    while (end + 1 < text.size() && text[end] == '.' && isDigit(text[end + 1])) {
        // Steps over the dot and the digit already checked.
        end += 2;
        while (end < text.size() && isDigit(text[end])) ++end;
    }
    // For "Version 12.3.a4" the run starts at "1", takes "12", then ".3", and stops at ".a",
    // giving "12.3".
    return text.substr(start, end - start);
}

std::optional<std::string> NSStringExtension::pl_buildVersionString(const std::string& text) {
    // The first "(" with a ")" after it on the same line, up to the last ")" of that line.
    std::size_t lineStart = 0;
    // Runs while lineStart is at most the length, so the last line is scanned even when empty. A
    // "\r\n" pair yields an empty line between its two characters, and empty text gives nullopt.
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.find_first_of("\r\n", lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        std::size_t open = line.find('(');
        std::size_t close = line.rfind(')');
        // The first line with a "(" before its last ")" decides the result, and its inside goes to
        // pl_versionString. "App 2.1 (451.7)" gives "451.7"; brackets holding no digits give
        // nullopt without trying later lines.
        if (open != std::string::npos && close != std::string::npos && close > open)
            return pl_versionString(line.substr(open + 1, close - open - 1));
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

bool NSStringExtension::pl_compareVersion(const std::string& version, const std::string& other) {
    // An empty other, or identical text, counts as not newer.
    if (other.empty() || other == version) return false;
    std::vector<std::string> mine = splitAtDots(version);
    std::vector<std::string> theirs = splitAtDots(other);
    for (std::size_t i = 0; i < mine.size(); ++i) {
        // This version has more components than other and all before were equal: "1.2.1" against
        // "1.2" is newer.
        if (i >= theirs.size()) return true;
        // Components compare as their leading integers, so "10" beats "9" and "2b" equals "2".
        long long a = leadingInteger(mine[i]);
        long long b = leadingInteger(theirs[i]);
        if (a < b) return false;
        if (a > b) return true;
        // At this version's last component with more left in other, other wins only if one of its
        // extra components is above zero: "1.2" against "1.2.1" gives false, against "1.2.0" gives
        // true.
        if (i + 1 == mine.size() && theirs.size() > mine.size()) {
            for (std::size_t j = i + 1; j < theirs.size(); ++j)
                if (leadingInteger(theirs[j]) > 0) return false;
            return true;
        }
    }
    // Reached when all components match and other has no more of them, as with "1.02" against
    // "1.2".
    return true;
}

std::string NSStringExtension::pl_transformChineseToPinyin(const std::string& text) {
    // Mixed or non-ideograph text, and a failed transliterator, both return the input as given.
    if (!isOnlyCommonIdeographs(text)) return text;
    auto latin = pinyin().transform(text);
    if (!latin) return text;
    std::string out;
    // Drops every space the transform leaves between syllables.
    for (char c : *latin)
        if (c != ' ') out.push_back(c);
    return out;
}

std::string NSStringExtension::localized(const std::string& key) { return localizedUsing(key, default_(), nullptr); }

std::string NSStringExtension::localized(const std::string& key, const std::string& table) {
    return localizedUsing(key, table, nullptr);
}

std::string NSStringExtension::localizedUsing(const std::string& key, const std::string& table,
                                              const std::shared_ptr<const platform::Bundle>& bundle) {
    // An empty table name falls back to the default table.
    return lookUp(key, table.empty() ? default_() : table, bundle);
}

std::string NSStringExtension::pl_stringFromDiskSize(double size) { return pl_stringFromDiskSize(size, " "); }

std::string NSStringExtension::pl_stringFromDiskSize(double size, const std::string& divider) {
    return pl_stringFromDiskSize(size, false, divider);
}

std::string NSStringExtension::pl_stringFromDiskSize(double size, bool diskMode, const std::string& divider) {
    return pl_stringFromDiskSize(size, diskMode, divider, 2);
}

std::string NSStringExtension::pl_stringFromDiskSize(double size, bool diskMode, const std::string& divider,
                                                     unsigned long precision) {
    auto parts = friendlyMemSizeNumberWithUnit(size, diskMode, precision);
    // Both keys are always present in the map returned below.
    return parts["size"] + divider + parts["unit"];
}

std::map<std::string, std::string> NSStringExtension::friendlyMemSizeNumberWithUnit(double size, bool diskMode) {
    return friendlyMemSizeNumberWithUnit(size, diskMode, 2);
}

std::map<std::string, std::string> NSStringExtension::friendlyMemSizeNumberWithUnit(double size, bool diskMode,
                                                                                   unsigned long precision) {
    // Index 0 has no letter and yields plain "B"; the eight letters after it cover up to eight
    // divisions.
    static const char letters[] = {'\0', 'K', 'M', 'G', 'T', 'P', 'E', 'Z', 'Y'};
    const double divisor = diskMode ? 1024 : 1000;
    double value = size;
    int divisions = 0;
    // Divides until below one step or after eight divisions. 1,536,000 gives 1.536 after two
    // steps, so "1.54" and "MB"; in disk mode 1536 gives "1.50" and "KB". Values below the
    // divisor, negative ones included, stay in bytes.
    while (value >= divisor && divisions < 8) {
        value /= divisor;
        ++divisions;
    }
    std::string unit = letters[divisions] ? std::string(1, letters[divisions]) + "B" : "B";
    // The precision becomes a printf format such as "%.2f".
    std::string format = "%." + std::to_string(precision) + "f";
    return {{"size", formatted(format.c_str(), value)}, {"unit", unit}};
}
