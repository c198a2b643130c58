#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/FolderPrompt.h"

namespace kxptest {

// Answers folder prompts from a queue of scripted answers (cancel once the queue is empty) and
// records every request with the thread it was asked on.
class ScriptedFolderPrompt : public platform::FolderPrompt {
public:
    struct Asked {
        platform::FolderPromptRequest request;
        bool onMainThread = false;
    };

    // A new prompt installed as the current one.
    static std::shared_ptr<ScriptedFolderPrompt> install();

    void willAnswer(std::filesystem::path folder);
    void willCancel();
    // Runs inside ask, before the answer is taken (to look at state while the panel is up).
    void onAsk(std::function<void(const platform::FolderPromptRequest&)> hook);

    std::optional<std::filesystem::path> ask(const platform::FolderPromptRequest& request) override;

    std::vector<Asked> asked() const;
    std::size_t askCount() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::optional<std::filesystem::path>> answers_;
    std::vector<Asked> asked_;
    std::function<void(const platform::FolderPromptRequest&)> hook_;
};

}  // namespace kxptest
