/*
 * Checks the list side of the duplicate view model: the fixed two-section category strip, keyword
 * and type filtering of the shown groups, sorting, automatic and per-group selection, and
 * highlight resets. Each test feeds in-memory groups through setOriginDupFiles, then drives the
 * model with search and sortBy and reads the shown list through dupFiles. Those two helpers copy
 * the current setting, change it and set it back. Selection is kept in two places, each copy's
 * isSelected flag and each group's selectedFiles list, so tests check both, together with the
 * totals and the order of their notifications.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DupFileModelFixtures.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicateFileTask.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"

using testing::ElementsAre;
using Case = PLDupFileViewModel::SearchType::Case;
using Key = PLDupFileViewModel::SortType::Key;
using Order = PLDupFileViewModel::SortType::SortOrder;
using Property = PLDupFileViewModel::ObservedProperty;
using GroupList = PLDupFileViewModel::GroupList;

namespace {

// Fresh tasks and an event callback that does nothing; these tests never run a scan or a removal.
std::shared_ptr<PLDupFileViewModel> makeModel() {
    return PLDupFileViewModel::create(std::make_shared<PLDuplicateFileTask>(), std::make_shared<PLFileRemoveTask>(),
                                      [](int) {});
}

// A missing list yields no names, so an absent list and an empty one look the same to the
// assertions.
std::vector<std::string> names(const std::optional<GroupList>& groups) {
    std::vector<std::string> out;
    if (groups)
        for (const auto& group : *groups) out.push_back(group->fileName());
    return out;
}

std::vector<std::string> titles(const std::shared_ptr<PLDupFileFilterModel>& section) {
    std::vector<std::string> out;
    for (const auto& entry : section->items()) out.push_back(entry->title());
    return out;
}

// changeSelf receives a placeholder keyword that setKeyWord then replaces, so the keyword applied
// is the argument, empty by default.
void search(PLDupFileViewModel& model, Case type, const std::string& keyword = {}) {
    auto value = model.searchType();
    value.changeSelf({type, "ignored"});
    value.setKeyWord(keyword);
    model.setSearchType(value);
}

// changeSelf receives ascend as a placeholder, and setOrder then sets the wanted order.
void sortBy(PLDupFileViewModel& model, Key key, Order order) {
    auto value = model.sortType();
    value.changeSelf({key, Order::ascend});
    value.setOrder(order);
    model.setSortType(value);
}

// Searches the type section, index 1 of the strip, by title; returns null when no entry matches.
std::shared_ptr<PLDupFileFilterModel> typeEntry(PLDupFileViewModel& model, const std::string& title) {
    for (const auto& entry : model.filterDataArray().at(1)->items())
        if (entry->title() == title) return entry;
    return nullptr;
}

}  // namespace

TEST(PLDupFileViewModelList, CategoryStripHasBothSectionsFromConstruction) {
    auto model = makeModel();
    ASSERT_EQ(model->filterDataArray().size(), 2u);
    const auto& total = model->filterDataArray()[0];
    // The first section holds All Files and Selected, with All Files lit from the start.
    EXPECT_THAT(titles(total), ElementsAre("All Files", "Selected"));
    EXPECT_TRUE(total->items()[0]->isHlight());
    EXPECT_FALSE(total->items()[1]->isHlight());
    EXPECT_EQ(total->items()[0]->icon(), "icon_dupfile_allfile");
    EXPECT_EQ(total->items()[1]->icon(), "icon_dupfile_selected_file");

    const auto& types = model->filterDataArray()[1];
    // Folder comes first and Other last; the file types must match the titles one for one.
    EXPECT_THAT(titles(types), ElementsAre("Folder", "Documents", "Archive", "Picture", "Film", "Audio", "Other"));
    std::vector<PLFileType> kinds;
    for (const auto& entry : types->items()) kinds.push_back(entry->fileType());
    EXPECT_THAT(kinds, ElementsAre(PLFileType::folder, PLFileType::document, PLFileType::archive, PLFileType::image,
                                   PLFileType::video, PLFileType::audio, PLFileType::other));
    EXPECT_EQ(types->items()[0]->icon(), "icon_dupflie_folder");
    EXPECT_EQ(types->items()[6]->icon(), "icon_dupfile_others");
}

TEST(PLDupFileViewModelList, KeywordMatchesTheGroupNameIgnoringCase) {
    auto model = makeModel();
    model->setOriginDupFiles(GroupList{kxptest::memoryGroup("holiday-photo.jpg", 5),
                                       kxptest::memoryGroup("notes.txt", 4), kxptest::memoryGroup("Café.txt", 3)});
    // Matching is a case-insensitive substring test on the group name: "PHOTO" is found inside
    // "holiday-photo.jpg".
    search(*model, Case::all, "PHOTO");
    EXPECT_THAT(names(model->dupFiles()), ElementsAre("holiday-photo.jpg"));
    // Case folding works beyond ASCII: "CAFÉ" finds "Café.txt".
    search(*model, Case::all, "CAFÉ");
    EXPECT_THAT(names(model->dupFiles()), ElementsAre("Café.txt"));
    // Diacritics count.
    search(*model, Case::all, "cafe");
    EXPECT_TRUE(names(model->dupFiles()).empty());
    // An empty keyword shows every group again, in the default size-descending order 5, 4, 3.
    search(*model, Case::all, "");
    EXPECT_THAT(names(model->dupFiles()), ElementsAre("holiday-photo.jpg", "notes.txt", "Café.txt"));
}

TEST(PLDupFileViewModelList, TypeCasesKeepGroupsOfTheirFileType) {
    auto model = makeModel();
    model->setOriginDupFiles(GroupList{kxptest::memoryGroup("a.txt", 9), kxptest::memoryGroup("b.mp4", 8),
                                       kxptest::memoryGroup("c.zip", 7), kxptest::memoryGroup("d.weird", 6),
                                       kxptest::memoryGroup("e.pdf", 5)});
    struct Row {
        Case type;
        std::vector<std::string> shown;
    };
    // .txt and .pdf both count as documents, an unknown extension counts as other, and with no
    // picture the list is empty.
    for (const auto& row : std::vector<Row>{{Case::doc, {"a.txt", "e.pdf"}},
                                            {Case::video, {"b.mp4"}},
                                            {Case::zip, {"c.zip"}},
                                            {Case::other, {"d.weird"}},
                                            {Case::pic, {}}}) {
        search(*model, row.type);
        EXPECT_EQ(names(model->dupFiles()), row.shown);
    }
    // Type and keyword combine: among the documents, only "e.pdf" contains "e." when case is
    // ignored.
    search(*model, Case::doc, "E.");
    EXPECT_THAT(names(model->dupFiles()), ElementsAre("e.pdf"));
}

TEST(PLDupFileViewModelList, SelectedCaseLooksAtTheGroupsSelectedList) {
    auto model = makeModel();
    auto listed = kxptest::memoryGroup("listed.txt", 3);
    auto flagged = kxptest::memoryGroup("flagged.txt", 2);
    model->setOriginDupFiles(GroupList{listed, flagged});
    // "listed" gets an entry in its selectedFiles list but no copy flag; "flagged" gets only the
    // copy flag.
    listed->setSelectedFiles({listed->items()[0]});
    flagged->items()[0]->setIsSelected(true);
    search(*model, Case::selected);
    // The selected case reads only the group's selectedFiles list, not the copies' own flags.
    EXPECT_THAT(names(model->dupFiles()), ElementsAre("listed.txt"));
    listed->setSelectedFiles({});
    search(*model, Case::selected);
    EXPECT_TRUE(names(model->dupFiles()).empty());
}

TEST(PLDupFileViewModelList, SortsBySizeNameAndDateStably) {
    auto model = makeModel();
    // The arguments after the name are size, copy count and last-used seconds; Banana and apple
    // tie on size 5.
    model->setOriginDupFiles(GroupList{kxptest::memoryGroup("Banana.txt", 5, 2, 300),
                                       kxptest::memoryGroup("apple.txt", 5, 2, 100),
                                       kxptest::memoryGroup("cherry.txt", 9, 2, 200)});
    // Size, descending, from construction; equal sizes keep their order.
    EXPECT_THAT(names(model->dupFiles()), ElementsAre("cherry.txt", "Banana.txt", "apple.txt"));
    sortBy(*model, Key::size, Order::ascend);
    // Ascending keeps the tie in scan order (Banana before apple), then the larger cherry.
    EXPECT_THAT(names(model->dupFiles()), ElementsAre("Banana.txt", "apple.txt", "cherry.txt"));
    sortBy(*model, Key::name, Order::ascend);
    // The name sort ignores case: "apple" comes before "Banana" although "B" precedes "a" in
    // ASCII.
    EXPECT_THAT(names(model->dupFiles()), ElementsAre("apple.txt", "Banana.txt", "cherry.txt"));
    sortBy(*model, Key::name, Order::descend);
    EXPECT_THAT(names(model->dupFiles()), ElementsAre("cherry.txt", "Banana.txt", "apple.txt"));
    sortBy(*model, Key::lastUsedDate, Order::ascend);
    // Ordered by the last-used seconds 100, 200, 300.
    EXPECT_THAT(names(model->dupFiles()), ElementsAre("apple.txt", "cherry.txt", "Banana.txt"));
    sortBy(*model, Key::lastUsedDate, Order::descend);
    EXPECT_THAT(names(model->dupFiles()), ElementsAre("Banana.txt", "cherry.txt", "apple.txt"));
}

TEST(PLDupFileViewModelList, NameSortTreatsCanonicallyEquivalentNamesAsEqual) {
    auto model = makeModel();
    // "é" precomposed and as "e" with a combining accent: equal, so they keep their order.
    model->setOriginDupFiles(GroupList{kxptest::memoryGroup("e\xCC\x81t\xC3\xA9.txt", 1),
                                       kxptest::memoryGroup("\xC3\xA9t\xC3\xA9.txt", 1),
                                       kxptest::memoryGroup("d.txt", 1)});
    // Neither "é" form may come before "d.txt", and the equal pair keeps its scan order.
    sortBy(*model, Key::name, Order::ascend);
    EXPECT_THAT(names(model->dupFiles()),
                ElementsAre("d.txt", "e\xCC\x81t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt"));
}

TEST(PLDupFileViewModelList, NameSortIsByCodePointsAlsoBeyondTheFirstPlane) {
    auto model = makeModel();
    // U+1F600 sorts after U+FF21 by code point (UTF-16 units would put it first).
    model->setOriginDupFiles(GroupList{kxptest::memoryGroup("\xF0\x9F\x98\x80.txt", 1),
                                       kxptest::memoryGroup("\xEF\xBC\xA1.txt", 1), kxptest::memoryGroup("z.txt", 1)});
    sortBy(*model, Key::name, Order::ascend);
    // "z.txt" still comes first, since an ASCII letter precedes both other names.
    EXPECT_THAT(names(model->dupFiles()), ElementsAre("z.txt", "\xEF\xBC\xA1.txt", "\xF0\x9F\x98\x80.txt"));
}

// Search and sort read the group's current fileName, not a value captured when the list was built.
TEST(PLDupFileViewModelList, SearchAndNameSortFollowAGroupThatTookAnotherName) {
    auto model = makeModel();
    auto renamed = kxptest::memoryGroup("alpha.txt", 1);
    model->setOriginDupFiles(GroupList{renamed, kxptest::memoryGroup("beta.txt", 1)});
    sortBy(*model, Key::name, Order::ascend);
    search(*model, Case::all, "ALPHA");
    ASSERT_THAT(names(model->dupFiles()), ElementsAre("alpha.txt"));
    // As after a removal, when the group's first copy is gone and the next one names it.
    renamed->setFileName("zulu.txt");
    search(*model, Case::all, "alpha");
    EXPECT_TRUE(names(model->dupFiles()).empty());
    search(*model, Case::all, "ZULU");
    EXPECT_THAT(names(model->dupFiles()), ElementsAre("zulu.txt"));
    search(*model, Case::all, "");
    // "beta" comes before "zulu" under the name sort set earlier, which still applies after the
    // rename.
    EXPECT_THAT(names(model->dupFiles()), ElementsAre("beta.txt", "zulu.txt"));
}

TEST(PLDupFileViewModelList, AutoSelectKeepsTheLastCopyAndCountsTheOthers) {
    auto model = makeModel();
    // One group of three copies, 10 bytes each.
    auto group = kxptest::memoryGroup("three.txt", 10, 3);
    model->setOriginDupFiles(GroupList{group});
    std::vector<std::string> heard;
    model->addObserver(Property::selectedCount, [&] { heard.push_back("count"); });
    model->addObserver(Property::selectedSize, [&] { heard.push_back("size"); });

    // In each group every copy but the last is selected: count 2, size 2 × 10 = 20.
    model->autoSelectFiles();
    EXPECT_TRUE(group->items()[0]->isSelected());
    EXPECT_TRUE(group->items()[1]->isSelected());
    EXPECT_FALSE(group->items()[2]->isSelected());
    EXPECT_THAT(group->selectedFiles(), ElementsAre(group->items()[0], group->items()[1]));
    EXPECT_EQ(model->selectedCount(), 2);
    EXPECT_EQ(model->selectedSize(), 20u);
    ASSERT_TRUE(model->selectedFiles());
    EXPECT_EQ(model->selectedFiles()->size(), 2u);
    // Totals twice: once directly, once through the check-mark refresh; count before size.
    EXPECT_THAT(heard, ElementsAre("count", "size", "count", "size"));
}

TEST(PLDupFileViewModelList, AutoSelectTouchesOnlyTheFirst500ShownGroups) {
    auto model = makeModel();
    GroupList groups;
    // Sizes fall as the index rises, so the shown order equals the scan order and positions 500
    // and 501 lie past the limit.
    for (int i = 0; i < 502; ++i) groups.push_back(kxptest::memoryGroup("g" + std::to_string(i) + ".txt", 1000 - i));
    auto lateSelected = groups[501];
    // The last group is selected by hand on its second copy, in both places, before the list is
    // set, to show that auto-select leaves it alone.
    lateSelected->items()[1]->setIsSelected(true);
    lateSelected->setSelectedFiles({lateSelected->items()[1]});
    model->setOriginDupFiles(groups);

    model->autoSelectFiles();
    const auto& shown = *model->dupFiles();
    EXPECT_EQ(shown[499]->selectedFiles().size(), 1u);
    EXPECT_TRUE(shown[500]->selectedFiles().empty());
    EXPECT_FALSE(shown[500]->items()[0]->isSelected());
    // Position 501 kept the selection it had.
    EXPECT_EQ(shown[501], lateSelected);
    EXPECT_FALSE(lateSelected->items()[0]->isSelected());
    EXPECT_TRUE(lateSelected->items()[1]->isSelected());
    // 500 auto-selected groups of two copies give one each, plus the hand-selected group: 501.
    EXPECT_EQ(model->selectedCount(), 501);
}

TEST(PLDupFileViewModelList, AutoSelectFollowsTheShownOrderNotTheScanOrder) {
    auto model = makeModel();
    GroupList groups;
    // Sizes rise with the index, so groups[0] (size 1) is the only one past the limit, while
    // groups[1] (size 2) at position 499 is selected.
    for (int i = 0; i < 501; ++i) groups.push_back(kxptest::memoryGroup("g" + std::to_string(i) + ".txt", 1 + i));
    model->setOriginDupFiles(groups);
    // Descending size: the first scan group is shown last, at position 500.
    model->autoSelectFiles();
    EXPECT_TRUE(groups[0]->selectedFiles().empty());
    EXPECT_EQ(groups[1]->selectedFiles().size(), 1u);
}

TEST(PLDupFileViewModelList, DeselectAllClearsGroupsACategoryOrASearchHides) {
    // Hides the film group once by type and once by keyword, with a fresh model each time.
    for (const bool byKeyword : {false, true}) {
        auto model = makeModel();
        auto doc = kxptest::memoryGroup("a.txt", 2);
        auto film = kxptest::memoryGroup("b.mp4", 3);
        model->setOriginDupFiles(GroupList{doc, film});
        model->autoSelectFiles();
        EXPECT_EQ(model->selectedCount(), 2);
        if (byKeyword) search(*model, Case::all, "a.txt");
        else search(*model, Case::doc);
        ASSERT_EQ(model->dupFiles()->size(), 1u);
        // Cancel clears every group in the full list, not only those shown.
        model->cancelSelectFiles();
        EXPECT_TRUE(doc->selectedFiles().empty());
        // The hidden group's copy is cleared too: nothing the user cannot see stays chosen.
        EXPECT_TRUE(film->selectedFiles().empty());
        EXPECT_FALSE(film->items()[0]->isSelected());
        EXPECT_EQ(model->selectedCount(), 0);
        EXPECT_EQ(model->selectedSize(), 0u);
        ASSERT_TRUE(model->selectedFiles());
        EXPECT_TRUE(model->selectedFiles()->empty());
        EXPECT_FALSE(model->hasSelectedFiles());
    }
}

// The check marks are read after refreshFilFilterTypeStatus, which derives them from each group's
// selectedFiles list.
TEST(PLDupFileViewModelList, TypeCheckMarksFollowTheGroupsSelectedLists) {
    auto model = makeModel();
    auto film = kxptest::memoryGroup("b.mp4", 3);
    model->setOriginDupFiles(GroupList{kxptest::memoryGroup("a.txt", 2), film});
    auto filmEntry = typeEntry(*model, "Film");
    ASSERT_TRUE(filmEntry);
    int notified = 0;
    filmEntry->addIsCheckedObserver([&notified](bool) { ++notified; });

    film->setSelectedFiles({film->items()[0]});
    model->refreshFilFilterTypeStatus();
    EXPECT_TRUE(filmEntry->isChecked());
    EXPECT_FALSE(typeEntry(*model, "Documents")->isChecked());
    film->setSelectedFiles({});
    model->refreshFilFilterTypeStatus();
    EXPECT_FALSE(filmEntry->isChecked());
    // Two notifications: one for on, one for off.
    EXPECT_EQ(notified, 2);
    // The refresh leaves the Selected entry of the first section unchecked.
    EXPECT_FALSE(model->filterDataArray()[0]->items()[1]->isChecked());
}

TEST(PLDupFileViewModelList, PerListSelectionWorksOnTheHighlightedGroupOnly) {
    auto model = makeModel();
    // Two groups, with three and two copies.
    auto first = kxptest::memoryGroup("a.txt", 5, 3);
    auto second = kxptest::memoryGroup("b.txt", 4, 2);
    model->setOriginDupFiles(GroupList{first, second});
    int totals = 0;
    model->addObserver(Property::selectedCount, [&totals] { ++totals; });

    // Nothing highlighted: auto select does nothing at all, cancel still recomputes.
    model->autoSelectPreList();
    EXPECT_EQ(totals, 0);
    model->cancelSelectPreList();
    // With nothing highlighted, cancel still fires selectedCount twice, the same
    // direct-plus-refresh pair seen in auto-select.
    EXPECT_EQ(totals, 2);

    // The group with isHlight set is the one the per-list actions work on.
    second->setIsHlight(true);
    model->autoSelectPreList();
    EXPECT_TRUE(first->selectedFiles().empty());
    // It keeps the last copy, as the whole-list auto-select does; with two copies only the first
    // is chosen.
    EXPECT_THAT(second->selectedFiles(), ElementsAre(second->items()[0]));
    EXPECT_EQ(model->selectedCount(), 1);
    model->cancelSelectPreList();
    EXPECT_TRUE(second->selectedFiles().empty());
    EXPECT_FALSE(second->items()[0]->isSelected());
    EXPECT_EQ(model->selectedCount(), 0);
}

TEST(PLDupFileViewModelList, HighlightResetsClearTheFirstLitEntryAndGroup) {
    auto model = makeModel();
    auto first = kxptest::memoryGroup("a.txt", 5);
    auto second = kxptest::memoryGroup("b.txt", 4);
    model->setOriginDupFiles(GroupList{first, second});
    first->setIsHlight(true);
    second->setIsHlight(true);
    int heard = 0;
    first->addObserver(PLDupFileModel::ObservedProperty::isHlight, [&heard] { ++heard; });
    // With both groups lit, the reset turns off only the first lit one and notifies it exactly
    // once.
    model->resetDupFilesHlight();
    EXPECT_FALSE(first->isHlight());
    EXPECT_TRUE(second->isHlight());
    EXPECT_EQ(heard, 1);

    typeEntry(*model, "Audio")->setIsHlight(true);
    // This clears both All Files, lit from construction, and the Audio entry lit above.
    model->resetDupFilesFilterHlight();
    EXPECT_FALSE(model->filterDataArray()[0]->items()[0]->isHlight());
    EXPECT_FALSE(typeEntry(*model, "Audio")->isHlight());
}

TEST(PLDupFileViewModelList, RefreshTotalInfoMovesTheHighlightBackToAllFiles) {
    auto model = makeModel();
    // Start with nothing lit, then light Selected.
    model->resetDupFilesFilterHlight();
    model->filterDataArray()[0]->items()[1]->setIsHlight(true);
    // refreshTotalInfo must move the highlight to All Files and clear Selected.
    model->refreshTotalInfo();
    EXPECT_TRUE(model->filterDataArray()[0]->items()[0]->isHlight());
    EXPECT_FALSE(model->filterDataArray()[0]->items()[1]->isHlight());
}
