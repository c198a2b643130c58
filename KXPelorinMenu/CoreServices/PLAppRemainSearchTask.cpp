/*
 * Finds the first existing location known for an application identifier, skipping copies on
 * mounted volumes and in the Trash. The singleton holds no state; both lookups are static and ask
 * the workspace and the file manager afresh on each call.
 */
#include "KXPelorinMenu/CoreServices/PLAppRemainSearchTask.h"

#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/FileManager.h"
#include "Platform/ScanFolders.h"
#include "Platform/Workspace.h"

PLAppRemainSearchTask& PLAppRemainSearchTask::task() {
    static PLAppRemainSearchTask shared;
    return shared;
}

std::optional<std::filesystem::path> PLAppRemainSearchTask::getRemainInformationForAppBundleId(
    const std::string& identifier) {
    const auto locations = platform::Workspace::urlsForApplication(identifier);
    // With no locations known, the Trash path is never read.
    if (locations.empty()) return std::nullopt;
    return remainLocation(locations);
}

std::optional<std::filesystem::path> PLAppRemainSearchTask::remainLocation(
    const std::vector<std::filesystem::path>& locations) {
    const auto trash = PLFilePaths::shared().systemTrash();
    const auto& files = platform::FileManager::defaultManager();
    for (const auto& location : locations) {
        using platform::ScanFolders;
        // A strict test: only paths below /Volumes or below the Trash are skipped, not those
        // folders themselves.
        if (ScanFolders::isStrictlyInside(location, "/Volumes") || ScanFolders::isStrictlyInside(location, trash))
            continue;
        // Either test suffices, and the order of the list decides which location wins.
        if (files.fileExists(location) || files.isFileAtPathSymbolicLink(location)) return location;
    }
    return std::nullopt;
}
