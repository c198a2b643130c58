#pragma once

#include <filesystem>
#include <optional>

#include "Platform/FolderPrompt.h"

// The folder prompt as a directory-mode file dialog: on the main window (window-modal) when a
// worker waits and a main window exists, application-modal otherwise. One dialog serves every
// request, hidden between them and never destroyed: its file-information thread may wait on a share
// that stopped answering. Main thread only.
class QtFolderPrompt : public platform::FolderPrompt {
public:
    std::optional<std::filesystem::path> ask(const platform::FolderPromptRequest& request) override;
};

// Makes the dialog the current folder prompt; the shell calls it once its application exists.
void installQtFolderPrompt();
