#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "KXPelorin/CoreServices/Tasks/PLFileType.h"
#include "Platform/SafeRemoval.h"
#include "Platform/Value.h"

// A file's icon as data the interface loads: an image file when the item brings its own (an
// application bundle's icon), else a name of the freedesktop icon theme. Never both empty.
struct PLFileIcon {
    PLFileIcon() = default;
    PLFileIcon(std::filesystem::path file, std::string themeName, std::shared_ptr<const std::string> contents = {})
        : file(std::move(file)), themeName(std::move(themeName)), contents(std::move(contents)) {}

    std::filesystem::path file;
    std::string themeName;
    // The file's bytes as read when it was checked, drawn instead of `file`: the path may lead
    // elsewhere by the time the icon is drawn.
    std::shared_ptr<const std::string> contents;
    // A folder, or a link to one, as judged when the icon was read: our own picture for the item
    // is chosen without looking it up again.
    bool folder = false;
    bool operator==(const PLFileIcon& other) const {
        return file == other.file && themeName == other.themeName && folder == other.folder &&
               (contents && other.contents ? *contents == *other.contents : contents == other.contents);
    }
};

// How engines and pages pass files around.
class PLFileInterface {
public:
    virtual ~PLFileInterface() = default;

    virtual PLFileIcon fileIcon() const = 0;
    virtual std::string fileName() const = 0;
    virtual std::string displayName() const = 0;
    virtual std::string filePath() const = 0;
    virtual void setFilePath(std::string path) = 0;
    virtual std::uint64_t fileSize() const = 0;
    virtual std::optional<platform::Date> creationDate() const = 0;
    virtual std::optional<platform::Date> modificationDate() const = 0;
    virtual std::optional<platform::Date> lastUsedDate() const = 0;
    virtual bool exists() const = 0;
    virtual bool isDirectory() const = 0;
    // What a scan saw of the item when it listed it, with the folder the scan started at: a
    // removal opens the item from that folder and takes it only while it is still that item.
    // None (the default): the removal checks nothing beyond its path.
    virtual std::optional<platform::removal::Record> scanRecord() const { return std::nullopt; }

    // From filePath and isDirectory, at every call.
    PLFileType computedFileType() const;
};

// The application facts of a file object.
class PLAppInterface {
public:
    virtual ~PLAppInterface() = default;

    virtual std::string bundleID() const = 0;
    virtual std::string bundleName() const = 0;
    virtual std::string version() const = 0;
    virtual bool isStoreApp() const = 0;
    virtual bool isMobileApp() const = 0;
    virtual bool isRunning() const = 0;
};
