/*
 * Exercises the big-file view model, which pulls entries from a provider callback on initData or
 * reloadData and groups them into four sections of buckets: totals, type, size and visit date. The
 * tests pin the class boundaries, the order of buckets, the sort byte and its stable sort, the
 * choice of a current bucket and how it survives a refresh, search folding, and the selected and
 * failed lists. Checked and failed flags are set on the shared entries directly, and the model
 * sees them on its next reload or refreshSelectedData.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BigFileFixtures.h"
#include "KXPelorin/CoreServices/BigFile/PLBigFileFilterModel.h"
#include "KXPelorin/CoreServices/BigFile/PLBigFileViewModel.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "support/FakeClock.h"

using bigfiletest::entry;
using bigfiletest::namesOf;
using testing::ElementsAre;
using ViewModel = PLBigFileViewModel;
using SortType = ViewModel::SortType;
using Kind = SortType::Kind;
using Order = SortType::SortOrder;

namespace {

// A model over a list the test owns.
struct Scan {
    ViewModel::EntryList entries;
    // The provider lambda captures this and returns the list as it stands at each call, so a test
    // may fill entries after construction and before initData; a Scan must stay where it was built
    // for the capture to hold.
    ViewModel model{[this] { return entries; }};
};

std::vector<std::string> titlesOf(const ViewModel::BucketList& buckets) {
    std::vector<std::string> titles;
    for (const auto& b : buckets) titles.push_back(b->title());
    return titles;
}

// Searches every section in order and returns the first bucket with that title, or nullptr when
// none has it; a refresh builds new bucket objects, so a pointer taken before is not the one found
// after.
ViewModel::Bucket bucketTitled(const ViewModel& model, const std::string& title) {
    for (const auto& section : model.filterDataArray())
        for (const auto& bucket : section->buckets())
            if (bucket->title() == title) return bucket;
    return nullptr;
}

}  // namespace

TEST(PLBigFileViewModel, StartsWithItsDefaults) {
    Scan scan;
    const auto& model = scan.model;
    EXPECT_EQ(model.scanPath(), "/");
    EXPECT_EQ(model.searchKey(), "");
    // A raw value of 1 is size in descending order, the order later tests see as largest first.
    EXPECT_EQ(model.sortType().rawValue, 1);
    EXPECT_TRUE(model.dataArray().empty());
    EXPECT_TRUE(model.filterDataArray().empty());
    EXPECT_EQ(model.curFilter(), nullptr);
    EXPECT_EQ(model.filterSectionCount(), 0);
    EXPECT_EQ(model.typeSection()->title(), "By Type");
    EXPECT_EQ(model.sizeSection()->title(), "By Size");
    EXPECT_EQ(model.timeSection()->title(), "By Visit Date");
    EXPECT_EQ(model.totalFilter()->icon(), "icon_bigfile_filter_total");
    EXPECT_EQ(model.selectedFilter()->icon(), "icon_bigfile_filter_selected");
}

TEST(PLBigFileViewModel, SizeClassesAtTheirBoundaries) {
    struct Case {
        std::uint64_t size;
        const char* bucket;
    };
    // Each limit is pinned by its last value below and its first value at it: 209,715,200 bytes is
    // 200 MiB and 1,073,741,824 is 1 GiB, and a size equal to a limit belongs to the larger class.
    const std::vector<Case> cases = {
        {50'000'000, "Small Files"},     {209'715'199, "Small Files"}, {209'715'200, "Medium Files"},
        {1'073'741'823, "Medium Files"}, {1'073'741'824, "Large Files"},
    };
    for (const auto& c : cases) {
        Scan scan;
        scan.entries = {entry("f", c.size)};
        scan.model.initData();
        ASSERT_EQ(scan.model.sizeSection()->buckets().size(), 1u) << c.size;
        EXPECT_EQ(scan.model.sizeSection()->buckets()[0]->title(), c.bucket) << c.size;
    }
}

TEST(PLBigFileViewModel, VisitDateClassesAtTheirBoundaries) {
    kxptest::FakeClock clock;
    const double now = clock.secondsSince1970();
    struct Case {
        std::optional<double> offset;  // seconds from now
        const char* bucket;
    };
    // The limits are seven, thirty and 365 days before now, inclusive on the newer side, so an
    // offset of exactly -604,800 is still Recently and one second more is A Week Ago; a date in
    // the future counts as Recently and an entry with no date as A Year Ago.
    const std::vector<Case> cases = {
        {0, "Recently"},
        {86'400, "Recently"},  // in the future
        {-604'800, "Recently"},
        {-604'801, "A Week Ago"},
        {-2'592'000, "A Week Ago"},
        {-2'592'001, "A Month Ago"},
        {-31'536'000, "A Month Ago"},
        {-31'536'001, "A Year Ago"},
        {std::nullopt, "A Year Ago"},
    };
    for (const auto& c : cases) {
        Scan scan;
        // The entry carries only an access date, set relative to the fake clock's now.
        scan.entries = {entry("f", 60'000'000, 0, c.offset ? std::optional<double>(now + *c.offset) : std::nullopt)};
        scan.model.initData();
        ASSERT_EQ(scan.model.timeSection()->buckets().size(), 1u);
        EXPECT_EQ(scan.model.timeSection()->buckets()[0]->title(), c.bucket) << (c.offset ? *c.offset : -1);
    }

    // The sections list the non-empty classes, oldest first.
    Scan all;
    // old has no date and month sits about 2,600,000 seconds back, just past the thirty-day limit,
    // so the three land in three different classes.
    all.entries = {entry("new", 1, 0, now), entry("old", 1), entry("month", 1, 0, now - 2'600'000)};
    all.model.initData();
    EXPECT_THAT(titlesOf(all.model.timeSection()->buckets()), ElementsAre("A Year Ago", "A Month Ago", "Recently"));
}

TEST(PLBigFileViewModel, TypeBucketsBySizeThenTitleWithOtherLast) {
    Scan scan;
    // The type values 1, 2, 4, 8, 16 and 32 each name one type, while 0 and any mix of bits fall
    // to Other.
    scan.entries = {
        entry("a.mkv", 100, 8),   entry("b.mp3", 100, 4),   entry("c.pdf", 300, 1),   entry("d", 900, 0),
        entry("e.weird", 50, 3),  // several bits: Other
        entry("f.png", 10, 2),    entry("g.zip", 10, 16),   entry("h.deb", 5, 32),
    };
    scan.model.initData();
    // Buckets go largest total first with ties broken by title (Audio and Video at 100, Archive
    // and Picture at 10), and Other comes last although its 950 bytes are the most.
    EXPECT_THAT(titlesOf(scan.model.typeSection()->buckets()),
                ElementsAre("Documents", "Audio", "Video", "Archive", "Picture", "Installation Package", "Other"));
    const auto other = bucketTitled(scan.model, "Other");
    ASSERT_NE(other, nullptr);
    EXPECT_THAT(namesOf(other->items()), ElementsAre("d", "e.weird"));
    EXPECT_EQ(other->size(), 950u);
    EXPECT_EQ(other->icon(), "icon_bigfile_filter_other");
    EXPECT_EQ(bucketTitled(scan.model, "Installation Package")->icon(), "icon_bigfile_filter_installer");
    // All four sections hold buckets here, so the count of shown sections is 4.
    EXPECT_EQ(scan.model.filterSectionCount(), 4);
}

TEST(PLBigFileViewModel, TypeNamesAndIcons) {
    struct Case {
        std::uint64_t type;
        const char* title;
        const char* icon;
    };
    // 40 is 32 plus 8 and 64 is a bit with no type, so both read as Other, like 3.
    const std::vector<Case> cases = {
        {0, "Other", "icon_bigfile_filter_other"},          {1, "Documents", "icon_bigfile_filter_doc"},
        {2, "Picture", "icon_bigfile_filter_picture"},      {3, "Other", "icon_bigfile_filter_other"},
        {4, "Audio", "icon_bigfile_filter_music"},          {8, "Video", "icon_bigfile_filter_video"},
        {16, "Archive", "icon_bigfile_filter_archive"},     {32, "Installation Package", "icon_bigfile_filter_installer"},
        {40, "Other", "icon_bigfile_filter_other"},         {64, "Other", "icon_bigfile_filter_other"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ViewModel::getFileTypeName(c.type), c.title) << c.type;
        EXPECT_EQ(ViewModel::getFileTypeIcon(c.type), c.icon) << c.type;
    }
}

TEST(PLBigFileViewModel, SortTypeByte) {
    struct Case {
        std::uint8_t before;
        Order order;
        std::uint8_t after;
    };
    // The low bit is the order, 1 for descending, and bits 6 and 7 the kind: 0 is size, 64 name
    // and 128 the last-used date. setOrder changes only the low bit, except that a raw 192 or 193
    // comes out as 128 or 129.
    const std::vector<Case> cases = {
        {1, Order::ascend, 0},    {0, Order::descend, 1},    {64, Order::descend, 65}, {65, Order::ascend, 64},
        {128, Order::descend, 129}, {129, Order::ascend, 128}, {192, Order::ascend, 128}, {193, Order::descend, 129},
    };
    for (const auto& c : cases) {
        SortType sort{c.before};
        sort.setOrder(c.order);
        EXPECT_EQ(sort.rawValue, c.after) << int(c.before);
        EXPECT_EQ(sort.order(), c.order);
    }
    EXPECT_EQ(SortType::make(Kind::name, Order::descend).rawValue, 65);
    EXPECT_EQ(SortType::make(Kind::lastUsedDate, Order::ascend).rawValue, 128);
    SortType sort;
    // changeSelf takes over the other value's raw byte whole.
    sort.changeSelf(SortType{130});
    EXPECT_EQ(sort.rawValue, 130);
}

TEST(PLBigFileViewModel, SortsByEachKindStably) {
    // Names, sizes and access dates are chosen so each kind gives a different order, with alpha
    // and beta tied at 200 bytes to show stability.
    auto a = entry("alpha", 200, 0, 1000);
    auto z = entry("Zeta", 100, 0, 3000);
    auto b = entry("beta", 200, 0, 2000);
    auto none = entry("none", 50);
    auto accent = entry("\xc3\xa9t\xc3\xa9", 10, 0, 500);  // "été", precomposed
    Scan scan;
    scan.entries = {a, z, b, none, accent};
    scan.model.initData();
    auto& model = scan.model;

    model.setSortType(SortType::make(Kind::size, Order::descend));
    // alpha and beta keep their scan order in both directions, so descending is not the ascending
    // order reversed.
    EXPECT_THAT(namesOf(model.dataArray()), ElementsAre("alpha", "beta", "Zeta", "none", "\xc3\xa9t\xc3\xa9"));
    model.setSortType(SortType::make(Kind::size, Order::ascend));
    EXPECT_THAT(namesOf(model.dataArray()), ElementsAre("\xc3\xa9t\xc3\xa9", "none", "Zeta", "alpha", "beta"));
    // Code points: a capital Z before a small a.
    model.setSortType(SortType::make(Kind::name, Order::ascend));
    EXPECT_THAT(namesOf(model.dataArray()), ElementsAre("Zeta", "alpha", "beta", "none", "\xc3\xa9t\xc3\xa9"));
    model.setSortType(SortType::make(Kind::name, Order::descend));
    EXPECT_THAT(namesOf(model.dataArray()), ElementsAre("\xc3\xa9t\xc3\xa9", "none", "beta", "alpha", "Zeta"));
    // No date at all counts as the oldest.
    model.setSortType(SortType::make(Kind::lastUsedDate, Order::ascend));
    EXPECT_THAT(namesOf(model.dataArray()), ElementsAre("none", "\xc3\xa9t\xc3\xa9", "alpha", "beta", "Zeta"));
    // 193 reads as the last-used date descending: newest first and the entry with no date last.
    model.setSortType(SortType{193});
    EXPECT_THAT(namesOf(model.dataArray()), ElementsAre("Zeta", "beta", "alpha", "\xc3\xa9t\xc3\xa9", "none"));

    // A decomposed name sorts as its canonical form.
    EXPECT_FALSE(ViewModel::sortsBefore(*entry("e\xcc\x81t\xc3\xa9"), *accent, SortType::make(Kind::name, Order::ascend)));
    EXPECT_FALSE(ViewModel::sortsBefore(*accent, *entry("e\xcc\x81t\xc3\xa9"), SortType::make(Kind::name, Order::ascend)));
}

TEST(PLBigFileViewModel, ChoosingABucketSortsItAndShowsIt) {
    Scan scan;
    scan.entries = {entry("v1.mkv", 100, 8), entry("d.pdf", 500, 1), entry("v2.mkv", 300, 8), entry("v3.mkv", 200, 8)};
    scan.model.initData();
    auto& model = scan.model;
    const auto documents = bucketTitled(model, "Documents");
    // A copy of the Documents items, to show later that sorting the chosen bucket leaves the other
    // buckets' order alone.
    const auto documentsItems = documents->items();

    // Choosing a bucket shows its items in the current sort, size descending by default.
    model.setCurFilter(bucketTitled(model, "Video"));
    EXPECT_THAT(namesOf(model.dataArray()), ElementsAre("v2.mkv", "v3.mkv", "v1.mkv"));
    auto sort = model.sortType();
    sort.setOrder(Order::ascend);
    model.setSortType(sort);
    EXPECT_THAT(namesOf(model.dataArray()), ElementsAre("v1.mkv", "v3.mkv", "v2.mkv"));
    // The sort is applied to the chosen bucket's own list, not only to the shown array.
    EXPECT_THAT(namesOf(model.curFilter()->items()), ElementsAre("v1.mkv", "v3.mkv", "v2.mkv"));
    EXPECT_EQ(documents->items(), documentsItems);
    // The index path holds the bucket's position first and its section second: Video with 600
    // bytes comes before Documents with 500 in the type section, which is section 1.
    EXPECT_EQ(model.getSelectedFilterIndexPath(), (ViewModel::IndexPath{0, 1}));  // 600 bytes of video first

    // reset clears the choice, the search and the sort, but leaves the shown items in place in the
    // default order; the index path falls back to the first bucket of the first section.
    model.reset();
    EXPECT_EQ(model.curFilter(), nullptr);
    EXPECT_EQ(model.searchKey(), "");
    EXPECT_EQ(model.sortType().rawValue, 1);
    EXPECT_THAT(namesOf(model.dataArray()), ElementsAre("v2.mkv", "v3.mkv", "v1.mkv"));  // still the videos
    EXPECT_EQ(model.getSelectedFilterIndexPath(), (ViewModel::IndexPath{0, 0}));
}

TEST(PLBigFileViewModel, ChosenBucketIsFoundAgainByTitle) {
    Scan scan;
    scan.entries = {entry("film.mkv", 100, 8), entry("notes.pdf", 500, 1)};
    scan.model.initData();
    auto& model = scan.model;
    model.setCurFilter(bucketTitled(model, "Video"));
    const auto chosen = model.curFilter();

    // reloadData rebuilds the buckets, so the old pointer no longer matches; the choice is found
    // again by title, now at position 1 behind Documents with its 500 bytes.
    model.reloadData();
    EXPECT_NE(bucketTitled(model, "Video"), chosen);  // a new object after the refresh
    EXPECT_EQ(model.getSelectedFilterIndexPath(), (ViewModel::IndexPath{1, 1}));

    // Once the search leaves no video, no bucket has the chosen title and the index path falls
    // back to the same {0, 0} as with no choice.
    model.setSearchKey("notes");
    model.reloadData();
    EXPECT_EQ(model.getSelectedFilterIndexPath(), (ViewModel::IndexPath{0, 0}));
}

TEST(PLBigFileViewModel, EmptyScanHasOnlyTheFirstSection) {
    Scan scan;
    scan.model.initData();
    const auto& model = scan.model;
    // The four sections are always built, and the total section keeps All Files and Selected even
    // at zero size; filterSectionCount counts only the sections that have buckets to show.
    ASSERT_EQ(model.filterDataArray().size(), 4u);
    EXPECT_THAT(titlesOf(model.totalSection()->buckets()), ElementsAre("All Files", "Selected"));
    EXPECT_EQ(model.totalFilter()->size(), 0u);
    EXPECT_EQ(model.selectedFilter()->size(), 0u);
    EXPECT_TRUE(model.typeSection()->buckets().empty());
    EXPECT_TRUE(model.sizeSection()->buckets().empty());
    EXPECT_TRUE(model.timeSection()->buckets().empty());
    EXPECT_EQ(model.filterSectionCount(), 1);

    // A null provider behaves as an empty scan, giving empty lists and zero totals.
    ViewModel withoutManager(nullptr);
    withoutManager.initData();
    withoutManager.refreshSelectedData();
    EXPECT_TRUE(withoutManager.dataArray().empty());
    EXPECT_EQ(withoutManager.totalSelectedCount(), 0u);
}

TEST(PLBigFileViewModel, SearchAndTheSelectedBucket) {
    auto film = entry("my film.mkv", 100, 8);
    auto other = entry("holiday.mp4", 300, 8);
    auto doc = entry("Film notes.pdf", 200, 1);
    Scan scan;
    scan.entries = {film, other, doc};
    scan.model.initData();
    auto& model = scan.model;

    // While nothing matching is checked, a search shows "All Files" alone.
    model.setSearchKey("FILM");
    // The search ignores case here, so FILM finds both names, and the list keeps the
    // size-descending default.
    model.reloadData();
    EXPECT_THAT(namesOf(model.dataArray()), ElementsAre("Film notes.pdf", "my film.mkv"));  // largest first
    EXPECT_THAT(titlesOf(model.totalSection()->buckets()), ElementsAre("All Files"));

    film->setIsChecked(true);
    other->setIsChecked(true);
    // reloadData rebuilds Selected from the checked entries that match the search, so holiday.mp4,
    // checked but not matching, stays out.
    model.reloadData();
    EXPECT_THAT(titlesOf(model.totalSection()->buckets()), ElementsAre("All Files", "Selected"));
    EXPECT_THAT(namesOf(model.selectedFilter()->items()), ElementsAre("my film.mkv"));

    // After a check box changes, the selected bucket keeps only names holding the text as typed…
    model.refreshSelectedData();
    EXPECT_TRUE(model.selectedFilter()->items().empty());
    EXPECT_THAT(titlesOf(model.totalSection()->buckets()), ElementsAre("All Files"));
    // …while the totals count every checked file of the scan.
    EXPECT_EQ(model.totalSelectedCount(), 2u);
    // 400 is 100 from my film.mkv plus 300 from holiday.mp4.
    EXPECT_EQ(model.totalSelected(), 400u);

    model.setSearchKey("film");
    model.refreshSelectedData();
    EXPECT_THAT(namesOf(model.selectedFilter()->items()), ElementsAre("my film.mkv"));

    doc->setIsChecked(true);
    doc->setIsFailed(true);
    // selectedDataArray ignores the search and lists every checked entry in scan order;
    // failedDataArray lists the one flagged as failed.
    EXPECT_THAT(namesOf(model.selectedDataArray()), ElementsAre("my film.mkv", "holiday.mp4", "Film notes.pdf"));
    EXPECT_THAT(namesOf(model.failedDataArray()), ElementsAre("Film notes.pdf"));

    // forceSelectedFilter makes Selected the current bucket; resetSearchKey then clears both the
    // key and the choice.
    model.forceSelectedFilter();
    EXPECT_EQ(model.curFilter(), model.selectedFilter());
    model.resetSearchKey();
    EXPECT_EQ(model.curFilter(), nullptr);
    EXPECT_EQ(model.searchKey(), "");
}

TEST(PLBigFileViewModel, InitDataKeepsTheChoiceAndClearsTheTotals) {
    Scan scan;
    scan.entries = {entry("b", 2), entry("a", 1)};
    auto& model = scan.model;
    // Sort and search are set before any initData, and initData must keep both while zeroing the
    // totals computed from the checked b.
    model.setSortType(SortType::make(Kind::name, Order::ascend));
    model.setSearchKey("x");
    scan.entries[0]->setIsChecked(true);
    model.refreshSelectedData();
    EXPECT_EQ(model.totalSelectedCount(), 1u);
    model.initData();
    EXPECT_EQ(model.totalSelectedCount(), 0u);
    EXPECT_EQ(model.totalSelected(), 0u);
    EXPECT_EQ(model.searchKey(), "x");
    // 64 is the name kind with the descending bit clear.
    EXPECT_EQ(model.sortType().rawValue, 64);
    EXPECT_THAT(namesOf(model.dataArray()), ElementsAre("b", "a"));  // the scan's order, not sorted here
}

TEST(PLBigFileViewModel, SearchFoldsPlainAndAccentedNamesAlikeAndKeepsPunctuation) {
    Scan scan;
    scan.entries = {entry("Report@[2024]~.PDF", 300, 1), entry("ÉTÉ Straße.mov", 200, 8), entry("plain.txt", 100, 1)};
    scan.model.initData();
    auto& model = scan.model;
    struct Case {
        const char* key;
        std::vector<std::string> found;
    };
    // Matching folds case and accents, so été finds ÉTÉ, and ß compares equal to ss; punctuation
    // such as @, [ and ~ is matched literally, and T finds all three names.
    for (const Case& c : {Case{"report@[2024]~.pdf", {"Report@[2024]~.PDF"}}, Case{"été", {"ÉTÉ Straße.mov"}},
                          Case{"STRASSE", {"ÉTÉ Straße.mov"}}, Case{"T", {"Report@[2024]~.PDF", "ÉTÉ Straße.mov", "plain.txt"}},
                          Case{"[", {"Report@[2024]~.PDF"}}}) {
        SCOPED_TRACE(c.key);
        model.setSearchKey(c.key);
        model.reloadData();
        EXPECT_EQ(namesOf(model.dataArray()), c.found);
    }
    model.setSearchKey("");
    model.reloadData();
    model.setSortType(PLBigFileViewModel::SortType::make(PLBigFileViewModel::SortType::Kind::name,
                                                         PLBigFileViewModel::SortType::SortOrder::ascend));
    // Name order compares code points, so the capital R sorts before the small p and the name
    // starting with an accented capital comes last.
    EXPECT_EQ(namesOf(model.dataArray()), (std::vector<std::string>{"Report@[2024]~.PDF", "plain.txt", "ÉTÉ Straße.mov"}));
}
