#pragma once

#include <string>

// The library's one-line localisation: this build has no tables of its own and keeps the text.
std::string tr(const std::string& text);
