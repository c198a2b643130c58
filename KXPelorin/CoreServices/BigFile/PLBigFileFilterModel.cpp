/*
 * Collects entries into a bucket, with size_ kept as their summed sizes until clearData resets it.
 */
#include "KXPelorin/CoreServices/BigFile/PLBigFileFilterModel.h"

#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"

void PLBigFileFilterModel::addItem(const std::shared_ptr<PLLargeFileScanningResultEntry>& entry) {
    items_.push_back(entry);
    size_ += entry->fileSize();
}

void PLBigFileFilterModel::clearData() {
    size_ = 0;
    items_.clear();
    buckets_.clear();
}
