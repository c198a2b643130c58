/*
 * Infers full disk access from whether the Trash folder can be listed, maps raw integers to the
 * status enum, and chooses the help address to open. The address is the privacy pane in the macos
 * layout and the HELP_URL setting otherwise. Every status call probes the file system again.
 */
#include "PLFDAManager.h"

#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "Platform/Settings.h"
#include "Platform/Workspace.h"

namespace {

constexpr const char* kFullDiskAccessPane = "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

}  // namespace

// Any other value gives nothing; for example 3 or -1 yields nullopt.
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
    // Only success counts; the listed names are discarded.
    if (listing) return PLFDAuthorationStatus::authorized;
    PLLog::info("Full disk access probe failed: " + listing.error().description());
    return PLFDAuthorationStatus::denied;
}

std::string PLFDAManager::fdaPreferenceAddress() {
    if (platform::Layout::kind() == platform::LayoutKind::macos) return kFullDiskAccessPane;
    return platform::Settings::string("HELP_URL");
}

void PLFDAManager::openFDAPreference() {
    const std::string address = fdaPreferenceAddress();
    // The macos address is a non-empty constant, so this happens only when HELP_URL is unset or
    // empty.
    if (address.empty()) {
        PLLog::info("Full disk access guide not opened: HELP_URL is not set");
        return;
    }
    (void)platform::Workspace::openURL(address);
}
