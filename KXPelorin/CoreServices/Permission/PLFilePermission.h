#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/FolderPrompt.h"
#include "Platform/Value.h"

// Folder access the user granted in the sandbox, kept as bookmarks in the standard user defaults
// (one per folder, keyed by the folder's file URL) and used around file work. Outside the sandbox
// every folder counts as granted and no panel is ever shown.
class PLFilePermission {
public:
    using Url = std::filesystem::path;
    using GrantedCallback = std::function<void(const Url&)>;
    using CancelCallback = std::function<void()>;

    // A fresh object on every call; there is no shared one.
    static std::shared_ptr<PLFilePermission> instance();

    static bool hasAcquiredUserPermissionForPath(const std::string& path);
    static bool beginAccessingPath(const std::string& path);
    static void endAccessingPath(const std::string& path);
    // False (and nothing begun) outside the sandbox or without a stored bookmark.
    static bool beginAccessingPathUrl(const Url& url);
    static void endAccessingPathUrl(const Url& url);
    static bool accessPath(const std::string& path, bool bookmarkPermissionDataForFutureUse,
                           const GrantedCallback& callback, const CancelCallback& useCancel);

    // The stored folder that holds `url` most closely, else `url` itself.
    static Url bookmarkedParentOf(const Url& url);
    static void setBookmarkData(const platform::Data& data, const Url& pathUrl);
    static std::optional<platform::Data> bookmarkDataForPathUrl(const Url& pathUrl);
    static void unsetBookmarkDataForPathUrl(const Url& pathUrl);
    static void removeAllPermissionData();
    static std::string removeHomeRedirection(const std::string& path);

    PLFilePermission();

    bool hasAcquiredUserPermissionForPathUrl(const Url& url) const;
    // Runs `callback` inside access to the folder, asking the user first when no bookmark covers
    // it; false (after `useCancel`) when the user gave none.
    bool accessPathUrl(const Url& url, bool bookmarkPermissionDataForFutureUse, const GrantedCallback& callback,
                       const CancelCallback& useCancel);
    // The folder the user confirmed, which is the requested one or a folder above it.
    std::optional<Url> acquireUserPermissionForPathUrl(const Url& url);
    platform::FolderPromptRequest createOpenPanelForPathUrl(const Url& url);
    void bookmarkPermissionDataForPath(const std::string& path);
    // Stores a bookmark of an existing folder; a folder that cannot be bookmarked stores nothing.
    void bookmarkPermissionDataForPathUrl(const Url& url);
    bool panelShouldEnableURL(const Url& url) const;

    bool isSandboxed;
    std::string hintMessageForOpenPanel;
    Url expectedUrlForOpenPanel;
};
