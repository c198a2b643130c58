/*
 * Runs the related-file search for many records in parallel. main() turns each record into a
 * PLAppFileLoadOperation on the batch's own queue and joins them with a dispatch group, which logs
 * on the main queue once every completion has run. Each load operation's state moves from waiting
 * to running or to withdrawn only once, and whichever side wins decides who calls finish, so a
 * completion runs once even for an operation cancelled before it starts.
 */
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileBatchOperation.h"

#include <thread>

#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppInfo.h"
#include "PLLib/Logs/PLLog.h"

namespace dispatch = platform::dispatch;

namespace {

constexpr int kQualityOfServiceUtility = 17;
constexpr int kQualityOfServiceBackground = 9;

}  // namespace

PLAppFileLoadOperation::PLAppFileLoadOperation(std::shared_ptr<PLAppInfo> appInfo, std::function<void()> completionHandler)
    : appInfo_(std::move(appInfo)), completionHandler_(std::move(completionHandler)) {}

void PLAppFileLoadOperation::main() {
    int expected = waiting;
    // Only a move from waiting starts the search; an operation already withdrawn by cancelWaiting
    // has run its completion there and just returns.
    if (!state_.compare_exchange_strong(expected, running)) return;
    // A cancel that lands after the start still skips the search, and finish() runs either way.
    if (!isCancelled() && appInfo_) appInfo_->searchAssociateFiles();
    finish();
}

void PLAppFileLoadOperation::cancelWaiting() {
    cancel();
    int expected = waiting;
    // The queue never runs a cancelled operation that has not started, so its end is ours.
    if (state_.compare_exchange_strong(expected, withdrawn)) finish();
}

void PLAppFileLoadOperation::finish() {
    std::call_once(finished_, [this] {
        if (completionHandler_) completionHandler_();
    });
}

PLAppFileBatchOperation::PLAppFileBatchOperation(AppList appList)
    : loadQueue_(std::make_shared<dispatch::OperationQueue>()), appList_(std::move(appList)) {
    setQueryQueueMaxConcurrentOperationCount(kQualityOfServiceUtility);
}

int PLAppFileBatchOperation::maxConcurrentOperationCountFor(int qualityOfService) {
    // hardware_concurrency may report 0, so it is clamped to 1; with 8 processors, utility gives
    // 8, background 9 and any other value 16.
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (qualityOfService == kQualityOfServiceUtility) return processors;
    if (qualityOfService == kQualityOfServiceBackground) return qualityOfService;
    return processors * 2;
}

void PLAppFileBatchOperation::setQueryQueueMaxConcurrentOperationCount(int qualityOfService) {
    loadQueue_->setMaxConcurrentOperationCount(maxConcurrentOperationCountFor(qualityOfService));
}

void PLAppFileBatchOperation::main() {
    // Returning here enters no group, so the all-loaded log is never written.
    if (isCancelled()) {
        PLLog::debug("app related files loading cancelled");
        return;
    }
    auto group = std::make_shared<dispatch::Group>();
    for (const auto& app : appList_) {
        // Records not yet reached get no operation; the ones already queued keep going until
        // cancel() withdraws them.
        if (isCancelled()) break;
        group->enter();
        _loadFileForAppInfo(app, [group] { group->leave(); });
    }
    // notify fires once every entered record has left, withdrawn ones included, since their
    // completion also leaves the group.
    group->notify(dispatch::mainQueue(), [] { PLLog::debug("app related files all loaded"); });
}

void PLAppFileBatchOperation::cancel() {
    Operation::cancel();
    std::vector<std::shared_ptr<PLAppFileLoadOperation>> operations;
    {
        std::lock_guard lock(mutex_);
        // A copy is taken so that cancelWaiting, which can run completions, is called without
        // mutex_ held.
        operations = operations_;
    }
    for (const auto& operation : operations) operation->cancelWaiting();
}

void PLAppFileBatchOperation::_loadFileForAppInfo(const std::shared_ptr<PLAppInfo>& appInfo,
                                                  std::function<void()> completions) {
    auto operation = std::make_shared<PLAppFileLoadOperation>(appInfo, std::move(completions));
    {
        std::lock_guard lock(mutex_);
        // Recorded before it is queued, so a concurrent cancel() finds it.
        operations_.push_back(operation);
    }
    loadQueue_->addOperation(operation);
    // A cancel that came between the check in main() and here still reaches this one.
    if (isCancelled()) operation->cancelWaiting();
}
