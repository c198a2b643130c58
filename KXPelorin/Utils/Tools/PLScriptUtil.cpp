/*
 * Writes shell scripts into a scripts folder derived from the main bundle's identifier, and runs
 * the "runScript" handler of a script copied from the bundle's resources through a user script
 * task. createShellScriptFile names, writes and marks the file executable, then reports back
 * synchronously. runAppleScript reinstalls the ".scpt", packs the parameters into an Apple event
 * and delivers the result on the main queue. createAndRunShellFile chains the two on a global
 * queue and hands "auclean" the written file's name, the bundle identifier and a prompt built from
 * the bundle name.
 */
#include "PLScriptUtil.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"

namespace fs = std::filesystem;
using platform::AppleEventDescriptor;
using platform::Error;

namespace {

constexpr const char* kShellExtension = ".sh";
constexpr const char* kShebangLine = "#! /bin/sh\n";
constexpr const char* kScriptExtension = ".scpt";
constexpr const char* kRunScriptHandler = "runScript";
constexpr const char* kAucleanScript = "auclean";
// Appended to the application's name to form the prompt passed to "auclean" as its third argument.
constexpr const char* kPromptEnding = " 想要进行更改";
constexpr const char* kFallbackApplicationName = "OrbVelanor";
// Domain and code of the error that createAndRunShellFile reports when the bundle has no
// identifier.
constexpr const char* kNoBundleIdentifierDomain = "bundleIdentifier value is nil";
constexpr std::int64_t kNoBundleIdentifierCode = 1000;

bool endsWith(const std::string& text, const std::string& ending) {
    // The size check comes first, so the compare offset never underflows.
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::string withEnding(const std::string& name, const std::string& ending) {
    // "clean" becomes "clean.sh"; "clean.sh" is left as it is, so the extension is never doubled.
    return endsWith(name, ending) ? name : name + ending;
}

bool isPlainName(const std::string& name) {
    // The name must be one non-empty component with no "/", so the joined destination stays
    // directly inside the scripts folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Returns nullopt when the bundle has no identifier, the layout gives no folder, or the folder
// cannot be created; callers then return without calling any completion.
std::optional<fs::path> scriptsFolder() {
    const std::string identifier = platform::Bundle::main()->identifier();
    if (identifier.empty()) return std::nullopt;
    const fs::path folder = platform::Layout::scriptsFolder(identifier);
    if (folder.empty() || !platform::FileManager::defaultManager().createDirectory(folder, true)) return std::nullopt;
    return folder;
}

// Temporary file beside the destination, renamed over it.
platform::Result<void> writeAtomically(const fs::path& destination, const std::string& content) {
    // The temporary file sits in the same folder, so the rename stays on one file system and swaps
    // the script in one step.
    const fs::path temporary = destination.string() + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    std::error_code ec;
    // The stream is checked after close, so a write that fails while the buffer is flushed on
    // closing is caught too.
    if (!out) {
        fs::remove(temporary, ec);
        return Error::fromErrno(EIO, "cannot write " + destination.string());
    }
    // Both this failure and the write failure are reported as EIO, whatever error the stream or
    // the rename gave.
    fs::rename(temporary, destination, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return Error::fromErrno(EIO, "cannot write " + destination.string());
    }
    return {};
}

}  // namespace

void PLScriptUtil::createShellScriptFile(const std::string& shellName, const std::string& shellContent,
                                         Completion completion) {
    const std::string name = withEnding(shellName, kShellExtension);
    // A prefix test: "#!/bin/bash\n..." is kept as it is, while "rm x" becomes "#! /bin/sh\nrm x".
    const std::string content = shellContent.rfind("#!", 0) == 0 ? shellContent : kShebangLine + shellContent;
    const auto folder = scriptsFolder();
    if (!folder) return;
    // Starts as an EINVAL failure, so a name that is not plain reaches the same log-and-report
    // path as a failed write.
    platform::Result<void> written = Error::fromErrno(EINVAL, "not a script file name: " + shellName);
    if (isPlainName(name)) {
        const fs::path destination = *folder / name;
        written = writeAtomically(destination, content);
        if (written) {
            std::error_code ec;
            // replace sets exactly rwxr-xr-x, whatever mode the umask left on the new file.
            fs::permissions(destination, static_cast<fs::perms>(0755), fs::perm_options::replace, ec);
            if (ec) written = Error::fromErrno(ec.value(), "cannot set the permissions of " + destination.string());
        }
    }
    if (!written) {
        PLLog::error("scriptContent write: " + written.error().description());
        if (completion) completion(written.error());
        return;
    }
    // Success is reported with an empty error, before this function returns.
    if (completion) completion(std::nullopt);
}

void PLScriptUtil::runAppleScript(const std::string& scriptName, const std::vector<std::string>& params,
                                  ScriptCompletion completionHandler) {
    const std::string name = withEnding(scriptName, kScriptExtension);
    const auto folder = scriptsFolder();
    if (!folder) return;
    if (!isPlainName(name)) {
        PLLog::error("NSUserAppleScriptTask create: not a script name: " + scriptName);
        return;
    }
    const fs::path destination = *folder / name;
    auto& files = platform::FileManager::defaultManager();
    std::error_code ec;
    // symlink_status does not follow links, so an existing entry, even a dangling link, is removed
    // rather than what it points to.
    if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found) files.removeItem(destination);
    const fs::path file(name);
    // The stem drops the extension: "auclean.scpt" is looked up as the resource "auclean" of type
    // "scpt"; when there is no such resource, nothing is copied.
    if (auto source = platform::Bundle::main()->pathForResource(file.stem().string(), "scpt", "Scripts")) {
        if (auto copied = files.copyItem(*source, destination); !copied) {
            PLLog::error("installAppleScript Error copying script file: " + copied.error().description());
            return;
        }
    }

    AppleEventDescriptor arguments = AppleEventDescriptor::listDescriptor();
    // Apple event list descriptors are 1-based, so the first parameter goes in at index 1 and the
    // order of `params` is kept.
    long index = 1;
    for (const auto& param : params) arguments.insertDescriptor(AppleEventDescriptor::descriptorWithString(param), index++);
    const AppleEventDescriptor event = platform::subroutineEvent(kRunScriptHandler, arguments);
    auto task = platform::UserScriptTask::create(destination);
    if (!task) {
        PLLog::error("NSUserAppleScriptTask create: " + task.error().description());
        return;
    }
    (*task)->executeWithAppleEvent(event, [completionHandler = std::move(completionHandler)](
                                              std::optional<AppleEventDescriptor> result, std::optional<Error> error) {
        // The result and error are copied into the main-queue block, so the handler runs on the
        // main queue whichever thread the task calls back on.
        platform::dispatch::mainQueue()->async([completionHandler, result, error] {
            if (completionHandler) completionHandler(result, error);
        });
    });
}

void PLScriptUtil::createAndRunShellFile(const std::string& fileName, const std::string& shContent,
                                         ScriptCompletion completion) {
    // The name, content and completion are captured by value, because the block runs after this
    // call has returned.
    platform::dispatch::globalQueue()->async([fileName, shContent, completion = std::move(completion)] {
        std::optional<Error> failure;
        bool written = false;
        // createShellScriptFile calls this lambda before it returns, so the locals it writes by
        // reference are still alive.
        createShellScriptFile(fileName, shContent, [&](std::optional<Error> error) {
            written = true;
            failure = std::move(error);
        });
        // With no scripts folder the completion was never called, and the caller's completion is
        // not called either.
        if (!written) return;  // no scripts folder
        if (failure) {
            // Failures reported from this block reach the completion on the global queue, not on
            // the main queue.
            if (completion) completion(std::nullopt, failure);
            return;
        }
        auto bundle = platform::Bundle::main();
        const std::string identifier = bundle->identifier();
        if (identifier.empty()) {
            if (completion) completion(std::nullopt, Error{kNoBundleIdentifierDomain, kNoBundleIdentifierCode, ""});
            return;
        }
        // The bundle's display name from the Info dictionary; when it is empty, the fixed fallback
        // name is used in the prompt.
        std::string name = bundle->objectForInfoDictionaryKey("CFBundleName").toString();
        if (name.empty()) name = kFallbackApplicationName;
        // The file that was written, ".sh" included, is the one that runs.
        runAppleScript(kAucleanScript, {identifier, withEnding(fileName, kShellExtension), name + kPromptEnding},
                       completion);
    });
}
