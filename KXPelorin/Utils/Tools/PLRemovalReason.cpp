/*
 * Turns a removal error into one localized sentence for the user. text() chooses by error domain:
 * errno codes and removal statuses map to fixed keys. The privileged helper's errors carry English
 * text, which helperText() matches against known phrases, status descriptions and both system
 * wordings of each keyed errno. Only when nothing matches does it quote that text.
 */
#include "KXPelorin/Utils/Tools/PLRemovalReason.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "PLLib/Extension/StringExtension.h"
#include "Platform/Elevator.h"
#include "Platform/FileManager.h"
#include "Platform/UserScriptTask.h"

namespace {

using platform::removal::Status;

std::string localized(const char* key) { return StringExtension::localized(key, StringExtension::default_()); }

// Several codes share one key; EACCES and EPERM, for example, both give the permission text.
// Unlisted codes give null.
const char* keyOfErrno(int code) {
    switch (code) {
    case EACCES:
    case EPERM: return "removal.reason.permission";
    case ENOENT: return "removal.reason.gone";
    case EROFS: return "removal.reason.readOnly";
    case EBUSY:
    case ETXTBSY: return "removal.reason.busy";
    case ENOSPC:
    case EDQUOT: return "removal.reason.noSpace";
    case EIO: return "removal.reason.io";
    case EXDEV: return "removal.reason.otherFileSystem";
    case ENOTEMPTY: return "removal.reason.notEmpty";
    case ENAMETOOLONG: return "removal.reason.nameTooLong";
    case ELOOP: return "removal.reason.linkInPath";
    case ENOTDIR: return "removal.reason.notFolderInPath";
    case EEXIST: return "removal.reason.nameTaken";
    case EINVAL: return "removal.reason.notHere";
    case ECANCELED: return "removal.reason.cancelled";
    case EMFILE:
    case ENFILE: return "removal.reason.tooManyOpen";
    case EPROTO: return "removal.reason.noAnswer";
    case ETIMEDOUT: return "removal.reason.timedOut";
    default: return nullptr;
    }
}

const char* keyOfStatus(Status status) {
    switch (status) {
    case Status::gone: return "removal.reason.gone";
    case Status::linkInPath: return "removal.reason.linkInPath";
    case Status::notFolderInPath: return "removal.reason.notFolderInPath";
    case Status::changed: return "removal.reason.changed";
    case Status::mountPoint: return "removal.reason.mountPoint";
    case Status::immutable: return "removal.reason.immutable";
    case Status::tooDeep: return "removal.reason.tooDeep";
    case Status::tooDeepPartly: return "removal.reason.tooDeepPartly";
    // removed and failed have no key; they yield null, which text() shows as the unknown reason.
    case Status::removed:
    case Status::failed: break;
    }
    return nullptr;
}

// The system's own words for an errno, as the removal module words it (lower-case start).
std::string systemWords(int code) {
    return platform::removal::describe({Status::failed, code, {}});
}

std::string errnoText(int code) {
    if (const char* key = keyOfErrno(code)) return localized(key);
    // An errno without a key is shown in the removal.reason.system template, with the system's own
    // words inserted.
    return StringExtension::localizedFormat("removal.reason.system", {PLFormatArgument(systemWords(code))},
                                            StringExtension::default_());
}

bool sameWords(const std::string& a, const std::string& b) {
    // The lengths must match first, then the comparison ignores case: the removal module starts in
    // lower case while strerror may not.
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The privileged helper answers in English words of its own, the removal module's or strerror's.
std::string helperText(std::string reason) {
    // Where below a folder it stopped is no part of why.
    if (const auto at = reason.find(" (at \""); at != std::string::npos) reason.erase(at);
    // Matched by prefix, so any text beginning with these words, whatever follows, gives the
    // no-answer reason.
    if (reason.rfind("the privileged helper gave no answer", 0) == 0)
        return localized("removal.reason.noAdministratorAnswer");
    static const std::pair<const char*, const char*> known[] = {
        {"outside the folders this program may remove as administrator", "removal.reason.outsideAdminFolders"},
        {"not an absolute path", "removal.reason.notHere"},
        {"not a plain path", "removal.reason.notHere"},
        {platform::kElevationUnavailable, "removal.reason.noAdministrator"},
        {"administrator rights were not granted", "removal.reason.notGranted"},
        {"the removal with administrator rights gave no answer", "removal.reason.noAdministratorAnswer"},
    };
    for (const auto& [words, key] : known)
        if (reason == words) return localized(key);
    // Each status is described with no errno, producing the same words the removal module uses for
    // that status.
    for (Status status : {Status::linkInPath, Status::notFolderInPath, Status::changed, Status::mountPoint,
                          Status::immutable, Status::tooDeep, Status::tooDeepPartly, Status::gone})
        if (reason == platform::removal::describe({status, 0, {}})) return localized(keyOfStatus(status));
    // Tries every keyed errno from 1 to 133 in either wording. strerror's text for EACCES, in any
    // case, gives the permission reason.
    for (int code = 1; code < 134; ++code)
        if (keyOfErrno(code) && (sameWords(reason, systemWords(code)) || sameWords(reason, std::strerror(code))))
            return localized(keyOfErrno(code));
    // Unmatched helper text is quoted in the administrator template, with any location part
    // already cut off.
    return StringExtension::localizedFormat("removal.reason.administrator", {PLFormatArgument(reason)},
                                            StringExtension::default_());
}

}  // namespace

namespace PLRemovalReason {

std::string text(const platform::Error& error) {
    // Permission denial is tested before any domain, so it wins whichever domain carries it.
    if (error.isPermissionDenied()) return localized("removal.reason.permission");
    if (error.domain == platform::kCocoaErrorDomain && error.code == platform::kFileNoSuchFileErrorCode)
        return localized("removal.reason.gone");
    if (error.domain == platform::kPosixErrorDomain) return errnoText(static_cast<int>(error.code));
    if (error.domain == platform::kRemovalErrorDomain) {
        // Codes are read as Status values; those without a key, and codes outside the enum, give
        // the unknown reason.
        if (const char* key = keyOfStatus(static_cast<Status>(error.code))) return localized(key);
        return localized("removal.reason.unknown");
    }
    if (error.domain == platform::kElevatorErrorDomain) {
        // Only code 1 carries a helper reason; every other elevator code reads as administrator
        // rights being unavailable.
        if (error.code != 1) return localized("removal.reason.noAdministrator");
        // The structured reason is used first; the error's message is used only when removalReason
        // finds none.
        return helperText(platform::removalReason(error).value_or(error.message));
    }
    if (error.domain == platform::kUserScriptTaskErrorDomain)
        return localized(error.code == EPROTO ? "removal.reason.noAnswer" : "removal.reason.notRun");
    if (error.domain == kOwnedByAnotherUserDomain) return localized("removal.reason.otherUser");
    // Another module's own words (a package manager's last line): told as they are.
    if (!error.message.empty()) return error.message;
    // Only an error from an unlisted domain with an empty message reaches this line.
    return localized("removal.reason.unknown");
}

}  // namespace PLRemovalReason
