#include "PLLib/Utility/PLLibStartup.h"

#include <string>
#include <string_view>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Diagnostics.h"

namespace pllib {

void startUp() {
    platform::setDiagnosticSink([](platform::DiagnosticLevel level, std::string_view message, const char* file,
                                   const char* function, int line) {
        std::string text(message);
        std::string_view fileText = file ? file : "";
        std::string_view functionText = function ? function : "";
        switch (level) {
            case platform::DiagnosticLevel::debug: PLLog::debug(std::move(text), fileText, functionText, line); break;
            case platform::DiagnosticLevel::info: PLLog::info(std::move(text), fileText, functionText, line); break;
            case platform::DiagnosticLevel::warning:
                PLLog::warning(std::move(text), fileText, functionText, line);
                break;
            case platform::DiagnosticLevel::error: PLLog::error(std::move(text), fileText, functionText, line); break;
        }
    });
}

void shutDown() { PLLog::flush(); }

}  // namespace pllib
