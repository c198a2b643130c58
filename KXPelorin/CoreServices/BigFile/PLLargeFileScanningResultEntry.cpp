/*
 * Reads and writes an entry as a keyed dictionary and guards its failure text with a mutex.
 * Encoding stores only the values that are present: absent dates and an absent record are left
 * out. Decoding turns every missing or wrongly typed key into an empty string, a zero or no value,
 * so an archive that lacks keys still yields an entry.
 */
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"

namespace {

const platform::Value& valueIn(const platform::Dict& archive, const char* key) {
    // A shared empty value is returned for a missing key, so callers can convert it without
    // checking whether the key was there.
    static const platform::Value none;
    const auto it = archive.find(key);
    return it == archive.end() ? none : it->second;
}

std::optional<platform::Date> dateIn(const platform::Dict& archive, const char* key) {
    // Only a value that holds a Date counts; a value of any other type reads as no date.
    if (const auto* date = valueIn(archive, key).get<platform::Date>()) return *date;
    return std::nullopt;
}

void putDate(platform::Dict& archive, const char* key, const std::optional<platform::Date>& date) {
    // An absent date writes no key at all, and dateIn reads that back as no date.
    if (date) archive[key] = *date;
}

}  // namespace

std::optional<std::string> PLLargeFileScanningResultEntry::failDesc() const {
    std::lock_guard lock(failDescMutex_);
    // Returns a copy taken under the lock, because the removal's thread may set the text while the
    // page reads it.
    return failDesc_;
}

void PLLargeFileScanningResultEntry::setFailDesc(std::optional<std::string> text) {
    std::lock_guard lock(failDescMutex_);
    failDesc_ = std::move(text);
}

std::optional<platform::Date> PLLargeFileScanningResultEntry::getFixedFileDate() const {
    // Access date first, then modification date, then creation date; the result is empty only when
    // all three are empty.
    if (fileAccessDate_) return fileAccessDate_;
    if (fileModificationDate_) return fileModificationDate_;
    return fileCreationDate_;
}

platform::Dict PLLargeFileScanningResultEntry::encode() const {
    platform::Dict archive;
    archive[kFileNameKey] = fileName_;
    archive[kFilePathKey] = filePath_;
    archive[kFileSizeKey] = static_cast<std::int64_t>(fileSize_);
    putDate(archive, kFileCreationDateKey, fileCreationDate_);
    putDate(archive, kFileModificationDateKey, fileModificationDate_);
    putDate(archive, kFileAccessDateKey, fileAccessDate_);
    archive[kFileTypeKey] = static_cast<std::int64_t>(fileType_);
    if (scanRecord_) archive[kScanRecordKey] = scanRecord_->text();
    return archive;
}

std::shared_ptr<PLLargeFileScanningResultEntry> PLLargeFileScanningResultEntry::decode(const platform::Dict& archive) {
    auto entry = std::make_shared<PLLargeFileScanningResultEntry>();
    entry->fileName_ = valueIn(archive, kFileNameKey).toString();
    entry->filePath_ = valueIn(archive, kFilePathKey).toString();
    // A missing size or type decodes as 0.
    entry->fileSize_ = static_cast<std::uint64_t>(valueIn(archive, kFileSizeKey).toInt(0));
    entry->fileCreationDate_ = dateIn(archive, kFileCreationDateKey);
    entry->fileModificationDate_ = dateIn(archive, kFileModificationDateKey);
    entry->fileAccessDate_ = dateIn(archive, kFileAccessDateKey);
    entry->fileType_ = static_cast<std::uint64_t>(valueIn(archive, kFileTypeKey).toInt(0));
    // The record is restored only from a string value, so an archive without one leaves
    // scanRecord_ empty.
    if (const auto* text = valueIn(archive, kScanRecordKey).get<std::string>())
        entry->scanRecord_ = platform::removal::Record::fromText(*text);
    return entry;
}
