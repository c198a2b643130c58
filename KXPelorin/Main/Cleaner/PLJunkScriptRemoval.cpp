/*
 * Turns the script's single answer for a whole "remove_files" call into one outcome per path. It
 * does this by checking, after the script finishes, whether each path is gone.
 */
#include "KXPelorin/Main/Cleaner/PLJunkScriptRemoval.h"

#include <cerrno>
#include <utility>

#include "KXPelorin/CoreServices/AppleScript/PLAppleScript.h"

bool removeJunkWithScript(const std::vector<std::string>& paths, PLJunkRemover::ScriptCompletion completion) {
    return PLAppleScript::removeFiles(
        paths, [paths, completion = std::move(completion)](auto, std::optional<platform::Error> error) {
            // The handler answers for the whole list: a path still there failed, with its error.
            PLJunkRemover::Outcomes outcomes;
            outcomes.reserve(paths.size());
            // Outcomes keep the order of `paths`, one for each path, including duplicates.
            for (const auto& path : paths) {
                // A path is judged by whether it is gone now, not by what the script reported for
                // it.
                if (PLJunkRemover::isGone(path))
                    outcomes.emplace_back();
                else
                    outcomes.emplace_back(error.value_or(platform::Error::fromErrno(EEXIST, path)));
            }
            // The completion receives the per-path list together with the whole-call error, and an
            // empty completion is skipped.
            if (completion) completion(std::move(outcomes), std::move(error));
        });
}
