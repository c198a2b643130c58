/*
 * Holds one process-wide folder prompt behind a mutex and sends each request to it on the main
 * thread. The request is marked modal or sheet depending on which thread asks.
 */
#include "Platform/FolderPrompt.h"

#include <mutex>
#include <utility>

#include "Platform/Dispatch.h"

namespace platform {

namespace {

// Guards the installed prompt. current() returns a copy of the shared_ptr, so a prompt replaced
// during a panel stays alive until its ask returns.
std::mutex promptMutex;
std::shared_ptr<FolderPrompt>& installedPrompt() {
    static std::shared_ptr<FolderPrompt> prompt;
    return prompt;
}

}  // namespace

void FolderPrompt::setCurrent(std::shared_ptr<FolderPrompt> prompt) {
    std::lock_guard lock(promptMutex);
    installedPrompt() = std::move(prompt);
}

std::shared_ptr<FolderPrompt> FolderPrompt::current() {
    std::lock_guard lock(promptMutex);
    return installedPrompt();
}

std::optional<std::filesystem::path> FolderPrompt::askOnMainThread(const FolderPromptRequest& request) {
    auto prompt = current();
    if (!prompt) return std::nullopt;
    // On the main thread the prompt is asked directly, and no block is queued.
    if (dispatch::isMainThread()) {
        FolderPromptRequest modal = request;
        modal.presentation = FolderPromptRequest::Presentation::modal;
        return prompt->ask(modal);
    }
    FolderPromptRequest sheet = request;
    sheet.presentation = FolderPromptRequest::Presentation::sheet;
    std::optional<std::filesystem::path> answer;
    // A block the main queue drops (it has stopped) still releases this wait, with no answer.
    dispatch::mainQueue()->sync([&] { answer = prompt->ask(sheet); });
    return answer;
}

}  // namespace platform
