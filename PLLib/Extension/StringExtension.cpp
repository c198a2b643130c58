/*
 * Wraps NSStringExtension's table names and lookups, and adds digests, a table-driven CRC-8,
 * Base64 both ways and a printf-style formatter. format walks the text once, copying plain
 * characters and reading each specifier's position, flags, width and precision. It then rebuilds a
 * narrower spec and prints it with snprintf, with the argument converted to the type that spec
 * needs. The localizedFormat overloads look the key up first and pass the result to format, so a
 * translation's own specifiers decide how the arguments appear. The only shared state is the set
 * of formats already reported for a bad position, guarded by its own mutex.
 */
#include "PLLib/Extension/StringExtension.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <set>

#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLBase64.h"
#include "Platform/Base64.h"
#include "Platform/Digest.h"
#include "Platform/Utf8.h"

namespace {

// Each entry is the CRC of one byte value, computed at compile time: the value is shifted left bit
// by bit, with 0x07 folded in whenever the high bit falls out.
constexpr std::array<std::uint8_t, 256> makeCrc8Table() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
        table[i] = static_cast<std::uint8_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> crc8Table = makeCrc8Table();

std::string hexByte(std::uint8_t byte) {
    char out[3];
    // Two lowercase hex digits with a leading zero: 10 gives "0a".
    std::snprintf(out, sizeof out, "%02x", byte);
    return out;
}

bool isStandardBase64(const std::string& text) {
    // The length must be a multiple of four, so an empty text passes and "QQ" fails.
    if (text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        char c = text[i];
        bool inAlphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                          c == '/';
        if (!inAlphabet) return false;
    }
    return true;
}

template <class T>
std::string printed(const std::string& spec, T value) {
    // The caller builds spec so its conversion matches T. The length is measured first, then
    // written into a buffer one byte larger for the terminator.
    int length = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (length < 0) return {};
    std::string out(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec.c_str(), value);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string textOf(const PLFormatArgument& argument) {
    if (auto s = std::get_if<std::string>(&argument.value)) return *s;
    if (auto i = std::get_if<std::int64_t>(&argument.value)) return std::to_string(*i);
    if (auto u = std::get_if<std::uint64_t>(&argument.value)) return std::to_string(*u);
    // A double prints with "%g": 0.5 gives "0.5" and 1e20 gives "1e+20".
    return printed("%g", std::get<double>(argument.value));
}

long long signedOf(const PLFormatArgument& argument) {
    if (auto i = std::get_if<std::int64_t>(&argument.value)) return *i;
    if (auto u = std::get_if<std::uint64_t>(&argument.value)) return static_cast<long long>(*u);
    // A double is truncated toward zero, so 2.9 gives 2; a text gives 0.
    if (auto d = std::get_if<double>(&argument.value)) return static_cast<long long>(*d);
    return 0;
}

unsigned long long unsignedOf(const PLFormatArgument& argument) {
    if (auto u = std::get_if<std::uint64_t>(&argument.value)) return *u;
    // A negative integer wraps: -1 becomes the largest unsigned value.
    return static_cast<unsigned long long>(signedOf(argument));
}

double doubleOf(const PLFormatArgument& argument) {
    if (auto d = std::get_if<double>(&argument.value)) return *d;
    if (auto i = std::get_if<std::int64_t>(&argument.value)) return static_cast<double>(*i);
    if (auto u = std::get_if<std::uint64_t>(&argument.value)) return static_cast<double>(*u);
    // A text gives 0.
    return 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Once per format text, so a faulty string drawn on every repaint does not fill the log.
void reportBadPosition(const std::string& format) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard lock(mutex);
        // insert reports false for a format already in the set, so only its first occurrence is
        // logged, and the lock is dropped before logging. The set keeps every distinct bad format
        // for the program's life.
        if (!reported.insert(format).second) return;
    }
    PLLog::warning("format position out of range, left as written: " + format);
}

}  // namespace

const std::string& StringExtension::overview() { return NSStringExtension::overview(); }
const std::string& StringExtension::cleanUp() { return NSStringExtension::cleanUp(); }
const std::string& StringExtension::uninstall() { return NSStringExtension::uninstall(); }
const std::string& StringExtension::largeFiles() { return NSStringExtension::largeFiles(); }
const std::string& StringExtension::dupFile() { return NSStringExtension::dupFile(); }
const std::string& StringExtension::popovers() { return NSStringExtension::popovers(); }
const std::string& StringExtension::tessarin() { return NSStringExtension::tessarin(); }
const std::string& StringExtension::default_() { return NSStringExtension::default_(); }

std::string StringExtension::md5(const std::string& text) {
    // Hashes the string's bytes exactly as stored.
    return platform::Digest::hex(platform::Digest::of(platform::DigestAlgorithm::md5, text));
}

std::string StringExtension::sha1(const std::string& text) {
    return platform::Digest::hex(platform::Digest::of(platform::DigestAlgorithm::sha1, text));
}

std::string StringExtension::crc8(const std::string& text) {
    // The text's bytes are copied into a vector for calcCRC8, and the result is shown as two hex
    // digits.
    return hexByte(calcCRC8(std::vector<std::uint8_t>(text.begin(), text.end())));
}

std::uint8_t StringExtension::calcCRC8(const std::vector<std::uint8_t>& bytes) {
    std::uint8_t crc = 0;
    // One table lookup per byte, indexed by the running CRC combined with that byte; an empty
    // input gives 0.
    for (std::uint8_t byte : bytes) crc = crc8Table[crc ^ byte];
    return crc;
}

std::string StringExtension::base64Encoding(const std::string& text) {
    return platform::base64Encode(platform::Data(text.begin(), text.end()));
}

std::string StringExtension::base64Decoding(const std::string& text) {
    // Shape is checked before decoding, a decoder exception is caught, and bytes that are not
    // valid UTF-8 are refused. Every failure gives an empty text, the same as a valid encoding of
    // nothing.
    if (!isStandardBase64(text)) return {};
    std::vector<std::uint8_t> bytes;
    try {
        bytes = PLBase64::decode(text);
    } catch (const PLInvalidBase64&) {
        return {};
    }
    std::string decoded(bytes.begin(), bytes.end());
    return platform::utf8::isValid(decoded) ? decoded : std::string();
}

std::string StringExtension::lastPathComponent(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '/') --end;
    // The search starts just before the trimmed end. For "/usr/lib" it finds the slash at index 4,
    // so the result is "lib"; "name" with no slash gives the whole text.
    std::size_t start = text.rfind('/', end == 0 ? 0 : end - 1);
    start = (start == std::string::npos || end == 0) ? 0 : start + 1;
    return end == 0 ? std::string() : text.substr(start, end - start);
}

std::string StringExtension::localized(const std::string& key) { return NSStringExtension::localized(key); }

std::string StringExtension::localized(const std::string& key, const std::string& tableName) {
    return NSStringExtension::localized(key, tableName);
}

std::string StringExtension::localized(const std::string& key, const std::string& tableName, const Bundle& bundle) {
    return NSStringExtension::localizedUsing(key, tableName, bundle);
}

std::string StringExtension::localized(const std::string& key, const Bundle& bundle) {
    // A bundle given without a table uses the default one.
    return NSStringExtension::localizedUsing(key, default_(), bundle);
}

std::string StringExtension::localizedFormat(const std::string& key, const std::vector<PLFormatArgument>& arguments,
                                             const std::string& table) {
    // The looked-up text, not the key, is the format, so a translation may reorder its arguments
    // with positions.
    return format(localized(key, table), arguments);
}

std::string StringExtension::localizedFormat(const std::string& key, const std::vector<PLFormatArgument>& arguments,
                                             const Bundle& bundle) {
    return format(localized(key, bundle), arguments);
}

std::string StringExtension::localizedFormat(const std::string& key, const std::vector<PLFormatArgument>& arguments,
                                             const std::string& table, const Bundle& bundle) {
    return format(localized(key, table, bundle), arguments);
}

// The comment argument is ignored and the text is returned unchanged.
std::string StringExtension::commented(const std::string& text, const std::string&) { return text; }

std::string StringExtension::format(const std::string& format, const std::vector<PLFormatArgument>& arguments) {
    std::string out;
    std::size_t next = 0;  // the next argument for a specifier without a position
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        // A doubled "%" prints one "%" and uses no argument.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out.push_back('%');
            i += 2;
            continue;
        }
        std::size_t j = i + 1;
        // "%2$@": an explicit position, from 1 to the number of arguments.
        bool positional = false;
        std::size_t position = 0;
        std::size_t k = j;
        while (k < format.size() && isDigit(format[k])) {
            // Digits stop adding once the value exceeds the argument count, so a huge position
            // cannot wrap around and is still caught as out of range below.
            if (position <= arguments.size()) position = position * 10 + static_cast<std::size_t>(format[k] - '0');
            ++k;
        }
        // Digits not followed by "$" are read again as a width: in "%5d" no position is set and 5
        // becomes the width.
        if (k > j && k < format.size() && format[k] == '$') {
            positional = true;
            j = k + 1;
        }
        std::string flags;
        while (j < format.size() && std::string("-+ #0").find(format[j]) != std::string::npos) flags.push_back(format[j++]);
        std::string width;
        while (j < format.size() && isDigit(format[j])) width.push_back(format[j++]);
        std::string precision;
        if (j < format.size() && format[j] == '.') {
            precision.push_back(format[j++]);
            while (j < format.size() && isDigit(format[j])) precision.push_back(format[j++]);
        }
        while (j < format.size() && std::string("hlqLzjt").find(format[j]) != std::string::npos) ++j;
        // A specifier cut off by the end of the text, such as a lone trailing "%", is copied as
        // written.
        if (j >= format.size()) {
            out.append(format, i, std::string::npos);
            break;
        }
        char conversion = format[j];
        // Length modifiers were skipped above. The spec keeps only flags, width and precision, and
        // each case adds its own modifier and conversion to match the value it passes.
        std::string spec = "%" + flags + width + precision;
        const std::string known = "@sdiuoxXfFeEgGaAcC";
        // An unknown conversion, such as "*" or "n", is copied as written and uses no argument.
        if (known.find(conversion) == std::string::npos) {
            out.append(format, i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (positional && (position == 0 || position > arguments.size())) {
            // A translation's mistake: show it as written rather than fill in something else.
            reportBadPosition(format);
            out.append(format, i, j + 1 - i);
            i = j + 1;
            continue;
        }
        // Only specifiers without a position advance next. "%2$@ of %1$d" with 5 and "disk" gives
        // "disk of 5" and leaves next at 0.
        std::size_t index = positional ? position - 1 : next++;
        i = j + 1;
        // A specifier without a position past the last argument prints nothing.
        if (index >= arguments.size()) continue;
        const PLFormatArgument& argument = arguments[index];
        switch (conversion) {
        case '@':
        // Any argument prints as text here, numbers included.
        case 's': out += printed(spec + "s", textOf(argument).c_str()); break;
        case 'd':
        case 'i': out += printed(spec + "lld", signedOf(argument)); break;
        case 'u':
        case 'o':
        case 'x':
        case 'X': out += printed(spec + "ll" + conversion, unsignedOf(argument)); break;
        case 'c':
        // The value is encoded as one UTF-8 code point; flags, width and precision are not
        // applied.
        case 'C': out += platform::utf8::encode(static_cast<char32_t>(unsignedOf(argument))); break;
        // The remaining conversions (f, F, e, E, g, G, a, A) print the argument as a double:
        // "%05.1f" with 3.14159 gives "003.1".
        default: out += printed(spec + conversion, doubleOf(argument)); break;
        }
    }
    return out;
}
