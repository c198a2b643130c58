#pragma once

#include <string>

// Pages of the maker's sites opened in the browser: the host named by a setting (trailing
// slashes dropped) followed by a path. Without a host, or when the two do not form a web
// address, nothing opens and one line is logged, starting with `what`.
class WebPage {
public:
    WebPage() = delete;

    // True when the address was handed to the browser.
    static bool open(const std::string& what, const std::string& hostSetting, const std::string& path);
    // Whether the setting names a web host, so a link to it can lead somewhere; links are hidden
    // while it does not.
    static bool available(const std::string& hostSetting);
};
