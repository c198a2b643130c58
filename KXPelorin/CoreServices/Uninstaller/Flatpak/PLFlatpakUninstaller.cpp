#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakUninstaller.h"

#include <utility>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Bundle.h"
#include "Platform/Elevator.h"
#include "Platform/Settings.h"
#include "Platform/Subprocess.h"

namespace {

constexpr std::size_t kOutputLimit = 64 * 1024;

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The last line that says something.
std::string lastLine(const std::string& text) {
    std::string last;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        const std::string line = trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!line.empty()) last = line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return last;
}

platform::Error failure(int code, std::string message) {
    return platform::Error{PLFlatpakUninstaller::kErrorDomain, code, std::move(message)};
}

}  // namespace

PLFlatpakUninstaller::PLFlatpakUninstaller(std::shared_ptr<platform::Elevator> elevator)
    : elevator_(std::move(elevator)) {
    if (!elevator_) {
        const auto bundle = platform::Bundle::main();
        elevator_ = std::make_shared<platform::Elevator>(bundle ? bundle->helpersPath() / "kxp-privileged-helper"
                                                                : std::filesystem::path());
    }
}

std::vector<std::string> PLFlatpakUninstaller::userArguments(const std::string& program, const PLFlatpakApp::Ref& ref) {
    return {program, "uninstall", "--noninteractive", "--user", ref.full()};
}

std::optional<platform::Error> PLFlatpakUninstaller::uninstall(const PLFlatpakApp& app) {
    for (const auto& ref : app.installedRefs()) {
        PLLog::info("🚀 flatpak uninstall " + ref.full() +
                    (app.installation() == PLFlatpakApp::Installation::system ? " (system)" : " (user)"));
        auto error = app.installation() == PLFlatpakApp::Installation::system ? uninstallFromSystem(ref)
                                                                               : uninstallFromUser(ref);
        if (error) {
            PLLog::info("🔺 flatpak uninstall " + ref.full() + " failed: " + error->message);
            return error;
        }
    }
    return std::nullopt;
}

std::optional<platform::Error> PLFlatpakUninstaller::uninstallFromUser(const PLFlatpakApp::Ref& ref) {
    const std::string program = platform::Settings::string("FLATPAK_PROGRAM", "/usr/bin/flatpak");
    auto ran = platform::subprocess::run(userArguments(program, ref), platform::subprocess::ErrorOutput::captured,
                                         kOutputLimit);
    if (!ran) return failure(ran.error().code, "flatpak could not be started: " + ran.error().description());
    if (ran->status == 0) return std::nullopt;
    std::string message = lastLine(ran->errorOutput);
    if (message.empty()) message = lastLine(ran->output);
    if (message.empty()) message = "flatpak ended with status " + std::to_string(ran->status);
    return failure(ran->status, message);
}

std::optional<platform::Error> PLFlatpakUninstaller::uninstallFromSystem(const PLFlatpakApp::Ref& ref) {
    auto ran = elevator_->run({"flatpak-uninstall", ref.full()});
    if (!ran) return failure(ran.error().code, ran.error().message);
    if (ran->status == kDismissed) return failure(kDismissed, "The authorisation was refused.");
    const std::string line = lastLine(ran->output);
    if (ran->status == 0 && line == "ok") return std::nullopt;
    for (const char* prefix : {"failed: ", "refused: "})
        if (line.rfind(prefix, 0) == 0) return failure(ran->status, line.substr(std::string(prefix).size()));
    return failure(ran->status, line.empty() ? "the privileged helper ended with status " + std::to_string(ran->status)
                                             : line);
}
