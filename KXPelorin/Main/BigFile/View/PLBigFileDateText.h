#pragma once

#include <string>

#include "Platform/Value.h"

// Date texts of the large-file views, from the ICU pattern that the key "yyyy-MM-dd" of the
// "LargeFiles" table yields, in the locale named by the environment (LC_ALL, LC_TIME, LANG).
class PLBigFileDateText {
public:
    PLBigFileDateText() = delete;

    // The pattern used as it is (the file list).
    static std::string fixed(platform::Date date);
    // The locale's best pattern for the pattern's fields (the dialogs' rows).
    static std::string localeBest(platform::Date date);
    // The ICU locale name read from the environment.
    static std::string localeName();
};
