#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PLLargeFileScanningResultEntry;

// One filter bucket of the large-file results (all, selected, a type, a size or an age class),
// or a section of the filter column, whose buckets are its `buckets`. Used on the main thread.
class PLBigFileFilterModel {
public:
    using EntryList = std::vector<std::shared_ptr<PLLargeFileScanningResultEntry>>;
    using BucketList = std::vector<std::shared_ptr<PLBigFileFilterModel>>;

    PLBigFileFilterModel() = default;
    PLBigFileFilterModel(std::string title, std::string icon) : icon_(std::move(icon)), title_(std::move(title)) {}
    PLBigFileFilterModel(const PLBigFileFilterModel&) = delete;
    PLBigFileFilterModel& operator=(const PLBigFileFilterModel&) = delete;

    // An image resource name.
    const std::string& icon() const { return icon_; }
    void setIcon(std::string icon) { icon_ = std::move(icon); }
    // A key of the "LargeFiles" table; the views translate it.
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    // Bytes of the entries in items().
    std::uint64_t size() const { return size_; }
    void setSize(std::uint64_t size) { size_ = size; }

    const EntryList& items() const { return items_; }
    EntryList& mutableItems() { return items_; }
    // Appends the entry and adds its size.
    void addItem(const std::shared_ptr<PLLargeFileScanningResultEntry>& entry);

    const BucketList& buckets() const { return buckets_; }
    void setBuckets(BucketList buckets) { buckets_ = std::move(buckets); }
    void addBucket(std::shared_ptr<PLBigFileFilterModel> bucket) { buckets_.push_back(std::move(bucket)); }

    // Size 0, no items and no buckets; icon and title stay, the entries themselves are untouched.
    void clearData();

private:
    std::string icon_;
    std::string title_;
    std::uint64_t size_ = 0;
    EntryList items_;
    BucketList buckets_;
};
