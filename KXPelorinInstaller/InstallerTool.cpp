/*
 * Runs the installer's work: it checks and echoes the arguments, picks an install or an uninstall
 * action, stores the channel taken from the package path and posts the matching event report. It
 * then runs the main queue's loop for five seconds so the report can finish. Argument text is
 * escaped before printing, so each printed message stays a single line.
 */
#include "KXPelorinInstaller/InstallerTool.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorinLib/LegacyVersionCompatibility/LegacyVersionCompatibility.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"

namespace {

constexpr double kReportWaitSeconds = 5.0;

enum class Action { none, install, uninstall };

// A control character would end the printed line early or drive the terminal.
void appendEscaped(std::string& out, const std::string& text, bool quoted) {
    // Bytes of 0x80 and above pass through unchanged, so UTF-8 text prints as it is; only ASCII
    // control bytes are escaped.
    for (unsigned char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"':
            case '\\':
                // Quotes and backslashes are escaped only inside quoted arguments, where they
                // would otherwise close or break the quoting.
                if (quoted) out += '\\';
                out += static_cast<char>(c);
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\u%04X", c);
                    out += code;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        // Empty parts are kept: "a++b" gives ["a", "", "b"], and an empty text gives [""].
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Runs the main queue's loop until the given time has passed on the current clock.
void runMainLoopFor(double seconds) {
    // The flag is shared with the timer block, which holds it alive whenever it runs.
    auto done = std::make_shared<std::atomic<bool>>(false);
    platform::dispatch::after(platform::seconds(seconds), platform::dispatch::mainQueue(), [done] { *done = true; });
    platform::dispatch::mainLoopDriver()->runNested([done] { return done->load(); });
}

}  // namespace

int InstallerTool::main(const std::vector<std::string>& arguments, const Output& output) {
    mainImp(arguments, output);
    // The status is 0 whatever mainImp did.
    return 0;
}

void InstallerTool::mainImp(const std::vector<std::string>& arguments, const Output& output) {
    output.log("KXPelorinInstaller Start");
    PLMacroDefines::setIsAppStoreVersion(false);

    const std::size_t count = arguments.size();
    const std::string listText = argumentListText(arguments);
    // The program path counts, so at least two real arguments are needed; ["tool", "-install"] is
    // rejected.
    if (count <= 2) {
        output.print("Invalid argument count:" + std::to_string(count) + " arg:" + listText);
        return;
    }
    output.print("arg count:" + std::to_string(count) + " \n args:" + listText);

    std::string packagePath;
    bool install = false;
    bool uninstall = false;
    Action action = Action::none;
    bool decided = false;
    // An "-install" anywhere wins over "-uninstall": ["tool", "-install", "-uninstall"] gives
    // install, and so does ["tool", "-uninstall", "-install"].
    for (std::size_t i = 1; i < count && !decided; ++i) {
        const std::string& argument = arguments[i];
        const bool last = i == count - 1;
        if (argument == "-pkgpath") {
            // The value is examined again as the next argument.
            if (!last) packagePath = arguments[i + 1];
        } else if (argument == "-install") {
            if (last) {
                action = Action::install;
                decided = true;
            } else {
                install = true;
            }
        } else if (argument == "-uninstall") {
            uninstall = true;
            if (last) {
                action = install ? Action::install : Action::uninstall;
                decided = true;
            }
        }
    }
    // The loop ended without a decision, because neither flag was the last argument.
    if (!decided) action = install ? Action::install : uninstall ? Action::uninstall : Action::none;

    switch (action) {
        case Action::install:
            // The channel is stored before the install event is posted; an uninstall stores none.
            getPIDFromPkgpath(packagePath, output);
            PLAppEventTrack::post(PLAppEventTrack::EventTackType::install);
            break;
        case Action::uninstall: PLAppEventTrack::post(PLAppEventTrack::EventTackType::uninstall); break;
        case Action::none: break;
    }

    output.log("wait for PLAppEventTrack");
    runMainLoopFor(kReportWaitSeconds);
    output.log("KXPelorinInstaller End");
}

void InstallerTool::getPIDFromPkgpath(const std::string& path, const Output& output) {
    // An empty path, a path ending in "/" or a name such as ".pkg" returns without printing,
    // leaving the stored channel as it was.
    if (path.empty()) return;
    const auto slash = path.rfind('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    if (fileName.empty()) return;
    const auto dot = fileName.rfind('.');
    // Only the last extension is dropped: "a+web.tar.gz" gives "a+web.tar".
    const std::string baseName = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    if (baseName.empty()) return;

    const auto parts = split(baseName, '+');
    // "/tmp/KXP+web+7.pkg" gives "web", "KXP.pkg" gives "home", and "KXP+.pkg" gives an empty
    // channel.
    const std::string pid = parts.size() < 2 ? std::string("home") : parts[1];
    std::string line = "getPIDFromPkgpath pid:";
    appendEscaped(line, pid, false);
    output.print(line);
    LegacyVersionCompatibility::setPID(pid);
}

std::string InstallerTool::argumentListText(const std::vector<std::string>& arguments) {
    std::string text = "[";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += ", ";
        text += '"';
        appendEscaped(text, arguments[i], true);
        text += '"';
    }
    return text + "]";
}
