/*
 * Drives the whole large-file split view over four scanned files and the shared view model. It
 * checks the filter column's sections and bucket sizes, how a bucket, search text, sort menu or
 * tick reaches the file list and its title, and the empty tip. It also checks row geometry, bucket
 * icons, the row context menu's language, and that rows stay inside their lists once a scroll bar
 * appears. Each test starts from `SetUp`, which scans the files into the singleton view model
 * before binding it to a freshly shown 1000 by 600 split view.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileSplitView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "KXPelorin/CoreServices/BigFile/PLBigFileFilterModel.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailCollectionViewItem.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileFilterCollectionViewItem.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileFilterView.h"
#include "KXPelorin/Main/BigFile/View/PLBigTipView.h"
#include "KXPelorin/Main/Common/View/PLSearchBar.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Extension/StringExtension.h"
#include "tests/KXPelorin/Main/BigFile/BigFilePageFixture.h"
#include "tests/KXPelorin/Main/BigFile/View/DrawnRows.h"

namespace {

using namespace bigpagetest;
using Path = PLBigFileViewModel::IndexPath;

// Looks up `key` in the large-file string table, so expectations match whatever translation the
// running language gives.
std::string largeFiles(const std::string& key) { return StringExtension::localized(key, StringExtension::largeFiles()); }

// Reads names in the order the detail list's model holds them, which is the order the list shows
// them.
std::vector<std::string> shownNames(const PLBigFileDetailView& list) {
    std::vector<std::string> names;
    for (const auto& e : list.model()->entries()) names.push_back(e->fileName());
    return names;
}

// What the column shows: a header as "# title", a bucket as "title size".
std::vector<std::string> column(const PLBigFileFilterView& filter) {
    std::vector<std::string> out;
    for (const auto& row : filter.rows()->rows()) {
        // A negative item index marks a section header, not a bucket.
        if (row.item < 0) out.push_back("# " + row.model->title());
        else out.push_back(row.model->title() + " " + PLBigFileFilterCollectionViewItem::sizeText(row.model->size()).toStdString());
    }
    return out;
}

// Formats through the same disk-size formatter the column uses, so the expected text carries the
// same units and rounding.
std::string size(std::uint64_t bytes) { return NSStringExtension::pl_stringFromDiskSize(static_cast<double>(bytes)); }

// The view model is a process-wide singleton, so its state outlives each test. `SetUp` rescans
// before each test, and `setViewModel` comes last so the split view reads an already filled model.
class PLBigFileSplitViewTest : public testing::Test {
protected:
    void SetUp() override {
        makeFiles(scanFolder(), fourFiles());
        scanIntoViewModel(clock, scanFolder());
        split.resize(1000, 600);
        split.show();
        split.setViewModel(&model());
    }
    static PLBigFileViewModel& model() { return PLBigFileViewModel::sharedInstance(); }
    PLBigFileFilterView& filter() { return *split.filterView(); }
    PLBigFileDetailView& list() { return *split.detailView(); }

    DrivingClock clock;
    PLBigFileSplitView split;
};

}  // namespace

// The four files total 1.63e9 bytes: 1.2e9 + 3e8 + 7e7 + 6e7. Each section's buckets add up to
// that total; for example, Small Files is 7e7 + 6e7 = 1.3e8. Selected shows no size because
// nothing is ticked. The list starts sorted by size, largest first.
TEST_F(PLBigFileSplitViewTest, TheColumnShowsItsSectionsWithTheirBucketSizesAndTheListAllFilesBySize) {
    EXPECT_EQ(column(filter()),
              (std::vector<std::string>{"All Files " + size(1'630'000'000), "Selected ",
                                        "# By Type", "Documents " + size(1'200'000'000), "Archive " + size(300'000'000),
                                        "Audio " + size(70'000'000), "Video " + size(60'000'000),
                                        "# By Size", "Large Files " + size(1'200'000'000),
                                        "Medium Files " + size(300'000'000), "Small Files " + size(130'000'000),
                                        "# By Visit Date", "A Year Ago " + size(1'200'000'000),
                                        "A Month Ago " + size(300'000'000), "A Week Ago " + size(70'000'000),
                                        "Recently " + size(60'000'000)}));
    EXPECT_EQ(shownNames(list()), (std::vector<std::string>{"manual.pdf", "backup.zip", "song.mp3", "movie.mp4"}));
    EXPECT_EQ(list().titleLabel()->text().toStdString(), largeFiles("All Files"));
    // The filter pane gets 0.68 parts to the list's 1 part of the width left after the handle.
    // With a 1-point handle, that is 999 × 0.68 / 1.68, truncated to 404.
    EXPECT_EQ(split.sizes().at(0), static_cast<int>((1000 - split.handleWidth()) * 0.68 / 1.68));
}

TEST_F(PLBigFileSplitViewTest, AChoosingABucketFillsTheListWithItsFilesAndTitle) {
    filter().clickBucket(Path{3, 1});  // Video
    EXPECT_EQ(model().curFilter()->title(), "Video");
    EXPECT_EQ(shownNames(list()), (std::vector<std::string>{"movie.mp4"}));
    EXPECT_EQ(list().titleLabel()->text().toStdString(), largeFiles("Video"));
    EXPECT_EQ(filter().curFilterIndexPath(), (Path{3, 1}));
    // `fillFor` with only its first flag set gives the chosen bucket's green at 15 % alpha. With
    // only its second flag set, it gives white at 5 % alpha.
    EXPECT_EQ(PLBigFileFilterCollectionViewItem::fillFor(true, false), PLColor::pl_color(0x00DA4A, 0.15));
    EXPECT_EQ(PLBigFileFilterCollectionViewItem::fillFor(false, true), PLColor::pl_color(0xFFFFFF, 0.05));
}

// "MOV" still matches movie.mp4, so the Video bucket stays chosen. "song" leaves Video empty, so
// the view model falls back to All Files and lists only song.mp3.
TEST_F(PLBigFileSplitViewTest, BTypingKeepsTheBucketWhileItMatchesElseFallsBackToAllFiles) {
    filter().clickBucket(Path{3, 1});  // Video
    filter().searchBar()->setValue("MOV");
    filter().searchBar()->textDidChange("MOV");
    EXPECT_EQ(model().curFilter()->title(), "Video");
    EXPECT_EQ(shownNames(list()), (std::vector<std::string>{"movie.mp4"}));
    filter().searchBar()->textDidChange("song");
    EXPECT_EQ(model().curFilter()->title(), "All Files");
    EXPECT_EQ(shownNames(list()), (std::vector<std::string>{"song.mp3"}));
}

// The sort button names only the kind, so picking a kind changes its text but picking an order
// leaves it as it was. Name with descending order lists the files in reverse alphabetical order.
// The Size and Name items, and the Ascending and Descending items, act as exclusive pairs in the
// menu.
TEST_F(PLBigFileSplitViewTest, CAndDSortKindReloadsTheColumnOrderOnlyResortsTheList) {
    QMenu* menu = list().sortMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(list().sortButton()->text().toStdString(),
              StringExtension::localizedFormat("Sort：%@", {largeFiles("Size")}, StringExtension::largeFiles()));
    EXPECT_TRUE(list().menuItem("Size")->isChecked());
    EXPECT_TRUE(list().menuItem("Descending")->isChecked());

    list().menuItem("Name")->trigger();
    EXPECT_TRUE(list().menuItem("Name")->isChecked());
    EXPECT_FALSE(list().menuItem("Size")->isChecked());
    EXPECT_EQ(list().sortButton()->text().toStdString(),
              StringExtension::localizedFormat("Sort：%@", {largeFiles("Name")}, StringExtension::largeFiles()));
    EXPECT_EQ(model().sortType(), PLBigFileViewModel::SortType::make(PLBigFileViewModel::SortType::Kind::name,
                                                                     PLBigFileViewModel::SortType::SortOrder::descend));
    EXPECT_EQ(shownNames(list()), (std::vector<std::string>{"song.mp3", "movie.mp4", "manual.pdf", "backup.zip"}));

    const QString title = list().sortButton()->text();
    list().menuItem("Ascending")->trigger();
    EXPECT_EQ(list().sortButton()->text(), title);
    EXPECT_TRUE(list().menuItem("Ascending")->isChecked());
    EXPECT_FALSE(list().menuItem("Descending")->isChecked());
    EXPECT_EQ(shownNames(list()), (std::vector<std::string>{"backup.zip", "manual.pdf", "movie.mp4", "song.mp3"}));
}

// The search text contains format placeholders. The expected title replaces the template's `%@`
// once with that text, so the text must appear literally and not be substituted again. With no
// match, only the search field remains in the column.
TEST_F(PLBigFileSplitViewTest, ETheEmptyTipShowsTheSearchTextLiterallyAndItsButtonClearsTheSearch) {
    filter().searchBar()->setValue("%1 %@");
    filter().searchBar()->textDidChange("%1 %@");
    ASSERT_TRUE(list().emptyView()->isVisible());
    EXPECT_TRUE(list().listView()->isHidden());
    EXPECT_TRUE(filter().filterListView()->isHidden()) << "one section left: only the search field shows";
    std::string expected = largeFiles("%@ file not found");
    expected.replace(expected.find("%@"), 2, "%1 %@");
    EXPECT_EQ(list().emptyView()->title()->text().toStdString(), expected);
    EXPECT_EQ(list().emptyView()->tipType(), PLBigTipView::TipViewType::iconTitleWithButton);

    // The tip's button clears both the view model's search key and the search bar, which brings
    // all four files back and hides the tip.
    list().emptyView()->button()->click();
    EXPECT_EQ(model().searchKey(), "");
    EXPECT_EQ(filter().searchBar()->value(), "");
    EXPECT_EQ(shownNames(list()).size(), 4u);
    EXPECT_FALSE(list().emptyView()->isVisible());
}

// One tick posts `kSelectedStatusChanged` once, with the entry as its object. It also fires the
// split view's callback once and makes the Selected bucket show 6e7 bytes. Inside the Selected
// bucket, unticking keeps the filter on Selected and shows the empty tip; it does not fall back to
// All Files the way a failed search does.
TEST_F(PLBigFileSplitViewTest, TickingAFileUpdatesSelectedAndUntickingItLeavesTheSelectedList) {
    int changes = 0;
    split.didCellSelectedStateChanged = [&] { ++changes; };
    const auto movie = list().model()->entries().back();
    ASSERT_EQ(movie->fileName(), "movie.mp4");
    int posted = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ObserverToken token(center, center.addObserver(PLBigFileDetailCollectionViewItem::kSelectedStatusChanged,
                                                             [&](const platform::Notification& n) {
                                                                 EXPECT_EQ(n.object, movie.get());
                                                                 ++posted;
                                                             }));
    PLBigFileDetailCollectionViewItem::setChecked(movie, true);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model().totalSelectedCount(), 1u);
    EXPECT_EQ(column(filter()).at(1), "Selected " + size(60'000'000));

    filter().clickBucket(Path{1, 0});
    EXPECT_EQ(shownNames(list()), (std::vector<std::string>{"movie.mp4"}));
    PLBigFileDetailCollectionViewItem::setChecked(movie, false);
    EXPECT_EQ(model().curFilter()->title(), "Selected");
    EXPECT_TRUE(shownNames(list()).empty());
    EXPECT_EQ(list().emptyView()->title()->text().toStdString(), largeFiles("There seems to be nothing"));
}

// A separate 1000 by 400 detail pane is used, so the rows are measured apart from the split view's
// column width.
TEST_F(PLBigFileSplitViewTest, RowsAreTheListWidthLess32By52AndEightApart) {
    PLBigFileDetailView pane;
    pane.resize(1000, 400);
    pane.show();
    pane.setDataArray(model().dataArray());
    const QRect first = pane.listView()->visualRect(pane.model()->index(0));
    const QRect second = pane.listView()->visualRect(pane.model()->index(1));
    // `backRect` insets the cell rect to a 52-high background 32 narrower than the viewport. The
    // `-1` is there because `QRect::bottom` is inclusive, so the gap between rows is a true 8
    // points.
    const QRect back = PLBigFileDetailCollectionViewItem::backRect(first);
    EXPECT_EQ(back.width(), pane.listView()->viewport()->width() - 32);
    EXPECT_EQ(back.height(), 52);
    EXPECT_EQ(PLBigFileDetailCollectionViewItem::backRect(second).top() - back.bottom() - 1, 8);
}

// The column has 13 buckets: All Files, Selected, four types, three sizes and four visit dates.
// Three type icons the scan never produced are added, for 16 in all. Each icon must load, and at
// 18 by 18 points.
TEST_F(PLBigFileSplitViewTest, EveryBucketOfTheColumnHasItsPicture) {
    std::vector<std::string> icons;
    for (const auto& row : filter().rows()->rows())
        if (row.item >= 0) icons.push_back(row.model->icon());
    // The kinds the scan did not meet.
    for (std::uint64_t type : {2u, 32u, 0u}) icons.push_back(PLBigFileViewModel::getFileTypeIcon(type));
    EXPECT_EQ(icons.size(), 16u);
    for (const auto& icon : icons) {
        const QImage image = PLImage::named(QString::fromStdString(icon));
        ASSERT_FALSE(image.isNull()) << icon;
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(18, 18)) << icon;
    }
}

TEST_F(PLBigFileSplitViewTest, TheRowMenuOffersGoToFileInTheUsersLanguage) {
    struct Case {
        const char* language;
        QString text;
    };
    // LANGUAGE is changed before each request, and the menu's text follows it, so the menu is
    // built in the current language each time it opens.
    for (const auto& c : {Case{"en", QStringLiteral("Go to File")}, Case{"zh-Hans", QStringLiteral("前往文件")}}) {
        setenv("LANGUAGE", c.language, 1);
        const QRect row = list().listView()->visualRect(list().model()->index(0));
        emit list().listView()->customContextMenuRequested(row.center());
        QMenu* menu = nullptr;
        // Any child menu other than the sort menu is the row menu. Deleting it at the end of the
        // loop means the next pass finds only the newly built one.
        for (QMenu* m : list().findChildren<QMenu*>())
            if (m != list().sortMenu()) menu = m;
        ASSERT_NE(menu, nullptr) << c.language;
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().front()->text(), c.text) << c.language;
        delete menu;
    }
    // Resets to English so later tests that read strings see the English ones.
    setenv("LANGUAGE", "en", 1);
}

// Eight clips more than the usual four: the list of all files scrolls, the Documents bucket holds
// one file. The user picks Documents, then All Files: the list lays its twelve rows out while its
// scroll bar is hidden, then shows it. Each row, and what it draws, stays inside the list: the
// pointed-at file's light and the chosen bucket's green end 16 points short of the right edge, as
// they start 16 in.
TEST_F(PLBigFileSplitViewTest, FileRowsAndBucketsStayInsideTheirListsOnceTheScrollBarShows) {
    std::vector<FileSpec> clips;
    // The clips differ by one byte each, so the size sort orders them unambiguously. The scan adds
    // them to the four base files, which gives twelve rows.
    for (int i = 0; i < 8; ++i) clips.push_back({"clip-" + std::to_string(i) + ".mp4", 80'000'000u + i, 3});
    makeFiles(scanFolder(), clips);
    scanIntoViewModel(clock, scanFolder());
    split.setViewModel(&model());
    QListView* buckets = filter().filterListView();
    QListView* files = list().listView();
    // Returns -1 when no bucket row has the title, and `click` then fails with that title as its
    // message.
    const auto bucketRow = [&](const std::string& title) {
        const auto& rows = filter().rows()->rows();
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r].item >= 0 && rows[r].model->title() == title) return static_cast<int>(r);
        return -1;
    };
    const auto click = [&](const std::string& title) {
        const int row = bucketRow(title);
        ASSERT_GE(row, 0) << title;
        const QRect at = buckets->visualRect(filter().rows()->index(row));
        QTest::mouseClick(buckets->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    };
    click("Documents");
    ASSERT_EQ(shownNames(list()), (std::vector<std::string>{"manual.pdf"}));
    click("All Files");
    ASSERT_EQ(shownNames(list()).size(), 12u);
    // Moving the pointer over the first file makes it the hovered row, so it draws the light that
    // is measured below.
    QTest::mouseMove(files->viewport(), files->visualRect(files->model()->index(0, 0)).center());
    QApplication::processEvents();

    struct Shown {
        const char* what;
        QListView* list;
        int row;  // the row that draws its background: pointed at, or chosen
    };
    for (const auto& shown : {Shown{"files", files, 0}, Shown{"buckets", buckets, bucketRow("All Files")}}) {
        SCOPED_TRACE(shown.what);
        ASSERT_TRUE(shown.list->verticalScrollBar()->isVisible());
        const QRect viewport = shown.list->viewport()->rect();
        EXPECT_LE(rowsRightEdge(*shown.list), viewport.right()) << "a row reaches past the list's right edge";
        const QRect row = shown.list->visualRect(shown.list->model()->index(shown.row, 0));
        // Ink is measured across the viewport's full width within the row's band. Anything drawn
        // past the viewport, or under the scroll bar, would therefore move the measured right
        // edge.
        const Ink ink = inkIn(drawnRows(*shown.list), QRect(viewport.left(), row.top(), viewport.width(), row.height()));
        EXPECT_EQ(ink.left, 16);
        EXPECT_EQ(viewport.right() - ink.right, 16) << "the row's right margin";
    }
}
