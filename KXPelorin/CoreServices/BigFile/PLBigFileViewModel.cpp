/*
 * Builds the large-file list and its filter column from the entries a source function returns, by
 * default the shared operation manager's dataArray. initData and reloadData fill dataArray_;
 * reloadData also narrows it by a case-insensitive name search and sorts it. refreshFilterData
 * then rebuilds four sections: total and selected, by type, by size and by visit date.
 * setCurFilter swaps in a bucket's sorted items as dataArray_, and setSortType re-sorts either
 * that bucket or dataArray_. Name comparisons go through NFC keys and case-folded forms cached by
 * formsOf.
 */
#include "KXPelorin/CoreServices/BigFile/PLBigFileViewModel.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "KXPelorin/CoreServices/BigFile/PLBigFileFilterModel.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/CoreServices/BigFile/bigFileOperationManager.h"
#include "Platform/Clock.h"

namespace {

using Entry = PLBigFileViewModel::Entry;
using EntryList = PLBigFileViewModel::EntryList;
using Bucket = PLBigFileViewModel::Bucket;

// Size classes: below 200 MiB is small, 200 MiB up to below 1 GiB is medium, and 1 GiB or more is
// large. Exactly 209,715,200 bytes is medium.
constexpr std::uint64_t kMediumFiles = 209'715'200;  // 200 MiB
constexpr std::uint64_t kLargeFiles = 1'073'741'824;  // 1 GiB
// Seconds in 7, 30 and 365 days, used as age thresholds by refreshFileTimeInfo.
constexpr double kWeek = 604'800;
constexpr double kMonth = 2'592'000;
constexpr double kYear = 31'536'000;
// Title for any type missing from kTypeEntries; refreshFileTypeInfo places its bucket last.
constexpr const char* kOtherTitle = "Other";

struct TypeEntry {
    std::uint64_t type;
    const char* title;
    const char* icon;
};

// Types are matched by exact value, so a value such as 3, which is not listed, maps to "Other".
constexpr TypeEntry kTypeEntries[] = {
    {1, "Documents", "icon_bigfile_filter_doc"},       {2, "Picture", "icon_bigfile_filter_picture"},
    {4, "Audio", "icon_bigfile_filter_music"},         {8, "Video", "icon_bigfile_filter_video"},
    {16, "Archive", "icon_bigfile_filter_archive"},    {32, "Installation Package", "icon_bigfile_filter_installer"},
};

// Returns the input unchanged when ICU cannot supply the NFC normalizer or normalization fails.
icu::UnicodeString canonical(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return text;
    icu::UnicodeString normal = nfc->normalize(text, status);
    return U_FAILURE(status) ? text : normal;
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Canonical form in UTF-8: byte order is code-point order.
std::string nameKey(const std::string& name) {
    if (isAscii(name)) return name;  // plain ASCII is its own canonical form
    std::string out;
    canonical(icu::UnicodeString::fromUTF8(name)).toUTF8String(out);
    return out;
}

// The search ignores case (full case folding), not diacritics.
icu::UnicodeString searchForm(const std::string& text) {
    // The ASCII path lowercases only A–Z, which is all that case folding changes in ASCII, and it
    // skips ICU.
    if (isAscii(text)) {
        std::string lower(text);
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return icu::UnicodeString::fromUTF8(lower);
    }
    // Normalized again after folding, because folding can leave text that is no longer in NFC;
    // full folding also turns "ß" into "ss".
    icu::UnicodeString folded = canonical(icu::UnicodeString::fromUTF8(text));
    folded.foldCase();
    return canonical(folded);
}

// Every keystroke and sort asks again for the same names: their two forms are kept, keyed by
// the name itself. The view model lives on the main thread.
struct NameForms {
    std::string key;
    icu::UnicodeString folded;
};

// The returned reference stays valid only until a later call clears the map. Past 500,000 names
// the whole cache is dropped and refilled on demand.
const NameForms& formsOf(const std::string& name) {
    static std::unordered_map<std::string, NameForms> cache;
    if (cache.size() > 500'000) cache.clear();
    auto it = cache.find(name);
    if (it == cache.end()) it = cache.emplace(name, NameForms{nameKey(name), searchForm(name)}).first;
    return it->second;
}

// Substring test on the folded forms: the needle "photo" matches "Photo.JPG".
bool nameContains(const std::string& name, const icu::UnicodeString& folded) { return formsOf(name).folded.indexOf(folded) >= 0; }

// Seconds from now to the entry's last use; past dates are negative.
std::optional<double> secondsFromNow(const PLLargeFileScanningResultEntry& entry) {
    const auto date = entry.getFixedFileDate();
    // Without a date the result is nullopt, which refreshFileTimeInfo files under the year bucket.
    if (!date) return std::nullopt;
    return date->secondsSince1970 - platform::Clock::current().secondsSince1970();
}

Bucket newBucket(const char* title, const char* icon) { return std::make_shared<PLBigFileFilterModel>(title, icon); }

}  // namespace

// Keeps the sort kind and replaces only the order: kind 0 stores the order value as is, kind 1
// adds 64, and any other kind adds 128.
void PLBigFileViewModel::SortType::setOrder(SortOrder order) {
    const auto bit = static_cast<std::uint8_t>(order);
    switch (kindBits()) {
    case 0: rawValue = bit; break;
    case 1: rawValue = static_cast<std::uint8_t>(64 + bit); break;
    default: rawValue = static_cast<std::uint8_t>(128 + bit); break;
    }
}

PLBigFileViewModel& PLBigFileViewModel::sharedInstance() {
    // Created once and never deleted, so it stays usable during program exit.
    static PLBigFileViewModel* instance =
        new PLBigFileViewModel([] { return bigFileOperationManager::sharedManager()->dataArray(); });
    return *instance;
}

// The sections and the all and selected buckets are made once. Refreshes clear and refill them
// instead of replacing them, so references held elsewhere keep pointing at the live buckets.
PLBigFileViewModel::PLBigFileViewModel(EntrySource source)
    : source_(std::move(source)),
      totalSection_(std::make_shared<PLBigFileFilterModel>()),
      typeSection_(newBucket("By Type", "")),
      sizeSection_(newBucket("By Size", "")),
      timeSection_(newBucket("By Visit Date", "")),
      totalFilter_(newBucket("All Files", "icon_bigfile_filter_total")),
      selectedFilter_(newBucket("Selected", "icon_bigfile_filter_selected")) {}

// Each call asks the source anew; with no source the list is empty.
EntryList PLBigFileViewModel::entries() const { return source_ ? source_() : EntryList{}; }

PLBigFileViewModel::EntryList PLBigFileViewModel::selectedDataArray() const {
    EntryList out;
    for (const auto& entry : entries())
        if (entry->isChecked()) out.push_back(entry);
    return out;
}

PLBigFileViewModel::EntryList PLBigFileViewModel::failedDataArray() const {
    EntryList out;
    for (const auto& entry : entries())
        if (entry->isChecked() && entry->isFailed()) out.push_back(entry);
    return out;
}

// Resets the selection totals, takes the entries unsorted and fixes the section order: total,
// type, size, date.
void PLBigFileViewModel::initData() {
    totalSelected_ = 0;
    totalSelectedCount_ = 0;
    dataArray_ = entries();
    filterDataArray_ = {totalSection_, typeSection_, sizeSection_, timeSection_};
    refreshFilterData();
}

void PLBigFileViewModel::reloadData() {
    dataArray_.clear();
    // An empty key takes every entry; otherwise only names whose folded form contains the folded
    // key are kept.
    if (searchKey_.empty()) {
        dataArray_ = entries();
    } else {
        const auto needle = searchForm(searchKey_);
        for (const auto& entry : entries())
            if (nameContains(entry->fileName(), needle)) dataArray_.push_back(entry);
    }
    sortData();
    refreshFilterData();
}

void PLBigFileViewModel::refreshFilterData() {
    refreshTotalInfo();
    refreshFileTypeInfo();
    refreshFileSizeInfo();
    refreshFileTimeInfo();
    // Counts sections that have at least one bucket; the total section always has at least the
    // all-files bucket.
    filterSectionCount_ = static_cast<long>(std::count_if(filterDataArray_.begin(), filterDataArray_.end(),
                                                          [](const Bucket& s) { return !s->buckets().empty(); }));
}

void PLBigFileViewModel::refreshTotalInfo() {
    totalFilter_->clearData();
    selectedFilter_->clearData();
    for (const auto& entry : dataArray_) {
        totalFilter_->addItem(entry);
        if (entry->isChecked()) selectedFilter_->addItem(entry);
    }
    // During a search the selected bucket shows only while some checked file matches.
    if (selectedFilter_->items().empty() && !searchKey_.empty())
        totalSection_->setBuckets({totalFilter_});
    else
        totalSection_->setBuckets({totalFilter_, selectedFilter_});
}

void PLBigFileViewModel::refreshFileTypeInfo() {
    // The map groups every entry of one type title into one bucket, so each title appears once.
    std::map<std::string, Bucket> byTitle;
    for (const auto& entry : dataArray_) {
        const std::string title = getFileTypeName(entry->fileType());
        auto& bucket = byTitle[title];
        if (!bucket) {
            bucket = std::make_shared<PLBigFileFilterModel>(title, getFileTypeIcon(entry->fileType()));
        }
        bucket->addItem(entry);
    }
    typeSection_->clearData();
    std::vector<Bucket> ordered;
    for (auto& [title, bucket] : byTitle) ordered.push_back(bucket);
    // Largest total size first; ties are broken by canonical title order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Bucket& a, const Bucket& b) {
        if (a->size() != b->size()) return a->size() > b->size();
        return nameKey(a->title()) < nameKey(b->title());
    });
    Bucket other;
    // "Other" is held back so it lands after every named type, whatever its size.
    for (auto& bucket : ordered) {
        if (bucket->title() == kOtherTitle)
            other = bucket;
        else
            typeSection_->addBucket(bucket);
    }
    if (other) typeSection_->addBucket(other);
}

void PLBigFileViewModel::refreshFileSizeInfo() {
    auto small = newBucket("Small Files", "icon_bigfile_filter_tiny");
    auto medium = newBucket("Medium Files", "icon_bigfile_filter_mid");
    auto large = newBucket("Large Files", "icon_bigfile_filter_huge");
    for (const auto& entry : dataArray_) {
        const auto size = entry->fileSize();
        (size < kMediumFiles ? small : size >= kLargeFiles ? large : medium)->addItem(entry);
    }
    sizeSection_->clearData();
    for (const auto& bucket : {large, medium, small})
        if (!bucket->items().empty()) sizeSection_->addBucket(bucket);
}

void PLBigFileViewModel::refreshFileTimeInfo() {
    auto year = newBucket("A Year Ago", "icon_bigfile_filter_year");
    auto month = newBucket("A Month Ago", "icon_bigfile_filter_month");
    auto week = newBucket("A Week Ago", "icon_bigfile_filter_week");
    auto recent = newBucket("Recently", "icon_bigfile_filter_recent");
    for (const auto& entry : dataArray_) {
        const auto interval = secondsFromNow(*entry);
        // A file last used 40 days ago gives about -3,456,000 seconds. That is below -kMonth but
        // not below -kYear, so it goes to the month bucket.
        if (!interval || *interval < -kYear)
            year->addItem(entry);
        else if (*interval < -kMonth)
            month->addItem(entry);
        else if (*interval < -kWeek)
            week->addItem(entry);
        else
            recent->addItem(entry);
    }
    timeSection_->clearData();
    // Oldest class first, and empty classes are left out.
    for (const auto& bucket : {year, month, week, recent})
        if (!bucket->items().empty()) timeSection_->addBucket(bucket);
}

std::string PLBigFileViewModel::getFileTypeName(std::uint64_t fileType) {
    for (const auto& t : kTypeEntries)
        if (t.type == fileType) return t.title;
    return kOtherTitle;
}

std::string PLBigFileViewModel::getFileTypeIcon(std::uint64_t fileType) {
    for (const auto& t : kTypeEntries)
        if (t.type == fileType) return t.icon;
    return "icon_bigfile_filter_other";
}

bool PLBigFileViewModel::sortsBefore(const PLLargeFileScanningResultEntry& a, const PLLargeFileScanningResultEntry& b,
                                     SortType sort) {
    const bool ascending = sort.order() == SortType::SortOrder::ascend;
    // Kind 0 compares size, kind 1 compares canonical names, and any other kind compares dates.
    switch (sort.kindBits()) {
    case 0: return ascending ? a.fileSize() < b.fileSize() : a.fileSize() > b.fileSize();
    case 1: {
        // The keys are copied, not referenced, because the second formsOf call may clear the cache
        // and leave the first reference dangling.
        const std::string na = formsOf(a.fileName()).key, nb = formsOf(b.fileName()).key;
        return ascending ? na < nb : nb < na;
    }
    default: {
        // An entry without any date counts as the oldest.
        const auto da = a.getFixedFileDate(), db = b.getFixedFileDate();
        return ascending ? da < db : db < da;
    }
    }
}

void PLBigFileViewModel::sortData(EntryList& list) const {
    const SortType sort = sortType_;
    if (sort.kindBits() == 1) {
        // By name: each canonical key is looked up once, not at every comparison.
        std::vector<std::pair<std::string, Entry>> keyed;
        keyed.reserve(list.size());
        // Entries are moved out into keyed and moved back in sorted order, so list keeps its size.
        // stable_sort keeps the current order among equal keys.
        for (auto& entry : list) keyed.emplace_back(formsOf(entry->fileName()).key, std::move(entry));
        const bool ascending = sort.order() == SortType::SortOrder::ascend;
        std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
            return ascending ? a.first < b.first : b.first < a.first;
        });
        for (std::size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].second);
        return;
    }
    std::stable_sort(list.begin(), list.end(),
                     [sort](const Entry& a, const Entry& b) { return sortsBefore(*a, *b, sort); });
}

void PLBigFileViewModel::sortData() { sortData(dataArray_); }

void PLBigFileViewModel::setSortType(SortType type) {
    sortType_ = type;
    // With no filter chosen, only dataArray_ is re-sorted.
    if (!curFilter_) {
        sortData();
        return;
    }
    // The bucket's own items are sorted, and dataArray_ becomes a copy of them.
    sortData(curFilter_->mutableItems());
    dataArray_ = curFilter_->items();
}

void PLBigFileViewModel::setCurFilter(Bucket bucket) {
    curFilter_ = std::move(bucket);
    // A null bucket only clears the filter; dataArray_ keeps its current contents.
    if (!curFilter_) return;
    sortData(curFilter_->mutableItems());
    dataArray_ = curFilter_->items();
}

void PLBigFileViewModel::refreshSelectedData() {
    selectedFilter_->clearData();
    std::size_t count = 0;
    std::uint64_t size = 0;
    // The count and bytes cover every checked entry, but the bucket takes only the checked entries
    // that match the search.
    for (const auto& entry : entries()) {
        if (!entry->isChecked()) continue;
        count += 1;
        size += entry->fileSize();
        // Exact and case-sensitive, unlike the search of the list.
        if (!searchKey_.empty() && entry->fileName().find(searchKey_) == std::string::npos) continue;
        selectedFilter_->addItem(entry);
    }
    if (selectedFilter_->items().empty() && !searchKey_.empty()) {
        totalSection_->setBuckets({totalFilter_});
    } else {
        sortData(selectedFilter_->mutableItems());
        totalSection_->setBuckets({totalFilter_, selectedFilter_});
    }
    // totalSelected_ is in bytes, and totalSelectedCount_ is a number of entries.
    totalSelected_ = size;
    totalSelectedCount_ = count;
}

PLBigFileViewModel::IndexPath PLBigFileViewModel::getSelectedFilterIndexPath() const {
    if (!curFilter_ || filterDataArray_.empty()) return {};
    // Matched by title: the first bucket in section order with the same title wins, and {} means
    // none was found.
    for (std::size_t section = 0; section < filterDataArray_.size(); ++section) {
        const auto& buckets = filterDataArray_[section]->buckets();
        for (std::size_t item = 0; item < buckets.size(); ++item)
            if (buckets[item]->title() == curFilter_->title()) return {item, section};
    }
    return {};
}

void PLBigFileViewModel::forceSelectedFilter() { setCurFilter(selectedFilter_); }

void PLBigFileViewModel::resetSearchKey() {
    // The filter is dropped before the key is cleared; the list is not reloaded here.
    setCurFilter(nullptr);
    searchKey_.clear();
}

void PLBigFileViewModel::reset() {
    resetSearchKey();
    // Clears the search and filter, then re-sorts dataArray_ with SortType{1}.
    setSortType(SortType{1});
}
