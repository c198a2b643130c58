#pragma once

#include <map>
#include <string>

namespace kxptest {

// "%XX" and "+" of a URL-encoded query or form body decoded.
std::string formDecoded(const std::string& text);
// The fields of a query or form body ("a=1&b=x%20y"), decoded; a key that comes twice fails the test.
std::map<std::string, std::string> formFields(const std::string& text);

}  // namespace kxptest
