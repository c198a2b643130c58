/*
 * Returns the text unchanged; no translation table is consulted.
 */
#include "tr.h"

std::string tr(const std::string& text) { return text; }
