#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace platform {

enum class DiagnosticLevel { debug, info, warning, error };

// Failures inside the layer are reported here. PLLib start-up connects the sink to the log;
// until then (or without PLLib) lines go to stderr.
using DiagnosticSink = std::function<void(DiagnosticLevel level, std::string_view message, const char* file,
                                          const char* function, int line)>;

void setDiagnosticSink(DiagnosticSink sink);  // empty: back to stderr
void diagnose(DiagnosticLevel level, std::string_view message,
              std::source_location where = std::source_location::current());

}  // namespace platform
