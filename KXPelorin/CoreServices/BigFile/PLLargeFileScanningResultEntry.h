#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Value.h"

// One file that a large-file scan found. The scan task makes it; the view model, its buckets and
// the result list share the one object, so a flag set anywhere is seen everywhere. The flags and
// the failure text may change on the removal's thread while the page reads them afterwards.
class PLLargeFileScanningResultEntry {
public:
    // The file as the scan saw it; removal deletes only this very file, unchanged. The
    // modification time tells a new file apart that got the inode number of a removed one.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };

    static constexpr const char* kFileNameKey = "KBigFileSave_fileName";
    static constexpr const char* kFilePathKey = "KBigFileSave_filePath";
    static constexpr const char* kFileSizeKey = "KBigFileSave_fileSize";
    static constexpr const char* kFileCreationDateKey = "KBigFileSave_fileCreationDate";
    static constexpr const char* kFileModificationDateKey = "KBigFileSave_fileModificationDate";
    static constexpr const char* kFileAccessDateKey = "KBigFileSave_fileAccessDate";
    static constexpr const char* kFileTypeKey = "KBigFileSave_fileType";

    PLLargeFileScanningResultEntry() = default;
    PLLargeFileScanningResultEntry(const PLLargeFileScanningResultEntry&) = delete;
    PLLargeFileScanningResultEntry& operator=(const PLLargeFileScanningResultEntry&) = delete;

    const std::string& fileName() const { return fileName_; }
    void setFileName(std::string name) { fileName_ = std::move(name); }
    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string path) { filePath_ = std::move(path); }
    std::uint64_t fileSize() const { return fileSize_; }
    void setFileSize(std::uint64_t size) { fileSize_ = size; }
    const std::optional<platform::Date>& fileCreationDate() const { return fileCreationDate_; }
    void setFileCreationDate(std::optional<platform::Date> date) { fileCreationDate_ = date; }
    const std::optional<platform::Date>& fileModificationDate() const { return fileModificationDate_; }
    void setFileModificationDate(std::optional<platform::Date> date) { fileModificationDate_ = date; }
    const std::optional<platform::Date>& fileAccessDate() const { return fileAccessDate_; }
    void setFileAccessDate(std::optional<platform::Date> date) { fileAccessDate_ = date; }
    // SimpleFile::Type bits of the name's extension.
    std::uint64_t fileType() const { return fileType_; }
    void setFileType(std::uint64_t type) { fileType_ = type; }
    const std::optional<Identity>& scannedIdentity() const { return scannedIdentity_; }
    void setScannedIdentity(std::optional<Identity> identity) { scannedIdentity_ = identity; }

    bool isChecked() const { return isChecked_; }
    void setIsChecked(bool value) { isChecked_ = value; }
    bool isFailed() const { return isFailed_; }
    void setIsFailed(bool value) { isFailed_ = value; }
    bool isFailedChecked() const { return isFailedChecked_; }
    void setIsFailedChecked(bool value) { isFailedChecked_ = value; }
    std::optional<std::string> failDesc() const;
    void setFailDesc(std::optional<std::string> text);

    // What stands for the last use: the access date, else the modification date, else the
    // creation date.
    std::optional<platform::Date> getFixedFileDate() const;

    // Keyed coding of the seven scanned values; flags, failure text and identity are not coded.
    platform::Dict encode() const;
    static std::shared_ptr<PLLargeFileScanningResultEntry> decode(const platform::Dict& archive);

private:
    std::string fileName_;
    std::string filePath_;
    std::uint64_t fileSize_ = 0;
    std::optional<platform::Date> fileCreationDate_;
    std::optional<platform::Date> fileModificationDate_;
    std::optional<platform::Date> fileAccessDate_;
    std::uint64_t fileType_ = 0;
    std::optional<Identity> scannedIdentity_;

    std::atomic<bool> isChecked_{false};
    std::atomic<bool> isFailed_{false};
    std::atomic<bool> isFailedChecked_{false};
    mutable std::mutex failDescMutex_;
    std::optional<std::string> failDesc_;
};
