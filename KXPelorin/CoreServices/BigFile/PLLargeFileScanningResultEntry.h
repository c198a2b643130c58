#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/SafeRemoval.h"
#include "Platform/Value.h"

// One file that a large-file scan found. The scan task makes it; the view model, its buckets and
// the result list share the one object, so a flag set anywhere is seen everywhere. The flags and
// the failure text may change on the removal's thread while the page reads them afterwards.
class PLLargeFileScanningResultEntry {
public:
    static constexpr const char* kFileNameKey = "KBigFileSave_fileName";
    static constexpr const char* kFilePathKey = "KBigFileSave_filePath";
    static constexpr const char* kFileSizeKey = "KBigFileSave_fileSize";
    static constexpr const char* kFileCreationDateKey = "KBigFileSave_fileCreationDate";
    static constexpr const char* kFileModificationDateKey = "KBigFileSave_fileModificationDate";
    static constexpr const char* kFileAccessDateKey = "KBigFileSave_fileAccessDate";
    static constexpr const char* kFileTypeKey = "KBigFileSave_fileType";
    // The scan's record (removal::Record text); saved results of older versions have none.
    static constexpr const char* kScanRecordKey = "KBigFileSave_scanRecord";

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
    // The file as the scan saw it, with the folder the scan started at: removal deletes only this
    // very file, unchanged, opened from that folder. The modification time tells a new file apart
    // that got the inode number of a removed one.
    const std::optional<platform::removal::Record>& scanRecord() const { return scanRecord_; }
    void setScanRecord(std::optional<platform::removal::Record> record) { scanRecord_ = std::move(record); }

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

    // Keyed coding of the seven scanned values and the scan's record; flags and failure text are not
    // coded. An archive without a record (an older one) decodes to an entry without one.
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
    std::optional<platform::removal::Record> scanRecord_;

    std::atomic<bool> isChecked_{false};
    std::atomic<bool> isFailed_{false};
    std::atomic<bool> isFailedChecked_{false};
    mutable std::mutex failDescMutex_;
    std::optional<std::string> failDesc_;
};
