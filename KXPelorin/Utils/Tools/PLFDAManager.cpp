#include "PLFDAManager.h"

#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/FileManager.h"
#include "Platform/Workspace.h"

namespace {

constexpr const char* kFullDiskAccessPane = "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

}  // namespace

std::optional<PLFDAManager::PLFDAuthorationStatus> PLFDAManager::statusFromRawValue(int rawValue) {
    switch (rawValue) {
    case 0: return PLFDAuthorationStatus::denied;
    case 1: return PLFDAuthorationStatus::undetermined;
    case 2: return PLFDAuthorationStatus::authorized;
    default: return std::nullopt;
    }
}

PLFDAManager::PLFDAuthorationStatus PLFDAManager::fdaAuthorationStatus() {
    const auto trash = PLFilePaths::shared().systemTrash();
    auto listing = platform::FileManager::defaultManager().contentsOfDirectory(trash);
    if (listing) return PLFDAuthorationStatus::authorized;
    PLLog::info("Full disk access probe failed: " + listing.error().description());
    return PLFDAuthorationStatus::denied;
}

void PLFDAManager::openFDAPreference() { (void)platform::Workspace::openURL(kFullDiskAccessPane); }
