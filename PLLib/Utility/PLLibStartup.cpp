/*
 * Routes the platform layer's diagnostics into the application log and, unless asked to leave
 * them, makes sure the user's Trash folders exist; shutDown flushes that log. The sink is
 * installed before the Trash step, so a diagnostic raised while the folders are prepared is logged
 * too.
 */
#include "PLLib/Utility/PLLibStartup.h"

#include <string>
#include <string_view>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Diagnostics.h"
#include "Platform/Trash.h"

namespace pllib {

void startUp(UserFolders userFolders) {
    platform::setDiagnosticSink([](platform::DiagnosticLevel level, std::string_view message, const char* file,
                                   const char* function, int line) {
        // The sink may be handed null C strings for file and function; they become empty views,
        // and the message is copied into an owned string that each log level takes by move.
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
    if (userFolders == UserFolders::leave) return;
    // A fresh account has no Trash folders yet; everything that reads or watches the Trash expects them.
    if (auto made = platform::Trash::ensureFolders(); !made)
        PLLog::error("The Trash folders cannot be created: " + made.error().description());
}

void shutDown() { PLLog::flush(); }

}  // namespace pllib
