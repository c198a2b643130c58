#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {
class Bundle;
}

// One value for a localised format: integers, floating-point numbers and texts.
class PLFormatArgument {
public:
    template <std::signed_integral T>
    PLFormatArgument(T v) : value(static_cast<std::int64_t>(v)) {}
    template <std::unsigned_integral T>
    PLFormatArgument(T v) : value(static_cast<std::uint64_t>(v)) {}
    template <std::floating_point T>
    PLFormatArgument(T v) : value(static_cast<double>(v)) {}
    PLFormatArgument(std::string v) : value(std::move(v)) {}
    PLFormatArgument(const char* v) : value(std::string(v ? v : "")) {}

    std::variant<std::int64_t, std::uint64_t, double, std::string> value;
};

// Helpers on value texts: digests and CRC-8 for identifiers, Base64, the last path component and
// localised lookups. Every operation takes the text it works on as its first argument.
class StringExtension {
public:
    StringExtension() = delete;
    using Bundle = std::shared_ptr<const platform::Bundle>;

    // The same table names as NSStringExtension's. `default` is a C++ keyword, hence `default_`.
    static const std::string& overview();
    static const std::string& cleanUp();
    static const std::string& uninstall();
    static const std::string& largeFiles();
    static const std::string& dupFile();
    static const std::string& popovers();
    static const std::string& tessarin();
    static const std::string& default_();

    // Lowercase hexadecimal digests of the UTF-8 bytes.
    static std::string md5(const std::string& text);
    static std::string sha1(const std::string& text);
    static std::string crc8(const std::string& text);
    // CRC-8/SMBUS: polynomial 0x07, initial value 0, no reflection, no final exclusive-or.
    static std::uint8_t calcCRC8(const std::vector<std::uint8_t>& bytes);

    static std::string base64Encoding(const std::string& text);
    // Strict standard Base64 that decodes to UTF-8; an empty text otherwise.
    static std::string base64Decoding(const std::string& text);

    // The last non-empty part between slashes; empty when there is none.
    static std::string lastPathComponent(const std::string& text);

    // Lookups with the language in force; an empty table is the default one, a null bundle the main one.
    static std::string localized(const std::string& key);
    static std::string localized(const std::string& key, const std::string& tableName);
    static std::string localized(const std::string& key, const std::string& tableName, const Bundle& bundle);
    static std::string localized(const std::string& key, const Bundle& bundle);

    // The lookup used as a printf-style format ("%@" takes any argument as text), without a locale.
    template <class... Args>
        requires(std::constructible_from<PLFormatArgument, Args> && ...)
    static std::string localizedFormat(const std::string& key, Args&&... arguments) {
        return localizedFormat(key, std::vector<PLFormatArgument>{PLFormatArgument(std::forward<Args>(arguments))...},
                               default_());
    }
    static std::string localizedFormat(const std::string& key, const std::vector<PLFormatArgument>& arguments,
                                       const std::string& table);
    static std::string localizedFormat(const std::string& key, const std::vector<PLFormatArgument>& arguments,
                                       const Bundle& bundle);
    static std::string localizedFormat(const std::string& key, const std::vector<PLFormatArgument>& arguments,
                                       const std::string& table, const Bundle& bundle);

    static std::string commented(const std::string& text, const std::string& comment);

    // Fills a printf-style format; a missing argument leaves its place empty, and an explicit position
    // ("%3$@") outside the arguments stays as written and is logged once.
    static std::string format(const std::string& format, const std::vector<PLFormatArgument>& arguments);
};
