#pragma once

#include <memory>
#include <string>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileScanRecord.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"

// A copy found by the duplicate scan, with the scan's record of it. Its attributes' identity
// (kind, device, inode, size, modification time) is the record's, taken when the copy was
// listed, not when the object was made after the contents were read; so is the scan record a
// removal checks right before the copy moves, together with the folder the scan started at.
class PLDupFileObject : public PLFileObject {
public:
    PLDupFileObject(std::string filePath, PLDupFileScanRecord record, platform::removal::ScanRoot root);

    // Every entry the scan saw of the copy (a folder's whole tree).
    const PLDupFileScanRecord& copyRecord() const { return record_; }

private:
    PLDupFileScanRecord record_;
};
