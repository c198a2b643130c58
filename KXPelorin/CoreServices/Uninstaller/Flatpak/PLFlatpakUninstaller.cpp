/*
 * Removes Flatpak applications by running flatpak rather than deleting files. References in the
 * user installation are run one at a time, in order, each under an exit hold. References in the
 * system installation are gathered from all the applications and sent in a single elevated
 * request. Each reference's result is then mapped back to the application it came from. Error
 * messages come from the last line of output that says something.
 */
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakUninstaller.h"

#include <utility>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/Elevator.h"
#include "Platform/ExitHolds.h"
#include "Platform/Settings.h"
#include "Platform/Subprocess.h"

namespace {

// Cap passed to the subprocess on captured output, 64 KiB.
constexpr std::size_t kOutputLimit = 64 * 1024;

// Strips spaces, tabs, CR and LF from both ends; text of only such characters gives an empty
// string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The last line that says something.
std::string lastLine(const std::string& text) {
    // For example, "warning: a\nerror: b\n\n" gives "error: b": blank lines never replace an
    // earlier line.
    std::string last;
    std::size_t start = 0;
    // The `<=` lets a final piece after the last newline be looked at; when the text ends in a
    // newline, that piece is empty and skipped.
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        const std::string line = trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!line.empty()) last = line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return last;
}

// Every error produced here carries `kErrorDomain`, with the given code and message.
platform::Error failure(int code, std::string message) {
    return platform::Error{PLFlatpakUninstaller::kErrorDomain, code, std::move(message)};
}

}  // namespace

PLFlatpakUninstaller::PLFlatpakUninstaller(std::shared_ptr<platform::Elevator> elevator)
    : elevator_(std::move(elevator)) {
    // Without an elevator, it builds one for the helper in the main bundle; with no main bundle,
    // it gets an empty path.
    if (!elevator_) {
        const auto bundle = platform::Bundle::main();
        elevator_ = std::make_shared<platform::Elevator>(bundle ? bundle->helpersPath() / "kxp-privileged-helper"
                                                                : std::filesystem::path());
    }
}

// For example, program "/usr/bin/flatpak" gives that program, "uninstall", "--noninteractive",
// "--user" and the ref's full form.
std::vector<std::string> PLFlatpakUninstaller::userArguments(const std::string& program, const PLFlatpakApp::Ref& ref) {
    return {program, "uninstall", "--noninteractive", "--user", ref.full()};
}

std::optional<platform::Error> PLFlatpakUninstaller::uninstall(const PLFlatpakApp& app) {
    // Borrowed for the call only.
    const std::shared_ptr<const PLFlatpakApp> borrowed(std::shared_ptr<const PLFlatpakApp>(), &app);
    return uninstall(std::vector<std::shared_ptr<const PLFlatpakApp>>{borrowed}).front();
}

std::vector<std::optional<platform::Error>> PLFlatpakUninstaller::uninstall(
    const std::vector<std::shared_ptr<const PLFlatpakApp>>& apps) {
    // One outcome per application, starting with no error.
    std::vector<std::optional<platform::Error>> outcomes(apps.size());
    auto logOutcome = [](const std::string& ref, const std::optional<platform::Error>& error) {
        if (error)
            PLLog::info("🔺 flatpak uninstall " + ref + " failed: " + error->message);
        else
            PLLog::info("👌 flatpak uninstall " + ref + " done");
    };
    // The system installation's references, with the application each belongs to.
    std::vector<std::string> systemRefs;
    // Runs parallel to `systemRefs`: `ownerOfRef[r]` is the index in `apps` of the application
    // that owns reference r.
    std::vector<std::size_t> ownerOfRef;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const bool system = apps[i]->installation() == PLFlatpakApp::Installation::system;
        // The installation is per application, so all of one application's references take the
        // same path.
        for (const auto& ref : apps[i]->installedRefs()) {
            if (system) {
                systemRefs.push_back(ref.full());
                ownerOfRef.push_back(i);
                continue;
            }
            // Taken before the start is logged: once the exit has stopped waiting the hold never
            // returns, and a removal that never begins is not logged as begun.
            const platform::dispatch::ExitHold removing;
            platform::dispatch::nameExitHold(removing, "flatpak uninstall of " + ref.full(),
                                             platform::dispatch::HeldWork::inAChildProcess);
            PLLog::info("🚀 flatpak uninstall " + ref.full() + " (user)");
            auto error = uninstallFromUser(ref);
            logOutcome(ref.full(), error);
            // The first failed user reference stops the rest of that application's references;
            // later applications still run.
            if (error) {
                outcomes[i] = std::move(error);
                break;
            }
        }
    }
    // Without system references, no elevation is requested and so no prompt appears.
    if (systemRefs.empty()) return outcomes;
    // One request for them all, not held: the exit ends a password prompt nobody answered, and
    // the privileged helper finishes on its own once it runs (the elevator's AtExit).
    for (const auto& ref : systemRefs) PLLog::info("🚀 flatpak uninstall " + ref + " (system)");
    const auto results = uninstallFromSystem(systemRefs);
    // An application with several failed system references keeps the first one's error, in
    // reference order.
    for (std::size_t r = 0; r < systemRefs.size(); ++r) {
        logOutcome(systemRefs[r], results[r]);
        if (!results[r]) continue;
        auto& outcome = outcomes[ownerOfRef[r]];
        if (!outcome) outcome = results[r];
    }
    return outcomes;
}

std::optional<platform::Error> PLFlatpakUninstaller::uninstallFromUser(const PLFlatpakApp::Ref& ref) {
    // The setting can replace the default program path.
    const std::string program = platform::Settings::string("FLATPAK_PROGRAM", "/usr/bin/flatpak");
    // Error output is captured up to `kOutputLimit`; the child runs in its own process group and
    // is left to finish at exit.
    auto ran = platform::subprocess::run(userArguments(program, ref), platform::subprocess::ErrorOutput::captured,
                                         kOutputLimit, std::nullopt, platform::subprocess::ProcessGroup::own,
                                         platform::subprocess::AtExit::finish);
    if (!ran) return failure(ran.error().code, "flatpak could not be started: " + ran.error().description());
    if (ran->status == 0) return std::nullopt;
    // Message order: the last line of error output, then of standard output, then the status. For
    // example, status 1 with no output gives "flatpak ended with status 1".
    std::string message = lastLine(ran->errorOutput);
    if (message.empty()) message = lastLine(ran->output);
    if (message.empty()) message = "flatpak ended with status " + std::to_string(ran->status);
    return failure(ran->status, message);
}

std::vector<std::optional<platform::Error>> PLFlatpakUninstaller::uninstallFromSystem(
    const std::vector<std::string>& refs) {
    // The verb comes first, then every reference, so the helper answers for each one in the same
    // order.
    std::vector<std::string> arguments{"flatpak-uninstall"};
    arguments.insert(arguments.end(), refs.begin(), refs.end());
    auto ran = elevator_->run(arguments);
    auto every = [&refs](const platform::Error& error) {
        return std::vector<std::optional<platform::Error>>(refs.size(), error);
    };
    // When the helper cannot run, every reference gets the same error.
    if (!ran) return every(failure(ran.error().code, ran.error().message));
    if (ran->status == kDismissed) return every(failure(kDismissed, "The authorisation was refused."));
    // A result line per reference, in order.
    std::vector<std::string> lines;
    for (const auto& answer : platform::Elevator::answerLines(ran->output))
        if (auto line = trimmed(answer); !line.empty()) lines.push_back(std::move(line));
    // A count that does not match leaves no way to pair answers with references, so all of them
    // share one error.
    if (lines.size() != refs.size()) {
        const std::string last = lastLine(ran->output);
        return every(failure(ran->status, last.empty() ? "the privileged helper ended with status " +
                                                             std::to_string(ran->status)
                                                       : last));
    }
    std::vector<std::optional<platform::Error>> outcomes(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const std::string& line = lines[i];
        // "ok" means success. Otherwise the prefix is stripped, so "failed: not installed" gives
        // "not installed". Text without a known prefix is kept whole. The code is the status, or 1
        // when the helper exited 0, so a failure never has code 0.
        if (line == "ok") continue;
        std::string message = line;
        for (const char* prefix : {"failed: ", "refused: "})
            if (line.rfind(prefix, 0) == 0) message = line.substr(std::string(prefix).size());
        outcomes[i] = failure(ran->status == 0 ? 1 : ran->status, message);
    }
    return outcomes;
}
