#include "KXPelorinMenu/CoreServices/PLAppRemainSearchTask.h"

#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/FileManager.h"
#include "Platform/Workspace.h"

namespace {

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

PLAppRemainSearchTask& PLAppRemainSearchTask::task() {
    static PLAppRemainSearchTask shared;
    return shared;
}

std::optional<std::filesystem::path> PLAppRemainSearchTask::getRemainInformationForAppBundleId(
    const std::string& identifier) {
    const auto locations = platform::Workspace::urlsForApplication(identifier);
    if (locations.empty()) return std::nullopt;
    return remainLocation(locations);
}

std::optional<std::filesystem::path> PLAppRemainSearchTask::remainLocation(
    const std::vector<std::filesystem::path>& locations) {
    const auto trashFolder = PLFilePaths::shared().systemTrash();
    const std::string trash = trashFolder.empty() ? std::string() : trashFolder.string() + "/";
    const auto& files = platform::FileManager::defaultManager();
    for (const auto& location : locations) {
        const std::string path = location.string();
        if (startsWith(path, "/Volumes/") || (!trash.empty() && startsWith(path, trash))) continue;
        if (files.fileExists(location) || files.isFileAtPathSymbolicLink(location)) return location;
    }
    return std::nullopt;
}
