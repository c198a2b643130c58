/*
 * Decodes URL-encoded form text. formFields splits on '&', then on the first '=', and runs each
 * key and value through formDecoded.
 */
#include "support/FormFields.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kxptest {

std::string formDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two characters after it; for example, a trailing "%4" is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

std::map<std::string, std::string> formFields(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    for (std::string pair; std::getline(in, pair, '&');) {
        const auto equals = pair.find('=');
        const std::string key = formDecoded(pair.substr(0, equals));
        // A repeated key fails the test, but the later value still replaces the earlier one.
        EXPECT_FALSE(fields.contains(key)) << "twice: " << key;
        // A pair without '=' becomes a key with an empty value: "a=1&b" gives a="1" and b="".
        fields[key] = equals == std::string::npos ? std::string() : formDecoded(pair.substr(equals + 1));
    }
    return fields;
}

}  // namespace kxptest
