#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What the open panel shows and accepts when the user is asked for a folder.
struct FolderPromptRequest {
    enum class Presentation {
        modal,  // the caller is the main thread and waits in the panel
        sheet,  // another thread waits; the panel belongs on the main window (modal when there is none)
    };

    std::vector<std::string> allowedFileTypes;
    bool allowsMultipleSelection = false;
    bool allowsOtherFileTypes = false;
    bool canChooseDirectories = true;
    bool canChooseFiles = false;
    bool canCreateDirectories = false;
    std::filesystem::path directoryURL;  // where the panel starts
    bool extensionHidden = false;
    std::string message;
    std::string prompt;  // the confirm button
    bool showsHiddenFiles = false;
    std::string title;
    // Which items the user may confirm; empty lets every item through.
    std::function<bool(const std::filesystem::path&)> shouldEnableURL;
    Presentation presentation = Presentation::modal;
};

// The open panel behind folder prompts. The interface installs the dialog; tests install
// scripted answers. Without an installed prompt every request is cancelled.
class FolderPrompt {
public:
    virtual ~FolderPrompt() = default;
    // Runs on the main thread and returns the confirmed folder, or nothing when cancelled.
    // Brings the application to the front first.
    virtual std::optional<std::filesystem::path> ask(const FolderPromptRequest& request) = 0;

    static void setCurrent(std::shared_ptr<FolderPrompt> prompt);
    static std::shared_ptr<FolderPrompt> current();

    // Asks the current prompt on the main thread and waits for the answer without a time limit:
    // directly from the main thread, through the main queue from any other. Nothing when no
    // prompt is installed or the main queue has stopped.
    static std::optional<std::filesystem::path> askOnMainThread(const FolderPromptRequest& request);
};

}  // namespace platform
