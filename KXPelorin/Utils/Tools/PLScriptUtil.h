#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "Platform/UserScriptTask.h"

// Writes shell scripts into the program's scripts folder and calls the "runScript" handler of a
// script from the resources. Nothing runs with administrator rights: "auclean" runs the written
// script as the user.
class PLScriptUtil {
public:
    using Completion = std::function<void(std::optional<platform::Error>)>;
    using ScriptCompletion =
        std::function<void(std::optional<platform::AppleEventDescriptor>, std::optional<platform::Error>)>;

    PLScriptUtil() = delete;

    // Synchronous. "<name>.sh", 0755, with "#! /bin/sh" put in front of content that has no "#!"
    // line. Without a scripts folder the completion is not called.
    static void createShellScriptFile(const std::string& shellName, const std::string& shellContent,
                                      Completion completion = {});
    static void createShellScriptFileWithShellName(const std::string& shellName, const std::string& shellContent,
                                                   Completion completion = {}) {
        createShellScriptFile(shellName, shellContent, std::move(completion));
    }

    // Installs "<name>.scpt" from the resources and calls its "runScript" handler with `params`;
    // the completion runs on the main queue. Failures before the call are logged and never
    // reach the completion.
    static void runAppleScript(const std::string& scriptName, const std::vector<std::string>& params,
                               ScriptCompletion completionHandler = {});
    static void runAppleScriptWithScriptName(const std::string& scriptName, const std::vector<std::string>& params,
                                             ScriptCompletion completionHandler = {}) {
        runAppleScript(scriptName, params, std::move(completionHandler));
    }

    // On a global queue: writes the script, then has "auclean" run that very file.
    static void createAndRunShellFile(const std::string& fileName, const std::string& shContent,
                                      ScriptCompletion completion = {});
    static void createAndRunShellFileWithFileName(const std::string& fileName, const std::string& shContent,
                                                  ScriptCompletion completion = {}) {
        createAndRunShellFile(fileName, shContent, std::move(completion));
    }
};
