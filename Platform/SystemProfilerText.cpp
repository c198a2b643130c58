/*
 * Turns raw bytes from sysfs, DMI and the udev database into strings the profiler can store.
 * cleanText walks the text with sequenceAt and keeps each valid UTF-8 sequence that is not a
 * control character; every rejected byte or character becomes U+FFFD. cleanTexts applies this
 * through a whole Value tree. readAttribute is the base reader: readInteger and dmiAttribute build
 * on it, and dmiAttribute also uses isPlaceholder to drop empty firmware fill-ins. memorySize
 * formats byte counts; no function keeps state.
 */
#include "SystemProfilerText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform::profiler {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at `i` and its code point; 0 when the byte starts none.
std::size_t sequenceAt(std::string_view text, std::size_t i, char32_t& code) {
    // Callers must pass i < text.size(); only the continuation bytes are bounds-checked, at the
    // length test below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    char32_t min;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, so only its lead byte is
    // replaced and the scan resumes at the next byte.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), UTF-16 surrogates and
    // anything past U+10FFFF.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool isControl(char32_t code) {
    // Tab, newline and CR fall under code < 0x20, so they are replaced as well.
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0xFFFE || code == 0xFFFF;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// One decimal place, none when it is zero.
std::string withOneDecimal(double value, const char* unit) {
    // Rounds to tenths first: 15.46 becomes 15.5 and prints "15.5"; 16.02 becomes 16.0, which
    // equals its floor and prints "16".
    const double rounded = std::round(value * 10) / 10;
    char buffer[64];
    if (rounded == std::floor(rounded)) std::snprintf(buffer, sizeof buffer, "%.0f %s", rounded, unit);
    else std::snprintf(buffer, sizeof buffer, "%.1f %s", rounded, unit);
    return buffer;
}

}  // namespace

std::string cleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = sequenceAt(text, i, code);
        if (length == 0 || isControl(code)) out += replacement;
        else out.append(text.substr(i, length));
        // An invalid byte advances by one, so each bad byte yields its own U+FFFD and a valid
        // sequence right after it is kept.
        i += length == 0 ? 1 : length;
    }
    return out;
}

void cleanTexts(Value& value) {
    if (auto* text = value.get<std::string>()) {
        *text = cleanText(*text);
    } else if (auto* array = value.get<Array>()) {
        for (auto& element : *array) cleanTexts(element);
    } else if (auto* dict = value.get<Dict>()) {
        // Map keys are const, so the dictionary is rebuilt; when two keys clean to the same text,
        // emplace keeps the first in map order and drops the other.
        Dict cleaned;
        for (auto& [key, element] : *dict) {
            cleanTexts(element);
            cleaned.emplace(cleanText(key), std::move(element));
        }
        *dict = std::move(cleaned);
    }
}

std::string trimmed(std::string_view text) {
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::optional<std::string> readAttribute(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string text = trimmed(content.str());
    // A file holding only white space counts as absent, like an unreadable one.
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::int64_t> readInteger(const fs::path& path, int base) {
    auto text = readAttribute(path);
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    // from_chars accepts no "0x" prefix, so it is stripped: "0x1f" gives 31. The whole text must
    // parse, so "12 kB" yields nothing.
    if (base == 16 && (digits.starts_with("0x") || digits.starts_with("0X"))) digits.remove_prefix(2);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool isPlaceholder(std::string_view text) {
    static const std::array<std::string_view, 4> fillIns = {
        "to be filled by o.e.m.", "system product name", "default string", "not applicable"};
    // Trimmed and lowercased first, so "  Default String " matches.
    const std::string plain = lowered(trimmed(text));
    return plain.empty() || std::find(fillIns.begin(), fillIns.end(), plain) != fillIns.end();
}

std::optional<std::string> dmiAttribute(const fs::path& root, const std::string& name) {
    auto value = readAttribute(root / "sys/class/dmi/id" / name);
    if (!value || isPlaceholder(*value)) return std::nullopt;
    return value;
}

std::map<std::string, std::string> udevProperties(const fs::path& root, const std::string& deviceId) {
    std::map<std::string, std::string> properties;
    // A missing file leaves the stream failed, so the result is an empty map.
    std::ifstream in(root / "run/udev/data" / deviceId, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("E:")) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        // "E:KEY=a=b" gives key "KEY" and value "a=b"; a repeated key keeps its last value.
        properties[line.substr(2, equals - 2)] = line.substr(equals + 1);
    }
    return properties;
}

std::string memorySize(std::int64_t bytes) {
    constexpr double kib = 1024, mib = kib * 1024, gib = mib * 1024;
    const auto size = static_cast<double>(bytes);
    if (size >= gib) return withOneDecimal(size / gib, "GB");
    if (size >= mib) return withOneDecimal(size / mib, "MB");
    // Below 1 MiB everything is in KB: 512 bytes gives "0.5 KB".
    return withOneDecimal(size / kib, "KB");
}

}  // namespace platform::profiler
