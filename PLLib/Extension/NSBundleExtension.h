#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {
class Bundle;
}

// Naming applications, finding the main application's bundle from any of our programs, and
// recognising application bundles on disk.
class NSBundleExtension {
public:
    NSBundleExtension() = delete;
    using BundlePointer = std::shared_ptr<const platform::Bundle>;

    static std::optional<std::string> pl_mainAppName();
    // "CFBundleDisplayName" when it is a non-empty text, else pl_appBundleNameForAppBundle.
    static std::optional<std::string> pl_appNameForAppBundle(const BundlePointer& bundle);
    // "CFBundleName" when it is a non-empty text, else the bundle folder's name without its extension.
    static std::string pl_appBundleNameForAppBundle(const BundlePointer& bundle);
    // The main bundle, or the one four (then eight) folder levels above it: a login item lives
    // inside the main application's bundle.
    static BundlePointer pl_mainApplicationBundle();
    // The bundle at `path` when its identifier is the main application's.
    static BundlePointer _mainApplicationBundleWithBundlePath(const std::string& path);

    // A bundle only for an existing folder.
    static BundlePointer safeCreateBundle(const std::string& path);
    // A ".app" folder holding Contents/Info.plist; a symbolic link is not followed.
    static bool isApplication(const std::string& path);
    // The outermost application, preference pane or kernel extension that holds `path`.
    static std::optional<std::string> parentBundlePath(const std::string& path);
    static std::optional<std::string> parentBundlePathForPath(const std::string& path) { return parentBundlePath(path); }
};
