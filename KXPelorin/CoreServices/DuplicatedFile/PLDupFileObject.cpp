/*
 * Builds a copy found by the scan from its scan record. The attributes the base object read are
 * overwritten with the kind, device and inode the scan listed and, for a non-folder, its size and
 * modification time. The record's top entry, together with the scan root, is handed on as the scan
 * record a removal checks.
 */
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileObject.h"

#include <chrono>
#include <utility>

PLDupFileObject::PLDupFileObject(std::string filePath, PLDupFileScanRecord record, platform::removal::ScanRoot root)
    : PLFileObject(std::move(filePath)), record_(std::move(record)) {
    const auto& seen = record_.top();
    // Falls back to default attributes when the base read none, so the record's identity is stored
    // either way.
    auto attributes = fileAttributes().value_or(platform::FileAttributes{});
    attributes.type = PLDupFileScanRecord::typeOf(seen.type);
    attributes.device = static_cast<dev_t>(seen.device);
    attributes.inode = static_cast<ino_t>(seen.inode);
    // A folder keeps whatever size and time the base read; the record holds none for it.
    if (!seen.isFolder()) {
        attributes.size = seen.size;
        // Seconds plus nanoseconds since the epoch, cast to the wall clock's own duration.
        // Example: 10 s and 500000000 ns give 10.5 s.
        attributes.modified = platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(
            std::chrono::seconds(seen.modifiedSeconds) + std::chrono::nanoseconds(seen.modifiedNanoseconds)));
    }
    setFileAttributes(attributes);
    setScanRecord(platform::removal::Record{std::move(root), seen});
}
