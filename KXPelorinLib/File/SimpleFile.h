#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Value.h"
#include "SimpleCoreFile.h"

// A file record with its attributes as they were when the record was made, and its kind by
// extension. Attributes describe the item itself: a symbolic link is not followed.
class SimpleFile {
public:
    // Bits of fileType().
    enum Type : std::uint32_t {
        document = 1,
        image = 2,
        audio = 4,
        video = 8,
        archive = 16,
        installer = 32,
    };

    // The ten resource keys read for every record, in their fixed order.
    static const std::vector<std::string>& resourceKeys();
    static inline const std::string isReadableKey = "NSURLIsReadableKey";
    static inline const std::string isWritableKey = "NSURLIsWritableKey";
    static inline const std::string isRegularFileKey = "NSURLIsRegularFileKey";
    static inline const std::string isDirectoryKey = "NSURLIsDirectoryKey";
    static inline const std::string isAliasFileKey = "NSURLIsAliasFileKey";
    static inline const std::string isSymbolicLinkKey = "NSURLIsSymbolicLinkKey";
    static inline const std::string fileSizeKey = "NSURLFileSizeKey";
    static inline const std::string creationDateKey = "NSURLCreationDateKey";
    static inline const std::string contentModificationDateKey = "NSURLContentModificationDateKey";
    static inline const std::string contentAccessDateKey = "NSURLContentAccessDateKey";

    explicit SimpleFile(const std::string& path);
    explicit SimpleFile(const char* path) : SimpleFile(std::string(path)) {}
    explicit SimpleFile(const std::filesystem::path& url);
    SimpleFile(const SimpleFile& other);
    SimpleFile& operator=(const SimpleFile& other);

    SimpleCoreFile file() const;
    // Stores the record and reads its attributes; nothing is kept when they cannot be read.
    void setFile(const SimpleCoreFile& file);
    std::optional<platform::Dict> metaInformation() const;

    // Does not read the attributes again.
    SimpleFile& removeHomeRedirection();
    bool isChildOfString(const std::string& folder) const;
    bool isChildOfUrl(const std::filesystem::path& folder) const;
    bool isValid() const;
    std::string fileName() const;
    std::string filePath() const;
    std::string filePathWithoutHomeRedirection() const;
    std::filesystem::path filePathUrl() const;
    std::filesystem::path filePathUrlWithoutHomeRedirection() const;

    bool isReadable() const;
    bool isWritable() const;
    bool isFile() const;
    bool isDirectory() const;
    bool isAliasOrLink() const;
    std::uint64_t fileSize() const;
    std::optional<platform::Date> fileCreationDate() const;
    std::optional<platform::Date> fileModificationDate() const;
    std::optional<platform::Date> fileAccessDate() const;
    // "1023 B", "1.00 KiB", "1.50 MiB", … in steps of 1024.
    std::string humanReadableFileSize() const;

    // The Type bits whose extension list matches the extension; 0 when the file does not exist.
    // The lists are those of the current layout.
    std::uint32_t fileType() const;
    // The same for a name alone, without looking at the disk.
    static std::uint32_t fileTypeForName(const std::string& fileName);
    // False when the file does not exist; else whether every bit of the mask is in fileType().
    bool isFileType(std::uint32_t mask) const;

private:
    bool boolValue(const std::string& key) const;
    std::optional<platform::Date> dateValue(const std::string& key) const;

    mutable std::mutex mutex_;
    SimpleCoreFile file_;
    std::optional<platform::Dict> metaInformation_;
};
