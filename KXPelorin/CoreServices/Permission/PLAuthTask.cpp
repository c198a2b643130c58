/*
 * In the store edition, asks the user to authorise a task's folders one by one. The completion
 * then runs inside a begin/end access window on the granted set. Other editions run the completion
 * directly. accessingForTask opens the window on all the task's scopes without asking.
 */
#include "PLAuthTask.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "PLFilePermission.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "PLTaskAuth.h"

namespace {

using Scopes = std::vector<std::shared_ptr<PLAuthScopeObjct>>;

// Access lasts exactly as long as the completion runs.
void runInsideAccess(const Scopes& scopes, const PLAuthTask::Completion& completion) {
    for (const auto& scope : scopes) PLFilePermission::beginAccessingPathUrl(scope->path);
    if (completion) completion();
    for (const auto& scope : scopes) PLFilePermission::endAccessingPathUrl(scope->path);
}

}  // namespace

void PLAuthTask::authorizationForTask(PLTaskAuth& task, const Completion& completion) {
    if (!PLMacroDefines::isAppStoreVersion()) {
        if (completion) completion();
        return;
    }
    const Scopes scopes = task.authDirPaths();
    if (scopes.empty()) {
        if (completion) completion();
        return;
    }

    for (const auto& scope : scopes) {
        // A folder the task does not want asked about counts as granted without a prompt.
        if (!task.shouldAuthDirByUser(scope->path)) {
            scope->authed = true;
            continue;
        }
        // authed is read right after this call, so only a callback that has run by then affects
        // the checks below.
        PLFilePermission::accessPath(
            scope->path.string(), true,
            [&task, scope](const PLFilePermission::Url&) {
                scope->authed = true;
                task.authDirSucess(scope);
            },
            [&task, scope] {
                scope->authed = false;
                task.authDirCancelByUser(scope);
            });
        // A refused required folder ends everything: later folders are not asked, and the
        // completion never runs.
        if (scope->weight == PLAuthWeight::required && !scope->authed) return;
    }

    // With any required folder, reaching here means each required one was granted. All scopes,
    // refused optional ones included, then enter the access window.
    const bool anyRequired = std::any_of(scopes.begin(), scopes.end(),
                                         [](const auto& scope) { return scope->weight == PLAuthWeight::required; });
    if (anyRequired) {
        runInsideAccess(scopes, completion);
        return;
    }
    // Only optional folders: the window covers just those granted.
    Scopes authorised;
    std::copy_if(scopes.begin(), scopes.end(), std::back_inserter(authorised),
                 [](const auto& scope) { return scope->authed; });
    // The user refused every folder: the task does not run.
    if (!authorised.empty()) runInsideAccess(authorised, completion);
}

void PLAuthTask::accessingForTask(PLTaskAuth& task, const Completion& completion) {
    if (!PLMacroDefines::isAppStoreVersion()) {
        if (completion) completion();
        return;
    }
    runInsideAccess(task.authDirPaths(), completion);
}
