/*
 * Stands in for the folder prompt. install() makes it the current one, willAnswer and willCancel
 * queue answers in order, and ask() records each request, runs the optional hook, then pops the
 * next answer. One mutex guards all of this state.
 */
#include "support/ScriptedFolderPrompt.h"

#include <utility>

#include "Platform/Dispatch.h"

namespace kxptest {

std::shared_ptr<ScriptedFolderPrompt> ScriptedFolderPrompt::install() {
    auto prompt = std::make_shared<ScriptedFolderPrompt>();
    platform::FolderPrompt::setCurrent(prompt);
    return prompt;
}

void ScriptedFolderPrompt::willAnswer(std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    answers_.emplace_back(std::move(folder));
}

void ScriptedFolderPrompt::willCancel() {
    std::lock_guard lock(mutex_);
    answers_.emplace_back(std::nullopt);
}

void ScriptedFolderPrompt::onAsk(std::function<void(const platform::FolderPromptRequest&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::optional<std::filesystem::path> ScriptedFolderPrompt::ask(const platform::FolderPromptRequest& request) {
    std::function<void(const platform::FolderPromptRequest&)> hook;
    {
        std::lock_guard lock(mutex_);
        asked_.push_back({request, platform::dispatch::isMainThread()});
        // The hook is copied and then called outside the lock, so it may call asked() or
        // askCount() without deadlocking on the non-recursive mutex.
        hook = hook_;
    }
    if (hook) hook(request);
    std::lock_guard lock(mutex_);
    // An empty queue answers as a cancel would.
    if (answers_.empty()) return std::nullopt;
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

std::vector<ScriptedFolderPrompt::Asked> ScriptedFolderPrompt::asked() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a caller may read it while further prompts arrive.
    return asked_;
}

std::size_t ScriptedFolderPrompt::askCount() const {
    std::lock_guard lock(mutex_);
    return asked_.size();
}

}  // namespace kxptest
