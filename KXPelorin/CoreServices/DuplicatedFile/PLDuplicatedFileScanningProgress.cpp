/*
 * Keeps a progress value, the value before it and a text, and tells the registered callbacks after
 * each change. setProgress holds changeMutex_ across both the update and the calls, so concurrent
 * updates are applied and reported one at a time.
 */
#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicatedFileScanningProgress.h"

#include <utility>

std::vector<PLDuplicatedFileScanningProgress::Callback> PLDuplicatedFileScanningProgress::registerCallback(
    Callback callback) {
    std::lock_guard guard(callbacksMutex_);
    callbacks_.push_back(std::move(callback));
    // Returns a copy of the whole list, with the new callback last.
    return callbacks_;
}

std::vector<PLDuplicatedFileScanningProgress::Callback> PLDuplicatedFileScanningProgress::callbacks() const {
    std::lock_guard guard(callbacksMutex_);
    return callbacks_;
}

double PLDuplicatedFileScanningProgress::progress() const {
    std::shared_lock guard(lock_);
    return progress_;
}

double PLDuplicatedFileScanningProgress::oldProgress() const {
    std::shared_lock guard(lock_);
    return oldProgress_;
}

std::string PLDuplicatedFileScanningProgress::progressText() const {
    std::shared_lock guard(lock_);
    return progressText_;
}

void PLDuplicatedFileScanningProgress::setProgress(double progress, const std::string& text) {
    std::lock_guard change(changeMutex_);
    {
        // Released before the callbacks run, so a callback can read the getters without waiting on
        // lock_.
        std::unique_lock guard(lock_);
        oldProgress_ = progress_;
        progress_ = progress;
        progressText_ = text;
    }
    // Walks a copy taken under callbacksMutex_, skipping empty callbacks.
    for (const auto& callback : callbacks())
        if (callback) callback(*this);
}

// Also clears the text.
void PLDuplicatedFileScanningProgress::setProgress(double progress) { setProgress(progress, std::string()); }
