/*
 * Converts the service's text scalars: strict integers, floats read in the C locale whatever the
 * process locale is, integer flags and "||"-separated lists, plus typed lookups in a JSON
 * dictionary.
 */
#include "KXPelorin/CoreServices/CloudConfig/PLConfigText.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <locale.h>

namespace {

locale_t cLocale() {
    // Created once and kept; strtof_l with it reads "1.5" the same way whichever decimal separator
    // the user's locale uses.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

std::optional<std::int64_t> PLConfigText::integer(const std::string& text) {
    std::size_t digits = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) digits = 1;
    // Catches both the empty text and a lone sign, so text[0] below always exists.
    if (digits == text.size()) return std::nullopt;
    for (std::size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // from_chars takes a minus but no plus.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* last = text.data() + text.size();
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    // Out-of-range text such as twenty nines fails here instead of wrapping; "+12" gives 12, "-5"
    // gives -5, and "1a" has already failed above.
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

std::optional<float> PLConfigText::number(const std::string& text) {
    // strtof would skip leading white space on its own, so it is refused here; trailing white
    // space fails the end check below.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    // An embedded NUL would end the C text early and pass for a shorter number.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    char* end = nullptr;
    // As with strtof, forms such as "inf" or hexadecimal floats are accepted when they take up the
    // whole text.
    float value = strtof_l(text.c_str(), &end, cLocale());
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

bool PLConfigText::flag(const std::string& text) {
    // Example: "1" and "-1" are true, while "0", "yes" and "" are false.
    auto value = integer(text);
    return value && *value != 0;
}

std::vector<std::string> PLConfigText::split(const std::string& text) {
    static const std::string separator = "||";
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Example: "a||||b" gives "a", "", "b"; "a|||b" gives "a", "|b"; an empty text gives one empty
    // piece.
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

const std::string* PLConfigText::text(const platform::Dict& json, const std::string& key) {
    auto it = json.find(key);
    return it == json.end() ? nullptr : it->second.get<std::string>();
}

const platform::Dict* PLConfigText::object(const platform::Dict& json, const std::string& key) {
    auto it = json.find(key);
    return it == json.end() ? nullptr : it->second.get<platform::Dict>();
}
