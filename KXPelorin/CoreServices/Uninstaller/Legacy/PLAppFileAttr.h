#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "KXPelorin/CoreServices/Observable.h"
#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "Platform/Error.h"

// One file or folder of an application record of the older uninstaller engine. Its group
// observes "isSelected"; every assignment is announced, also one that changes nothing.
class PLAppFileAttr : public Observable {
public:
    static constexpr const char* kIsSelected = "isSelected";

    PLAppFileAttr() = default;
    explicit PLAppFileAttr(std::string path) : path_(std::move(path)) {}

    bool isSelected() const;
    void setIsSelected(bool value);
    bool isRemoved() const;
    void setIsRemoved(bool value);
    std::optional<PLFileIcon> icon() const;
    void setIcon(std::optional<PLFileIcon> icon);
    std::string path() const;
    void setPath(std::string path);
    std::string binaryVersion() const;
    void setBinaryVersion(std::string version);
    std::uint64_t size() const;
    void setSize(std::uint64_t size);
    std::optional<platform::Error> removeError() const;
    void setRemoveError(std::optional<platform::Error> error);

    // The path exists and is a folder.
    bool isDirectory() const;
    // The path and its readable size, for logs.
    std::string description() const;

private:
    // The removal writes from its workers while a view reads.
    mutable std::mutex mutex_;
    bool isSelected_ = false;
    bool isRemoved_ = false;
    std::optional<PLFileIcon> icon_;
    std::string path_;
    std::string binaryVersion_;
    std::uint64_t size_ = 0;
    std::optional<platform::Error> removeError_;
};
