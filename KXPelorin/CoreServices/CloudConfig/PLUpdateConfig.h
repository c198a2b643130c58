#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Value.h"

// The update configuration: the offered version and its package. A forced update can be kept in
// the program's standard user defaults and read back.
class PLUpdateConfig {
public:
    PLUpdateConfig();

    bool enable() const { return enable_; }
    void setEnable(bool enable) { enable_ = enable; }
    const std::string& version() const { return version_; }
    void setVersion(std::string version) { version_ = std::move(version); }
    const std::string& updateVersion() const { return updateVersion_; }
    void setUpdateVersion(std::string updateVersion) { updateVersion_ = std::move(updateVersion); }
    bool forceUpdate() const { return forceUpdate_; }
    void setForceUpdate(bool forceUpdate) { forceUpdate_ = forceUpdate; }
    std::int64_t popInterval() const { return popInterval_; }
    void setPopInterval(std::int64_t popInterval) { popInterval_ = popInterval; }
    const std::vector<std::string>& desc() const { return desc_; }
    void setDesc(std::vector<std::string> desc) { desc_ = std::move(desc); }
    const std::string& downloadUrl() const { return downloadUrl_; }
    void setDownloadUrl(std::string downloadUrl) { downloadUrl_ = std::move(downloadUrl); }
    const std::string& downloadMd5() const { return downloadMd5_; }
    void setDownloadMd5(std::string downloadMd5) { downloadMd5_ = std::move(downloadMd5); }
    const std::vector<std::string>& pictures() const { return pictures_; }
    void setPictures(std::vector<std::string> pictures) { pictures_ = std::move(pictures); }

    // A package is installed only when its download can be checked: the digest must be a
    // well-formed MD5 (32 lower-case hexadecimal characters).
    bool isInstallable() const;

    // True when "attributes" is an object; its keys that hold text are read.
    bool readFromJson(const platform::Dict& json);
    void readFromAttributes(const platform::Dict& json);

    // The stored forced update, in the standard user defaults. Reading fails, keeping what it
    // set so far, when a required key is missing or of another type.
    bool readFroceInfoFromUserDefaults();
    void removeForceInfoFromUserDefaults() const;
    void saveForceInfoToUserDefaults() const;

    // The package address when the service names none: the download host's package path, or
    // empty when no download host is set.
    static std::string defaultDownloadUrl();

private:
    bool enable_ = false;
    std::string version_;
    std::string updateVersion_;
    bool forceUpdate_ = false;
    std::int64_t popInterval_ = 30;
    std::vector<std::string> desc_;
    std::string downloadUrl_;
    std::string downloadMd5_;
    std::vector<std::string> pictures_;
};
