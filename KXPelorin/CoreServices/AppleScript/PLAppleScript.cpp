/*
 * Installs script files from the bundle into the program's scripts folder and starts calls to
 * their handlers. Each public call builds an Apple event argument list and passes it to
 * installThenCall. That copies the script in through copyBundleScriptToSystemScriptPath, which
 * runs inside withScriptFolderAccess and writes through installScript, and then starts a
 * UserScriptTask on the installed copy with a subroutine event. Writes and deletions in the folder
 * run under the .install.lock file lock, and each write goes to a temporary file that is then
 * renamed over the old copy. The AtExit value given to installThenCall decides how the program's
 * exit treats the running script.
 */
#include "PLAppleScript.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <type_traits>

#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/ExitHolds.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "Platform/UniqueFd.h"

namespace fs = std::filesystem;
using platform::AppleEventDescriptor;

namespace {

// Sent as the third upgrade argument when upgradeTo gets no hash or an empty one.
constexpr const char* kEmptyInputMd5 = "d41d8cd98f00b204e9800998ecf8427e";

// Accepts a single path component only: "a.scpt" passes, while "", ".", ".." and "sub/a.scpt"
// fail, so a name given here never leads outside the scripts folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Apple event lists are indexed from 1, so the items land at positions 1..n in the order given; an
// empty vector yields an empty list.
AppleEventDescriptor textList(const std::vector<std::string>& items) {
    AppleEventDescriptor list = AppleEventDescriptor::listDescriptor();
    long index = 1;
    for (const auto& item : items) list.insertDescriptor(AppleEventDescriptor::descriptorWithString(item), index++);
    return list;
}

// Asks for access to the scripts folder, holds it while `body` runs, then ends it.
bool withScriptFolderAccess(const std::function<bool()>& body) {
    PLAppleScript::grantAccessToSystemScriptPath();
    const auto folder = PLAppleScript::systemScriptPath();
    // When there is no scripts folder, an empty path is passed to both beginAccessingPath and
    // endAccessingPath, and body still runs.
    const std::string folderPath = folder ? folder->string() : std::string();
    PLFilePermission::beginAccessingPath(folderPath);
    bool done = body();
    PLFilePermission::endAccessingPath(folderPath);
    return done;
}

// Taken by every install into the scripts folder; the program and its companion share the folder.
constexpr const char* kInstallLock = ".install.lock";

// Runs `body` holding the folder's install lock; body's errno, or the lock's.
int withInstallLock(const fs::path& folder, const std::function<int()>& body) {
    // O_NOFOLLOW makes the open fail when the lock name is a symbolic link, and O_CREAT lets the
    // first installer create the file. Nothing here removes it, so later installs lock the same
    // file.
    const platform::UniqueFd lock(
        ::open((folder / kInstallLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    // The open failed, so body never runs and the open's errno is the result.
    if (!lock.ok()) return errno;
    // Blocks until the exclusive lock is held. A signal interruption (EINTR) is retried; any other
    // flock error is returned without running body.
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR) return errno;
    // UniqueFd closes the descriptor when this function returns, which releases the flock only
    // after body has finished.
    return body();  // the lock goes with the descriptor
}

// The file is a regular file with this mode and content.
bool holds(const fs::path& file, const std::string& content, mode_t mode) {
    // With O_NOFOLLOW a symbolic link at the destination never counts as holding the content, so
    // installScript replaces it.
    const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    // Cheap checks come first. The file must be regular, its permission bits (07777 also covers
    // the setuid, setgid and sticky bits) must equal mode, and its size must match. Example: a
    // 0755 file checked against mode 0644 gives false without reading a byte.
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != mode ||
        static_cast<std::size_t>(st.st_size) != content.size())
        return false;
    std::string read(content.size(), '\0');
    std::size_t got = 0;
    // Reads exactly content.size() bytes and retries on EINTR; an early end of file or a read
    // error gives false.
    while (got < read.size()) {
        const ssize_t n = ::read(fd.get(), read.data() + got, read.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return read == content;
}

// Puts `content` with `mode` at `destination` unless it is there already: written to a file of
// its own beside it, then renamed over it, so a call that runs the script meanwhile finds one
// whole copy or the other, never none and never half of one. 0, or the errno that stopped it.
int installScript(const fs::path& destination, const std::string& content, mode_t mode) {
    // The check and the replacement both run under the lock, so two processes installing the same
    // script cannot interleave their writes.
    return withInstallLock(destination.parent_path(), [&]() -> int {
        // An identical copy is left alone: nothing is written and the existing file stays in
        // place.
        if (holds(destination, content, mode)) return 0;
        // For "RemoveFiles.scpt" this gives ".RemoveFiles.scpt.XXXXXX" in the same folder, with
        // the X's replaced by mkostemp. Staying in the same folder keeps the rename within one
        // file system.
        std::string temporary = (destination.parent_path() / ("." + destination.filename().string() + ".XXXXXX")).string();
        platform::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
        if (!fd.ok()) return errno;
        // mkostemp creates the file owner-only, so the wanted mode is set explicitly. error holds
        // fchmod's errno, otherwise writeAll's result.
        int error = ::fchmod(fd.get(), mode) != 0 ? errno : platform::writeAll(fd.get(), content);
        // Closed before the rename: a script still open for writing cannot be run (ETXTBSY).
        if (::close(fd.release()) != 0 && !error) error = errno;
        // The rename runs only when every earlier step succeeded; it swaps the finished file in
        // for the destination in one step.
        if (!error && ::rename(temporary.c_str(), destination.c_str()) != 0) error = errno;
        // After any failure the temporary file is removed, and the destination keeps whatever copy
        // it had.
        if (error) ::unlink(temporary.c_str());
        return error;
    });
}

// Declared ahead because installThenCall below uses it.
std::shared_ptr<platform::UserScriptTask> scriptTask(const std::string& script);

// What our exit does with the script: ends it, waits for it (a removal, UserScriptTask::setHoldsExit),
// or leaves it to run on after us (UserScriptTask::setOutlivesProgram).
enum class AtExit { end, finish, outlive };

// Handler is either CompletionHandler or ItemsCompletionHandler; the if constexpr at the end picks
// executeForItems for the latter and executeWithAppleEvent otherwise, at compile time. The result
// is false, with handler never run, when the install or the task creation fails.
template <class Handler>
bool installThenCall(const std::string& script, const std::string& function, const AppleEventDescriptor& arguments,
                     Handler handler, AtExit atExit = AtExit::end) {
    // Held from before the script is installed: a removal asked for is never cut off by an exit that
    // comes meanwhile.
    std::optional<platform::dispatch::ExitHold> removing;
    // Taken for AtExit::finish only and named after the script and handler, e.g. "RemoveFiles.scpt
    // remove_files". It is released when this function returns, after the task has been told to
    // hold the exit itself.
    if (atExit == AtExit::finish) platform::dispatch::nameExitHold(removing.emplace(), script + " " + function);
    // Every call installs first, so a bundle script that changed replaces the stale copy before
    // the handler is called.
    if (!PLAppleScript::copyBundleScriptToSystemScriptPath(script)) {
        PLLog::error("failed to install helper script: " + script);
        return false;
    }
    auto task = scriptTask(script);
    if (!task) return false;
    // With AtExit::end both flags are false.
    task->setOutlivesProgram(atExit == AtExit::outlive);
    task->setHoldsExit(atExit == AtExit::finish);
    const AppleEventDescriptor event = PLAppleScript::subroutineEvent(function, arguments);
    if constexpr (std::is_same_v<Handler, PLAppleScript::ItemsCompletionHandler>)
        task->executeForItems(event, std::move(handler));
    else
        task->executeWithAppleEvent(event, std::move(handler));
    return true;
}

// Each failure is logged and turned into nullptr. An empty path from systemScriptPathFor (no
// folder, or not a plain name) still reaches create.
std::shared_ptr<platform::UserScriptTask> scriptTask(const std::string& script) {
    auto task = platform::UserScriptTask::create(PLAppleScript::systemScriptPathFor(script));
    if (!task) {
        PLLog::error("failed to create Apple Script task: " + script);
        return nullptr;
    }
    return *task;
}

// The direct object of "remove_files": the prompt title, then the paths.
AppleEventDescriptor removeFilesArguments(const std::vector<std::string>& paths) {
    // The prompt title is the localized "osascript.title" format filled in with the localized
    // display name.
    const std::string title = StringExtension::format(
        NSStringExtension::localized("osascript.title"),
        {NSStringExtension::localized("CFBundleDisplayName_M", "InfoPlist")});
    AppleEventDescriptor arguments = AppleEventDescriptor::listDescriptor();
    arguments.insertDescriptor(AppleEventDescriptor::descriptorWithString(title), 1);
    arguments.insertDescriptor(textList(paths), 2);
    return arguments;
}

// A direct object holding one list.
AppleEventDescriptor listArgument(const std::vector<std::string>& items) {
    AppleEventDescriptor arguments = AppleEventDescriptor::listDescriptor();
    arguments.insertDescriptor(textList(items), 1);
    return arguments;
}

// What a scan saw of each path, one record each; "" where it saw nothing.
AppleEventDescriptor recordList(const std::vector<std::optional<platform::removal::Record>>& records) {
    std::vector<std::string> texts;
    texts.reserve(records.size());
    for (const auto& record : records) texts.push_back(record ? record->text() : std::string());
    return textList(texts);
}

// Records without a root: the removal opens each path from the closest of the user's folders.
std::vector<std::optional<platform::removal::Record>> rootless(
    const std::vector<std::optional<platform::ItemIdentity>>& identities) {
    std::vector<std::optional<platform::removal::Record>> records;
    records.reserve(identities.size());
    for (const auto& identity : identities)
        records.push_back(identity ? std::optional(platform::removal::Record{{}, *identity}) : std::nullopt);
    return records;
}

}  // namespace

// Each call looks up the bundle identifier and asks for the folder to be created. So every caller,
// including systemScriptPathFor and isScriptInSystemScriptPath, may create it as a side effect.
std::optional<PLAppleScript::URL> PLAppleScript::systemScriptPath() {
    const std::string identifier = platform::Bundle::main()->identifier();
    if (identifier.empty()) return std::nullopt;
    const fs::path folder = platform::Layout::scriptsFolder(identifier);
    if (folder.empty()) return std::nullopt;
    if (!platform::FileManager::defaultManager().createDirectory(folder, true)) return std::nullopt;
    return folder;
}

PLAppleScript::URL PLAppleScript::systemScriptPathFor(const std::string& fileName) {
    const auto folder = systemScriptPath();
    // Example: "a.scpt" gives "<folder>/a.scpt", while "../a.scpt" gives an empty path.
    if (!folder || !isPlainName(fileName)) return {};
    return *folder / fileName;
}

std::optional<PLAppleScript::URL> PLAppleScript::bundleScriptPathFor(const std::string& fileName) {
    const fs::path name(fileName);
    // "RemoveFiles.scpt" is looked up as stem "RemoveFiles" and extension "scpt" (the leading dot
    // is dropped) in the bundle's "Scripts" resources; a name without an extension passes "".
    std::string extension = name.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return platform::Bundle::main()->pathForResource(name.stem().string(), extension, "Scripts");
}

bool PLAppleScript::isScriptInSystemScriptPath(const std::string& fileName) {
    const URL path = systemScriptPathFor(fileName);
    // False both when the name is rejected or there is no folder, and when the file is simply not
    // there.
    return !path.empty() && platform::FileManager::defaultManager().fileExists(path);
}

bool PLAppleScript::grantAccessToSystemScriptPath() {
    bool granted = false;
    const auto folder = systemScriptPath();
    // granted only reflects callbacks that ran before accessPath returned; the denial callback
    // sets it back to false.
    PLFilePermission::accessPath(
        folder ? folder->string() : std::string(), true, [&granted](const PLFilePermission::Url&) { granted = true; },
        [&granted] { granted = false; });
    return granted;
}

bool PLAppleScript::copyBundleScriptToSystemScriptPath(const std::string& fileName) {
    return withScriptFolderAccess([&fileName] {
        const auto source = bundleScriptPathFor(fileName);
        const URL destination = systemScriptPathFor(fileName);
        if (destination.empty()) {
            PLLog::error("failed to install script " + fileName + ": no scripts folder");
            return false;
        }
        // Starts as a no-such-file error, so a resource missing from the bundle takes the failure
        // branch below without any read.
        platform::Result<std::string> content = platform::Error{
            platform::kCocoaErrorDomain, platform::kFileNoSuchFileErrorCode, "no script " + fileName + " among the resources"};
        struct stat st {};
        if (source) content = platform::FileManager::defaultManager().contentsOfFile(*source);
        // stat runs only after a successful read, and it supplies the mode that the installed copy
        // gets.
        if (content && ::stat(source->c_str(), &st) != 0) content = platform::Error::fromErrno(errno, source->string());
        if (!content) {
            // Nothing stale runs in place of a script the bundle cannot give.
            withInstallLock(destination.parent_path(),
                            [&] { return ::unlink(destination.c_str()) == 0 || errno == ENOENT ? 0 : errno; });
            PLLog::error("failed to install script " + fileName + ": " + content.error().description());
            return false;
        }
        // Only the permission bits are kept: a 0644 bundle file installs as 0644, which is the
        // mode holds compares against.
        if (const int error = installScript(destination, *content, st.st_mode & 0777)) {
            PLLog::error("failed to install script " + fileName + ": " +
                         platform::Error::fromErrno(error, destination.string()).description());
            return false;
        }
        return true;
    });
}

bool PLAppleScript::createExecutableScriptAtSystemScriptPath(const std::string& fileName, const std::string& content) {
    return withScriptFolderAccess([&fileName, &content] {
        const URL destination = systemScriptPathFor(fileName);
        if (destination.empty()) {
            PLLog::error("failed to write data for " + fileName + ": no scripts folder");
            return false;
        }
        // Always installed as 0755, whatever the content.
        if (const int error = installScript(destination, content, 0755)) {
            PLLog::error("failed to write data for " + fileName + ": " +
                         platform::Error::fromErrno(error, destination.string()).description());
            return false;
        }
        return true;
    });
}

// Joins with newlines and always adds a trailing one: {"a","b"} gives "a\nb\n", and an empty
// vector gives "\n".
std::string PLAppleScript::stringFromArray(const std::vector<std::string>& array) {
    std::string text;
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (i) text += "\n";
        text += array[i];
    }
    return text + "\n";
}

AppleEventDescriptor PLAppleScript::subroutineEvent(const std::string& function, const AppleEventDescriptor& arguments) {
    return platform::subroutineEvent(function, arguments);
}

bool PLAppleScript::executeAppleScript(const std::string& script, const std::string& function,
                                       const AppleEventDescriptor& arguments, CompletionHandler completionHandler) {
    // Runs the copy already in the folder, with no install first.
    auto task = scriptTask(script);
    if (!task) return false;
    task->executeWithAppleEvent(subroutineEvent(function, arguments), std::move(completionHandler));
    return true;
}

bool PLAppleScript::executeAppleScriptForItems(const std::string& script, const std::string& function,
                                               const AppleEventDescriptor& arguments,
                                               ItemsCompletionHandler completionHandler) {
    auto task = scriptTask(script);
    if (!task) return false;
    // Unlike executeAppleScript, the outcome is delivered through the per-item handler.
    task->executeForItems(subroutineEvent(function, arguments), std::move(completionHandler));
    return true;
}

bool PLAppleScript::removeFiles(const std::vector<std::string>& paths, CompletionHandler completionHandler) {
    // Every removal and the empty-Trash call pass AtExit::finish.
    return installThenCall(kRemoveFilesScript, kRemoveFilesHandler, removeFilesArguments(paths),
                           std::move(completionHandler), AtExit::finish);
}

bool PLAppleScript::removeFilesViaFinder(const std::vector<std::string>& paths, CompletionHandler completionHandler) {
    return installThenCall(kRemoveFilesScript, kRemoveFilesViaFinderHandler, listArgument(paths),
                           std::move(completionHandler), AtExit::finish);
}

bool PLAppleScript::removeFilesWithResults(const std::vector<std::string>& paths,
                                           ItemsCompletionHandler completionHandler) {
    return installThenCall(kRemoveFilesScript, kRemoveFilesHandler, removeFilesArguments(paths),
                           std::move(completionHandler), AtExit::finish);
}

bool PLAppleScript::removeScannedFilesWithResults(const std::vector<std::string>& paths,
                                                  const std::vector<std::optional<platform::ItemIdentity>>& identities,
                                                  ItemsCompletionHandler completionHandler) {
    // Wraps each identity in a record without a root and delegates, so the length check there also
    // applies here.
    return removeRecordedFilesWithResults(paths, rootless(identities), std::move(completionHandler));
}

bool PLAppleScript::removeScannedFilesViaFinderWithResults(
    const std::vector<std::string>& paths, const std::vector<std::optional<platform::ItemIdentity>>& identities,
    ItemsCompletionHandler completionHandler) {
    return removeRecordedFilesViaFinderWithResults(paths, rootless(identities), std::move(completionHandler));
}

bool PLAppleScript::removeRecordedFilesWithResults(const std::vector<std::string>& paths,
                                                   const std::vector<std::optional<platform::removal::Record>>& records,
                                                   ItemsCompletionHandler completionHandler) {
    // Mismatched lengths are refused before anything is installed, and the handler never runs.
    if (records.size() != paths.size()) return false;
    AppleEventDescriptor arguments = removeFilesArguments(paths);
    // The direct object becomes [title, paths, records].
    arguments.insertDescriptor(recordList(records), 3);
    return installThenCall(kRemoveFilesScript, kRemoveFilesHandler, arguments, std::move(completionHandler),
                           AtExit::finish);
}

bool PLAppleScript::removeRecordedFilesViaFinderWithResults(
    const std::vector<std::string>& paths, const std::vector<std::optional<platform::removal::Record>>& records,
    ItemsCompletionHandler completionHandler) {
    if (records.size() != paths.size()) return false;
    AppleEventDescriptor arguments = listArgument(paths);
    // The direct object becomes [paths, records], with no title.
    arguments.insertDescriptor(recordList(records), 2);
    return installThenCall(kRemoveFilesScript, kRemoveFilesViaFinderHandler, arguments, std::move(completionHandler),
                           AtExit::finish);
}

bool PLAppleScript::removeFilesViaFinderWithResults(const std::vector<std::string>& paths,
                                                    ItemsCompletionHandler completionHandler) {
    return installThenCall(kRemoveFilesScript, kRemoveFilesViaFinderHandler, listArgument(paths),
                           std::move(completionHandler), AtExit::finish);
}

bool PLAppleScript::removeFilesViaSystemEvents(const std::vector<std::string>& paths,
                                               CompletionHandler completionHandler) {
    return installThenCall(kRemoveFilesScript, kRemoveFilesViaSystemEventsHandler, listArgument(paths),
                           std::move(completionHandler), AtExit::finish);
}

bool PLAppleScript::emptyTrash(CompletionHandler completionHandler) {
    // The handler takes no arguments, so an empty list is sent.
    return installThenCall(kRemoveFilesScript, kEmptyTrashHandler, AppleEventDescriptor::listDescriptor(),
                           std::move(completionHandler), AtExit::finish);
}

bool PLAppleScript::terminateApps(const std::vector<std::string>& bundlePaths, CompletionHandler completionHandler) {
    // Uses the default AtExit::end, so the program's exit ends the script.
    return installThenCall(kApplicationScript, kTerminateHandler, listArgument(bundlePaths),
                           std::move(completionHandler));
}

bool PLAppleScript::upgradeTo(const std::string& url, const std::string& withName,
                              const std::optional<std::string>& withHash,
                              const std::optional<std::vector<std::string>>& terminate,
                              CompletionHandler completionHandler) {
    const std::string title = StringExtension::format(
        NSStringExtension::localized("osascript.title", NSStringExtension::tessarin()),
        {NSStringExtension::localized("CFBundleDisplayName_Main", "InfoPlist")});
    const std::string md5 = withHash && !withHash->empty() ? *withHash : kEmptyInputMd5;
    AppleEventDescriptor arguments = AppleEventDescriptor::listDescriptor();
    arguments.insertDescriptor(AppleEventDescriptor::descriptorWithString(url), 1);
    arguments.insertDescriptor(AppleEventDescriptor::descriptorWithString(withName), 2);
    arguments.insertDescriptor(AppleEventDescriptor::descriptorWithString(md5), 3);
    // A terminate list that is absent is sent as an empty list. The five positions are url, name,
    // hash, programs to quit and title.
    arguments.insertDescriptor(textList(terminate.value_or(std::vector<std::string>{})), 4);
    arguments.insertDescriptor(AppleEventDescriptor::descriptorWithString(title), 5);
    // It quits this program among others and installs afterwards: our exit must not end it.
    return installThenCall(kMaintenanceScript, kUpgradeHandler, arguments, std::move(completionHandler),
                           AtExit::outlive);
}

bool PLAppleScript::executeBashScript(const std::string& fileName, const std::string& withPromptMessage,
                                      CompletionHandler completionHandler) {
    AppleEventDescriptor arguments = AppleEventDescriptor::listDescriptor();
    // The full path in the scripts folder, or an empty string when the folder is missing or the
    // name is not plain. Only kExecuteBashScript is installed by this call; the named file is used
    // as it already stands.
    arguments.insertDescriptor(AppleEventDescriptor::descriptorWithString(systemScriptPathFor(fileName).string()), 1);
    arguments.insertDescriptor(AppleEventDescriptor::descriptorWithString(withPromptMessage), 2);
    return installThenCall(kExecuteBashScript, kExecuteBashScriptHandler, arguments, std::move(completionHandler));
}
