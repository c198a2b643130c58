// The list operations of the duplicate view model: category strip, search, sort and selection.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"

namespace {

constexpr std::size_t kAutoSelectGroupLimit = 500;

// Gives the NFC form of `text`, or `text` unchanged when ICU cannot supply the normaliser or
// normalising fails, so a key is always produced, though then possibly unnormalised.
icu::UnicodeString canonical(icu::UnicodeString text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return text;
    auto normalised = nfc->normalize(text, status);
    return U_FAILURE(status) ? text : normalised;
}

// Case-insensitive, diacritics significant.
icu::UnicodeString searchKey(const std::string& text) {
    // Normalised again after folding because full case folding can turn one character into several
    // (for example "ß" folds to "ss"), and the result need not be in NFC any more.
    auto key = canonical(icu::UnicodeString::fromUTF8(text));
    key.foldCase();
    return canonical(std::move(key));
}

// Lower-cased by the default (locale-independent) case mapping, compared by code points.
icu::UnicodeString nameKey(const std::string& text) {
    auto key = icu::UnicodeString::fromUTF8(text);
    key.toLower(icu::Locale::getRoot());
    return canonical(std::move(key));
}

// One entry of the type section: its title, icon name and the file type it filters by.
struct Entry {
    const char* title;
    const char* icon;
    PLFileType type;
};

constexpr Entry kTypeEntries[] = {
    {"Folder", "icon_dupflie_folder", PLFileType::folder},      {"Documents", "icon_dupfile_doc", PLFileType::document},
    {"Archive", "icon_dupfile_zip", PLFileType::archive},       {"Picture", "icon_dupfile_pic", PLFileType::image},
    {"Film", "icon_dupfile_video", PLFileType::video},          {"Audio", "icon_dupfile_audio", PLFileType::audio},
    {"Other", "icon_dupfile_others", PLFileType::other},
};

// Builds a new filter model on each call, so a refresh replaces entries and drops any highlight or
// check mark they had.
std::shared_ptr<PLDupFileFilterModel> makeEntry(const Entry& entry) {
    auto model = std::make_shared<PLDupFileFilterModel>();
    model->setTitle(entry.title);
    model->setIcon(entry.icon);
    model->setFileType(entry.type);
    return model;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Sorts the indices of `groups` stably by `less`, then puts the groups in that order.
template <class Less>
void reorder(PLDupFileViewModel::GroupList& groups, Less less) {
    // Sorts positions rather than the pointers, so a comparator can index arrays built in the
    // groups' original order (values[i] belongs to groups[i]); each group is then moved out
    // exactly once into `sorted`.
    std::vector<std::uint32_t> order(groups.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so groups with equal keys keep their filtered order; for example, two groups of the
    // same size stay in the order originDupFiles had them.
    std::stable_sort(order.begin(), order.end(), less);
    PLDupFileViewModel::GroupList sorted;
    sorted.reserve(groups.size());
    for (auto index : order) sorted.push_back(std::move(groups[index]));
    groups = std::move(sorted);
}

// Each group's value read once, then the groups ordered by it.
template <class Value>
void sortByValue(PLDupFileViewModel::GroupList& groups, bool ascend, Value value) {
    // Each value is read once per group instead of on each of the O(n log n) comparisons; the
    // element type is whatever the accessor returns.
    std::vector<std::invoke_result_t<Value, const PLDupFileModel&>> values;
    values.reserve(groups.size());
    for (const auto& group : groups) values.push_back(value(*group));
    reorder(groups, [&values, ascend](std::uint32_t a, std::uint32_t b) {
        // Descending uses > instead of negating <, so equal values compare false both ways and the
        // sort stays stable.
        return ascend ? values[a] < values[b] : values[a] > values[b];
    });
}

}  // namespace

// `all` and `selected` are not file-type categories, so they give no type; the trailing return
// covers a value outside the listed cases.
std::optional<PLFileType> PLDupFileViewModel::fileTypeOf(SearchType::Case type) {
    switch (type) {
        case SearchType::Case::all:
        case SearchType::Case::selected: return std::nullopt;
        case SearchType::Case::folders: return PLFileType::folder;
        case SearchType::Case::doc: return PLFileType::document;
        case SearchType::Case::zip: return PLFileType::archive;
        case SearchType::Case::pic: return PLFileType::image;
        case SearchType::Case::video: return PLFileType::video;
        case SearchType::Case::audio: return PLFileType::audio;
        case SearchType::Case::other: return PLFileType::other;
    }
    return std::nullopt;
}

const PLDupFileViewModel::GroupKeys& PLDupFileViewModel::keysOf(const PLDupFileModel& group, KeyTable& keys) {
    // operator[] inserts an entry with `made` false for a group not yet seen, and the check below
    // fills it in.
    auto& entry = keys[&group];
    // A group takes the name of its next copy when its first one is removed.
    if (!entry.made || entry.name != group.fileName()) {
        // All three strings are rebuilt together, so the search and order keys always belong to
        // the stored name.
        entry.name = group.fileName();
        entry.search = utf8(searchKey(group.fileName()));
        entry.order = utf8(nameKey(group.fileName()));
        entry.made = true;
    }
    return entry;
}

PLDupFileViewModel::GroupList PLDupFileViewModel::filtered(const GroupList& groups, const SearchType& search,
                                                           KeyTable& keys) {
    // An empty keyword means no name filter; otherwise the keyword is folded like the group keys,
    // so "photo" finds a group named "PHOTO.jpg".
    const bool byName = !search.keyword.empty();
    const std::string needle = byName ? utf8(searchKey(search.keyword)) : std::string();
    const auto type = fileTypeOf(search.type);
    GroupList kept;
    for (const auto& group : groups) {
        bool keep = true;
        // `selected` keeps groups with at least one entry in selectedFiles; a type case keeps
        // groups of that type; `all` has no type, so every group passes this step.
        if (search.type == SearchType::Case::selected) keep = !group->selectedFiles().empty();
        else if (type) keep = group->fileType() == *type;
        // UTF-8 is self-synchronising: a byte match is a match of whole characters.
        if (keep && byName) keep = keysOf(*group, keys).search.find(needle) != std::string::npos;
        // Kept groups stay in input order, so sortGroups alone decides the final order.
        if (keep) kept.push_back(group);
    }
    return kept;
}

void PLDupFileViewModel::sortGroups(GroupList& groups, const SortType& sort, KeyTable& keys) {
    const bool ascend = sort.order() == SortType::SortOrder::ascend;
    switch (sort.key) {
        case SortType::Key::size:
            sortByValue(groups, ascend, [](const PLDupFileModel& group) { return group.fileSize(); });
            break;
        case SortType::Key::lastUsedDate:
            sortByValue(groups, ascend, [](const PLDupFileModel& group) { return group.lastUsedDate(); });
            break;
        case SortType::Key::name: {
            std::vector<const std::string*> names;
            names.reserve(groups.size());
            // The pointers stay valid while keysOf inserts further entries, because unordered_map
            // rehashing does not invalidate references to its elements.
            for (const auto& group : groups) names.push_back(&keysOf(*group, keys).order);
            reorder(groups, [&names, ascend](std::uint32_t a, std::uint32_t b) {
                // A byte comparison of the UTF-8 order keys, so "apple" sorts before "banana" in
                // ascending order.
                const int order = names[a]->compare(*names[b]);
                return ascend ? order < 0 : order > 0;
            });
            break;
        }
    }
}

PLDupFileViewModel::GroupList PLDupFileViewModel::filteredAndSorted(const GroupList& groups, const SearchType& search,
                                                                    const SortType& sort, KeyTable& keys) {
    // Filters first so that only the kept groups are sorted.
    auto shown = filtered(groups, search, keys);
    sortGroups(shown, sort, keys);
    return shown;
}

void PLDupFileViewModel::search() {
    // Without a scan result the shown list is absent too; the unfiltered case copies the pointer
    // list and builds no keys.
    if (!originDupFiles_) {
        dupFiles_ = std::nullopt;
    } else if (searchType_.type == SearchType::Case::all && searchType_.keyword.empty()) {
        // Copies only the pointers: the groups are shared, so a selection made in the shown list
        // is also seen in originDupFiles_.
        dupFiles_ = originDupFiles_;
    } else {
        dupFiles_ = filtered(*originDupFiles_, searchType_, keys_);
    }
    sort();
}

void PLDupFileViewModel::sort() {
    // Sorts dupFiles_ in place; the order of originDupFiles_ is never changed.
    if (!originDupFiles_ || !dupFiles_) return;
    sortGroups(*dupFiles_, sortType_, keys_);
}

void PLDupFileViewModel::refreshTotalInfo() {
    // Rebuilds both entries on each call, with "All Files" highlighted, replacing the previous
    // entries and their highlight.
    auto all = makeEntry({"All Files", "icon_dupfile_allfile", PLFileType::other});
    all->setIsHlight(true);
    totalSection_->setItems({all, makeEntry({"Selected", "icon_dupfile_selected_file", PLFileType::other})});
}

void PLDupFileViewModel::refreshFileTypeInfo() {
    // Cleared before the new entries are set.
    typeSection_->clearData();
    PLDupFileFilterModel::ItemList entries;
    for (const auto& entry : kTypeEntries) entries.push_back(makeEntry(entry));
    typeSection_->setItems(std::move(entries));
}

void PLDupFileViewModel::refreshFilFilterTypeStatus() {
    // Without the type section (after a forced reset) there is no check mark to set.
    if (filterDataArray_.size() >= 2) {
        std::set<PLFileType> selectedTypes;
        // Types are collected from every group, also hidden ones; one selected copy in a Picture
        // group checks Picture alone, and with no scan result every mark is cleared.
        if (originDupFiles_)
            for (const auto& group : *originDupFiles_)
                if (!group->selectedFiles().empty()) selectedTypes.insert(group->fileType());
        for (const auto& entry : filterDataArray_[1]->items())
            entry->setIsChecked(originDupFiles_ && selectedTypes.count(entry->fileType()) > 0);
    }
    selectedSizeChanged();
}

void PLDupFileViewModel::resetDupFilesFilterHlight() {
    // Clears only the first highlighted entry of each section.
    for (const auto& section : filterDataArray_) {
        const auto& items = section->items();
        auto lit = std::find_if(items.begin(), items.end(), [](const auto& entry) { return entry->isHlight(); });
        if (lit != items.end()) (*lit)->setIsHlight(false);
    }
}

void PLDupFileViewModel::resetDupFilesHlight() {
    // Clears only the first highlighted group of the whole result, not only of the shown list.
    if (!originDupFiles_) return;
    auto lit = std::find_if(originDupFiles_->begin(), originDupFiles_->end(),
                            [](const auto& group) { return group->isHlight(); });
    if (lit != originDupFiles_->end()) (*lit)->setIsHlight(false);
}

std::optional<PLDupFileViewModel::FileList> PLDupFileViewModel::selectedFiles() const {
    // Reads each copy's isSelected rather than the groups' selectedFiles, in group order and then
    // list order.
    if (!originDupFiles_) return std::nullopt;
    FileList files;
    for (const auto& group : *originDupFiles_)
        for (const auto& file : group->items())
            if (file->isSelected()) files.push_back(file);
    return files;
}

bool PLDupFileViewModel::hasSelectedFiles() const {
    if (!originDupFiles_) return false;
    for (const auto& group : *originDupFiles_)
        for (const auto& file : group->items())
            if (file->isSelected()) return true;
    return false;
}

void PLDupFileViewModel::selectedSizeChanged() {
    if (!originDupFiles_) return;
    // Summed in place: listing every selected copy on each tick costs more than the sum.
    std::uint64_t size = 0;
    std::int64_t count = 0;
    for (const auto& group : *originDupFiles_)
        for (const auto& file : group->items())
            if (file->isSelected()) {
                size += file->fileSize();
                ++count;
            }
    // Count is assigned before size, so an observer of selectedCount still sees the previous
    // selectedSize.
    setSelectedCount(count);
    setSelectedSize(size);
}

void PLDupFileViewModel::selectAllButLast(PLDupFileModel& group) {
    // Works on a copy of the list. With three copies, the first two are selected and the third is
    // kept; since parsing puts copies newest first, the oldest stays. A group with a single copy
    // ends with nothing selected.
    const auto items = group.items();
    for (const auto& file : items) file->setIsSelected(false);
    FileList selected;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        items[i]->setIsSelected(true);
        selected.push_back(items[i]);
    }
    group.setSelectedFiles(std::move(selected));
}

void PLDupFileViewModel::autoSelectFiles() {
    if (!originDupFiles_ || !dupFiles_ || dupFiles_->empty()) return;
    // Only the first 500 groups of the shown list, in its current sort order; groups further down
    // or hidden keep their selection.
    const std::size_t count = std::min(dupFiles_->size(), kAutoSelectGroupLimit);
    for (std::size_t i = 0; i < count; ++i) selectAllButLast(*(*dupFiles_)[i]);
    selectedSizeChanged();
    refreshFilFilterTypeStatus();
}

void PLDupFileViewModel::cancelSelectFiles() {
    if (!originDupFiles_) return;
    // Every group, also those a category or a search hides: nothing the user cannot see stays chosen.
    for (const auto& group : *originDupFiles_) {
        // Calls the setters only where something is set, so unselected copies and empty groups are
        // left untouched.
        for (const auto& file : group->items())
            if (file->isSelected()) file->setIsSelected(false);
        if (!group->selectedFiles().empty()) group->setSelectedFiles({});
    }
    selectedSizeChanged();
    refreshFilFilterTypeStatus();
}

std::shared_ptr<PLDupFileModel> PLDupFileViewModel::highlightedGroup() const {
    // Searches the shown list, so a highlighted group that the search hides is not found.
    if (!dupFiles_) return nullptr;
    auto lit = std::find_if(dupFiles_->begin(), dupFiles_->end(), [](const auto& group) { return group->isHlight(); });
    return lit == dupFiles_->end() ? nullptr : *lit;
}

void PLDupFileViewModel::autoSelectPreList() {
    if (!originDupFiles_ || !dupFiles_) return;
    auto group = highlightedGroup();
    // Without a highlighted group nothing changes and the totals are not refreshed.
    if (!group) return;
    selectAllButLast(*group);
    selectedSizeChanged();
    refreshFilFilterTypeStatus();
}

void PLDupFileViewModel::cancelSelectPreList() {
    if (!originDupFiles_) return;
    // The totals and marks are refreshed even when no group is highlighted.
    if (auto group = highlightedGroup()) {
        for (const auto& file : group->items()) file->setIsSelected(false);
        group->setSelectedFiles({});
    }
    selectedSizeChanged();
    refreshFilFilterTypeStatus();
}

void PLDupFileViewModel::setFileSelected(PLDupFileModel& group, const std::shared_ptr<PLFileObject>& file,
                                         bool selected) {
    // A null copy is ignored without refreshing anything.
    if (!file) return;
    file->setIsSelected(selected);
    FileList chosen;
    // Rebuilt from the list rather than appended, so selecting the third copy and then the first
    // gives [first, third].
    for (const auto& item : group.items())
        if (item->isSelected()) chosen.push_back(item);
    group.setSelectedFiles(std::move(chosen));
    selectedSizeChanged();
    refreshFilFilterTypeStatus();
}
