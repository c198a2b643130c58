/*
 * Gates work that needs full disk access. A page's callback runs at once when the program is
 * sandboxed or the Trash probe succeeds; otherwise the presenter installed by the interface layer
 * shows the guide. The presenter is the only shared state: one mutex guards it, and it is read by
 * copy.
 */
#include "PLAuthorizedAccessManager.h"

#include <mutex>
#include <utility>

#include "PLFDAManager.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"

namespace {

std::mutex presenterMutex;
PLAuthorizedAccessManager::Callback alertPresenter;

PLAuthorizedAccessManager::Callback currentPresenter() {
    std::lock_guard lock(presenterMutex);
    return alertPresenter;
}

}  // namespace

void PLAuthorizedAccessManager::setAuthorizedAlertPresenter(Callback presenter) {
    std::lock_guard lock(presenterMutex);
    alertPresenter = std::move(presenter);
}

bool PLAuthorizedAccessManager::isAuthorized() {
    return PLFDAManager::fdaAuthorationStatus() == PLFDAManager::PLFDAuthorationStatus::authorized;
}

void PLAuthorizedAccessManager::showAuthorizedAlert() {
    // Copied out so the presenter may install another one without deadlocking.
    Callback presenter = currentPresenter();
    if (!presenter) {
        PLLog::warning("No full disk access guide to show");
        return;
    }
    presenter();
}

void PLAuthorizedAccessManager::shouldAuthorizedInWebsite(const Callback& authorized) {
    // The sandbox test comes first, so a sandboxed run never probes the Trash.
    if (PLFilePaths::shared().isSandboxed() || isAuthorized()) {
        if (authorized) authorized();
        return;
    }
    showAuthorizedAlert();
}
