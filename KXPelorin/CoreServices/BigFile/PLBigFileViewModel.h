#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PLBigFileFilterModel;
class PLLargeFileScanningResultEntry;

// The state behind the large-file result page: the filter column's sections and buckets (all,
// selected, by type, by size, by visit date), the search text, the sort, the list to show and the
// selection totals, all recomputed from the operation manager's results on request. Used on the
// main thread only; it does no file work.
class PLBigFileViewModel {
public:
    using Entry = std::shared_ptr<PLLargeFileScanningResultEntry>;
    using EntryList = std::vector<Entry>;
    using Bucket = std::shared_ptr<PLBigFileFilterModel>;
    using BucketList = std::vector<Bucket>;
    // Where the scan's entries come from, in the scan's order.
    using EntrySource = std::function<EntryList()>;

    // One byte: the kind in bits 6 and 7 (0 size, 1 name, 2 last-used date), the order in bit 0.
    struct SortType {
        enum class Kind : std::uint8_t { size = 0, name = 1, lastUsedDate = 2 };
        enum class SortOrder : std::uint8_t { ascend = 0, descend = 1 };

        std::uint8_t rawValue = 1;  // size, descending

        static SortType make(Kind kind, SortOrder order) {
            return {static_cast<std::uint8_t>((static_cast<unsigned>(kind) << 6) | static_cast<unsigned>(order))};
        }
        // Bits 6 and 7 as they are; 3 sorts like the last-used date.
        unsigned kindBits() const { return rawValue >> 6; }
        SortOrder order() const { return static_cast<SortOrder>(rawValue & 1); }
        // Keeps the kind (any kind but size and name becomes the last-used date) and sets the order.
        void setOrder(SortOrder order);
        void changeSelf(SortType type) { rawValue = type.rawValue; }
        bool operator==(const SortType&) const = default;
    };

    struct IndexPath {
        std::size_t item = 0;
        std::size_t section = 0;
        bool operator==(const IndexPath&) const = default;
    };

    static PLBigFileViewModel& sharedInstance();
    // A separate model reading its entries from `source` (null: none, as when the manager is gone).
    explicit PLBigFileViewModel(EntrySource source);
    PLBigFileViewModel(const PLBigFileViewModel&) = delete;
    PLBigFileViewModel& operator=(const PLBigFileViewModel&) = delete;

    const std::string& scanPath() const { return scanPath_; }
    void setScanPath(std::string path) { scanPath_ = std::move(path); }
    const std::string& searchKey() const { return searchKey_; }
    void setSearchKey(std::string key) { searchKey_ = std::move(key); }
    SortType sortType() const { return sortType_; }
    // Re-sorts the chosen bucket (and shows it), or the list when none is chosen. To change the
    // byte in place, copy it, change it and assign it.
    void setSortType(SortType type);
    const EntryList& dataArray() const { return dataArray_; }
    const BucketList& filterDataArray() const { return filterDataArray_; }
    const Bucket& curFilter() const { return curFilter_; }
    // A bucket is sorted and becomes the list, also when it is chosen again; null changes nothing else.
    void setCurFilter(Bucket bucket);
    std::uint64_t totalSelected() const { return totalSelected_; }
    std::size_t totalSelectedCount() const { return totalSelectedCount_; }
    long filterSectionCount() const { return filterSectionCount_; }

    const Bucket& totalSection() const { return totalSection_; }
    const Bucket& typeSection() const { return typeSection_; }
    const Bucket& sizeSection() const { return sizeSection_; }
    const Bucket& timeSection() const { return timeSection_; }
    const Bucket& totalFilter() const { return totalFilter_; }
    const Bucket& selectedFilter() const { return selectedFilter_; }

    // The checked entries of the scan, and those whose removal failed, in the scan's order.
    EntryList selectedDataArray() const;
    EntryList failedDataArray() const;

    void initData();
    void reloadData();
    void refreshSelectedData();
    void resetSearchKey();
    void reset();
    void forceSelectedFilter();
    IndexPath getSelectedFilterIndexPath() const;

    void sortData();
    void sortData(EntryList& entries) const;
    void refreshFilterData();
    void refreshTotalInfo();
    void refreshFileTypeInfo();
    void refreshFileSizeInfo();
    void refreshFileTimeInfo();
    static std::string getFileTypeName(std::uint64_t fileType);
    static std::string getFileTypeIcon(std::uint64_t fileType);

    // Whether `a` goes before `b` under the sort: a strict test, used in stable sorts.
    static bool sortsBefore(const PLLargeFileScanningResultEntry& a, const PLLargeFileScanningResultEntry& b,
                            SortType sort);

private:
    EntryList entries() const;

    EntrySource source_;
    std::string scanPath_ = "/";
    std::string searchKey_;
    SortType sortType_;
    EntryList dataArray_;
    BucketList filterDataArray_;
    Bucket curFilter_;
    std::uint64_t totalSelected_ = 0;
    std::size_t totalSelectedCount_ = 0;
    long filterSectionCount_ = 0;
    Bucket totalSection_;
    Bucket typeSection_;
    Bucket sizeSection_;
    Bucket timeSection_;
    Bucket totalFilter_;
    Bucket selectedFilter_;
};
