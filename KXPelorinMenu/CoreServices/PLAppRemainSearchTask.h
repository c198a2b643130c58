#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PLLib/Extension/NSBundleExtension.h"

// Looks for the installed copy of an application among the places the desktop knows for its
// identifier. Nothing in the companion asks for it yet, and it reports nothing.
class PLAppRemainSearchTask {
public:
    static PLAppRemainSearchTask& task();

    void searchRemainInformationForAppBundle(const NSBundleExtension::BundlePointer&) {}

    // Walks the application's locations; the one the walk ended at, if any.
    static std::optional<std::filesystem::path> getRemainInformationForAppBundleId(const std::string& identifier);
    // Copies on mounted volumes or in the Trash do not count; the first location that exists, or
    // is a link even though what it names is gone, ends the walk.
    static std::optional<std::filesystem::path> remainLocation(const std::vector<std::filesystem::path>& locations);

private:
    PLAppRemainSearchTask() = default;
};
