/*
 * Tests of the duplicated-file page's widgets, built on the ContentPage fixture. Each test adds
 * groups of identical files to a duppage::Page and builds the content view in the fixture's
 * window. It then acts through the view model, the widgets' own methods, or synthetic mouse and
 * key events, and checks model state, widget visibility or grabbed pixels. Helpers in the
 * anonymous namespaces reach the group list and the copy list, swap the application bundle for a
 * copy that lacks one image, and record the widths of labels as they paint. Tests that change
 * LANGUAGE or the application font set them back before they end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include <QCheckBox>
#include <QPainter>
#include <QSplitterHandle>
#include <QTextDocumentFragment>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DupPageFixtures.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileBottomView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileCleaningView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileCategoryView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileContentView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileDetailListView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileDetailView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileListCell.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileListView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileRows.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileText.h"
#include "KXPelorin/Main/Common/View/PLSearchBar.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "Platform/Bundle.h"
#include "support/TrappedLookups.h"

using SearchCase = PLDupFileViewModel::SearchType::Case;

namespace {

// Adds the content view and shortcuts to its nested views to duppage::Page. Every shortcut
// dereferences content, so it may be called only after build().
struct ContentPage : duppage::Page {
    PLDupFileContentView* content = nullptr;
    PLDupFileContentSplitView* split() const { return content->splitContentView; }
    PLDupFileListView* list() const { return split()->dupFileListView; }
    PLDupFileDetailListView* copies() const { return split()->dupFileDetailView->splitView->preListView; }

    // finishScan runs before the view exists, and dupFiles() is read after it, so every group()
    // call must come before build(). The view is sized to the whole window and shown, and settle
    // lets the queued layout and paint work finish.
    void build() {
        finishScan();
        content = new PLDupFileContentView(model, &window);
        content->setGeometry(window.rect());
        content->show();
        content->setDupFiles(model->dupFiles());
        settle();
    }
    // Reads the model's current group list without a bounds check, so i must be below
    // dupFiles()->size(). A new sort or search can change which group sits at a given index.
    const std::shared_ptr<PLDupFileModel>& groupAt(std::size_t i) const { return (*model->dupFiles())[i]; }
    // The group list's row of the group with that many copies.
    int rowWithCopies(std::size_t copies) const {
        // Returns the first group whose copy count matches, or -1 if none does. Some callers pass
        // the result straight to clickGroup without checking it.
        for (std::size_t i = 0; i < model->dupFiles()->size(); ++i)
            if (groupAt(i)->items().size() == copies) return static_cast<int>(i);
        return -1;
    }
    // A click on a group in the group list.
    void clickGroup(int row) {
        QListView* groups = list()->outlineView;
        const QModelIndex index = groups->model()->index(row, 0);
        // Scrolls first so that visualRect lies inside the viewport; a click on a row off screen
        // would miss it.
        groups->scrollTo(index);
        QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualRect(index).center());
        settle();
    }
    // The rows of the copy list the viewport shows whole.
    std::vector<int> wholeRows() const {
        std::vector<int> rows;
        const QListView* view = copies()->listView;
        // Starts at the row under point (20, 0), which is the row touching the viewport's top, and
        // walks down. indexAt gives row -1 on an empty list, which ends the loop at once.
        for (int row = view->indexAt(QPoint(20, 0)).row(); row >= 0 && row < copies()->listModel->rowCount(); ++row) {
            const QRect item = view->visualRect(copies()->listModel->index(row));
            // The first row that starts below the viewport ends the walk, so only visible rows are
            // visited.
            if (item.top() >= view->viewport()->height()) break;
            // A row cut off at the top or the bottom is skipped, so a first row that is only
            // partly scrolled into view is not counted.
            if (view->viewport()->rect().contains(item)) rows.push_back(row);
        }
        return rows;
    }
};

}  // namespace

// Each category tile must set its own search case while the keyword "a" survives the change, and
// it must also light up with a green label.
TEST(PLDupFileCategoryViewTest, EachTileSetsItsSearchTypeAndKeepsTheKeyword) {
    ContentPage page;
    page.group("a.txt", 2);
    page.build();
    auto search = page.model->searchType();
    search.setKeyWord("a");
    page.model->setSearchType(search);
    struct Case {
        int section, item;
        SearchCase expected;
    };
    // Each entry is (section, item, expected case): section 0 holds the selected and all tiles,
    // and section 1 holds the file-kind tiles in the order listed.
    for (const Case& c : {Case{0, 1, SearchCase::selected}, Case{0, 0, SearchCase::all}, Case{1, 0, SearchCase::folders},
                          Case{1, 1, SearchCase::doc}, Case{1, 2, SearchCase::zip}, Case{1, 3, SearchCase::pic},
                          Case{1, 4, SearchCase::video}, Case{1, 5, SearchCase::audio}, Case{1, 6, SearchCase::other}}) {
        page.content->categoryView->selectItem(c.section, c.item);
        EXPECT_EQ(page.model->searchType().type, c.expected) << c.section << "," << c.item;
        EXPECT_EQ(page.model->searchType().keyword, "a");
        EXPECT_TRUE(page.content->categoryView->itemAt(c.section, c.item)->model()->isHlight());
        EXPECT_EQ(page.content->categoryView->itemAt(c.section, c.item)->typeLabel->textColor(), QColor(0x00, 0xDA, 0x4A));
    }
    // Position (1, 0) is the folders tile in the table above, yet a filter of unclassified type
    // there maps to other. The filter's type, not only its position, decides the case.
    PLDupFileFilterModel unusual;
    unusual.setFileType(PLFileType::unclassified);
    EXPECT_EQ(PLDupFileContentView::searchCaseFor(unusual, 1, 0), SearchCase::other);
}

// The document tile's check mark has to appear as soon as the model selects files, with no reload
// of the tiles. The all tile must stay unmarked.
TEST(PLDupFileCategoryViewTest, TheCheckMarkFollowsTheSelectionWithoutAReload) {
    ContentPage page;
    page.group("a.txt", 2);
    page.build();
    auto* documents = page.content->categoryView->itemAt(1, 1);
    ASSERT_EQ(documents->model()->fileType(), PLFileType::document);
    // isVisibleTo(documents) judges visibility relative to the tile, so the result does not depend
    // on whether the window is actually on screen.
    EXPECT_FALSE(documents->selectedImageView->isVisibleTo(documents));
    page.model->autoSelectFiles();
    EXPECT_TRUE(documents->selectedImageView->isVisibleTo(documents));
    auto* all = page.content->categoryView->itemAt(0, 0);
    EXPECT_FALSE(all->selectedImageView->isVisibleTo(all));
}

TEST(PLDupFileListCellTest, TheTagShowsTheSelectionCounts) {
    struct Case {
        int selected, copies;
        bool pair, single;
        QString left, right, value;
        QColor leftColour;
    };
    const QColor green(0x00, 0xDA, 0x4A), amber(0xFF, 0xB3, 0x19);
    // The cases are: 0 of 3 shows only the single count; 1 of 3 shows the pair with a green left
    // number; 3 of 3 shows the pair in amber; 0 of 120 caps the count at "99+"; 4 of 3, more
    // selected than copies, shows neither view.
    for (const Case& c : {Case{0, 3, false, true, {}, {}, "3", {}}, Case{1, 3, true, false, "1", "3", {}, green},
                          Case{3, 3, true, false, "3", "3", {}, amber}, Case{0, 120, false, true, {}, {}, "99+", {}},
                          Case{4, 3, false, false, {}, {}, {}, {}}}) {
        PLDupFileCellTagView tag;
        tag.setTagValue(std::make_pair(c.selected, c.copies));
        EXPECT_EQ(tag.view1->isVisibleTo(&tag), c.pair) << c.selected << "/" << c.copies;
        EXPECT_EQ(tag.view2->isVisibleTo(&tag), c.single) << c.selected << "/" << c.copies;
        if (c.pair) {
            EXPECT_EQ(tag.leftLabel->text(), c.left);
            EXPECT_EQ(tag.rightLabel->text(), c.right);
            EXPECT_EQ(tag.leftLabel->textColor(), c.leftColour);
        }
        if (c.single) {
            EXPECT_EQ(tag.valueLabel->text(), c.value);
        }
    }
}

// The first group starts highlighted. A click moves the highlight and the detail view to the
// clicked group. A new sort keeps the highlighted group, a search that drops it highlights the new
// first group, and a search with no results shows both empty views.
TEST(PLDupFileListViewTest, AListKeepsItsHighlightedGroupOrHighlightsItsFirst) {
    ContentPage page;
    page.group("big.txt", 2, "a much longer content than the others");
    page.group("mid.txt", 2, "medium content");
    page.group("s.txt", 2, "x");
    page.build();
    EXPECT_TRUE(page.groupAt(0)->isHlight()) << "the first group is highlighted";
    page.list()->clickRow(2);
    EXPECT_FALSE(page.groupAt(0)->isHlight());
    EXPECT_TRUE(page.groupAt(2)->isHlight());
    EXPECT_EQ(page.split()->dupFileDetailView->splitView->model(), page.groupAt(2));
    // Group 2, s.txt, has the shortest content. After switching to ascending order, the test
    // expects it at index 0 and still highlighted.
    auto sort = page.model->sortType();
    sort.setOrder(PLDupFileViewModel::SortType::SortOrder::ascend);
    page.model->setSortType(sort);
    page.split()->updateContentData();
    EXPECT_TRUE(page.groupAt(0)->isHlight()) << "the highlighted group kept, now first";
    const auto old = page.groupAt(0);
    // Only mid.txt matches, so the highlighted s.txt is filtered out and the highlight must pass
    // to the one remaining group.
    auto search = page.model->searchType();
    search.setKeyWord("mid");
    page.model->setSearchType(search);
    page.split()->updateContentData();
    ASSERT_EQ(page.model->dupFiles()->size(), 1u);
    EXPECT_TRUE(page.groupAt(0)->isHlight()) << "the highlight moves to the first group";
    EXPECT_FALSE(old->isHlight());
    // A keyword that no group matches empties the list, so both the group list and the detail view
    // must show their empty views.
    search.setKeyWord("nothing like it");
    page.model->setSearchType(search);
    page.split()->updateContentData();
    EXPECT_TRUE(page.list()->emptyView->isVisibleTo(page.list()));
    EXPECT_TRUE(page.split()->dupFileDetailView->emptyView->isVisibleTo(page.split()->dupFileDetailView));
}

TEST(PLDupFileListViewTest, SortAndSearchReachTheViewModel) {
    ContentPage page;
    page.group("b.txt", 2, "bb");
    page.group("a.txt", 2, "aaaa");
    page.build();
    // Choosing the name key changes only the key, and the test expects the descending order to
    // stay as it was.
    page.list()->menuSetSelectedSortType(PLDupFileListView::SortType::name, true);
    EXPECT_EQ(page.model->sortType().key, PLDupFileViewModel::SortType::Key::name);
    EXPECT_EQ(page.model->sortType().order(), PLDupFileViewModel::SortType::SortOrder::descend) << "the order stays";
    // With the name key set to ascending, a.txt must sort before b.txt.
    page.list()->menuSetSelectedSortOrder(PLDupFileListView::SortOrder::ascend, true);
    EXPECT_EQ(page.groupAt(0)->fileName(), "a.txt");
    // Sets the field's text and then calls its change handler directly, as one keystroke would, so
    // the keyword reaches the model and filters the list down to b.txt.
    page.list()->searchBar->setValue(QStringLiteral("b"));
    page.list()->searchBar->textDidChange(QStringLiteral("b"));
    EXPECT_EQ(page.model->searchType().keyword, "b");
    EXPECT_EQ(page.list()->listModel->rowCount(), 1);
    // reset(true) empties the field, but the model's keyword must remain "b": clearing the field
    // does not send a new search.
    page.list()->reset(true);
    EXPECT_EQ(page.model->searchType().keyword, "b") << "an emptied field reports nothing";
}

// Ticks made through the model or through the group list's buttons must show up in the copy list's
// existing rows, not in a rebuilt model.
TEST(PLDupFileDetailListViewTest, RowsFollowSelectionsMadeElsewhereWithoutAReload) {
    ContentPage page;
    page.group("a.txt", 3);
    page.build();
    const duppage::CopyRows rows{page.copies()};
    ASSERT_EQ(page.copies()->listModel->rowCount(), 3);
    int resets = 0;
    // Counts model resets to prove the rows were updated in place; a reset would mean the list was
    // rebuilt.
    QObject::connect(page.copies()->listModel, &QAbstractItemModel::modelReset, [&] { ++resets; });
    EXPECT_FALSE(duppage::CopyRows::ticked(rows.onScreen(), rows.checkBox(0)));
    // Auto select on three copies ticks the first two and leaves the third unticked.
    page.model->autoSelectPreList();
    EXPECT_EQ(resets, 0) << "the same rows";
    // The screen follows, not only a fresh rendering.
    const QImage screen = rows.onScreen();
    EXPECT_TRUE(duppage::CopyRows::ticked(screen, rows.checkBox(0)));
    EXPECT_TRUE(duppage::CopyRows::ticked(screen, rows.checkBox(1)));
    EXPECT_FALSE(duppage::CopyRows::ticked(screen, rows.checkBox(2)));
    // The group list's Deselect All button also clears the ticks shown in the copy list.
    page.split()->dupFileListView->cancelButton->click();
    EXPECT_FALSE(duppage::CopyRows::ticked(rows.onScreen(), rows.checkBox(0)));
}

// Ticking the last unticked copy of a group must first show a dialog that names the file. The tick
// lands only if the user answers yes; answering no leaves the copy unticked.
TEST(PLDupFileDetailListViewTest, MarkingTheLastUnmarkedCopyAsksFirst) {
    struct Case {
        bool answerYes;
        bool lastSelected;
    };
    // Each case is (answer given, whether the second copy ends up ticked).
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        ContentPage page;
        page.group("a.txt", 2);
        page.build();
        const duppage::CopyRows rows{page.copies()};
        // Ticking copy 0 of two leaves another copy unticked, so no dialog should appear.
        rows.clickTick(0);
        duppage::Page::settle();
        EXPECT_FALSE(PLDialogBox::dialog().isUp()) << "another copy remains";
        EXPECT_TRUE(rows.ticked(0));
        EXPECT_EQ(page.groupAt(0)->selectedFiles().size(), 1u);
        EXPECT_EQ(page.model->selectedCount(), 1);
        // Ticking copy 1 would tick every copy in the group, so the dialog must come up before
        // anything is marked.
        rows.clickTick(1);
        duppage::Page::settle();
        ASSERT_TRUE(PLDialogBox::dialog().isUp());
        // The tip view may be a child of the container's view or the view itself, so both places
        // are checked.
        auto* tip = PLDialogBox::dialog().container()->view()->findChild<PLDupFileDeleteTipView*>();
        if (!tip) tip = qobject_cast<PLDupFileDeleteTipView*>(PLDialogBox::dialog().container()->view());
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(tip->descLabel->text().contains(QStringLiteral("a.txt")));
        EXPECT_FALSE(rows.ticked(1)) << "not marked before the answer";
        (c.answerYes ? tip->yesButton : tip->noButton)->click();
        duppage::Page::settle();
        // Once answered, the dialog must be gone, and the tick, the group's selection and the
        // model's count all agree with the answer.
        EXPECT_FALSE(PLDialogBox::dialog().isUp());
        EXPECT_EQ(rows.ticked(1), c.lastSelected);
        EXPECT_EQ(page.groupAt(0)->selectedFiles().size(), c.lastSelected ? 2u : 1u);
        EXPECT_EQ(page.model->selectedCount(), c.lastSelected ? 2 : 1);
    }
}

TEST(PLDupFileDetailViewTest, TheDividerStaysBetweenThirtySevenAndSixtyFivePercent) {
    ContentPage page;
    page.group("a.txt", 2);
    page.build();
    auto* split = page.split()->dupFileDetailView->splitView;
    split->resize(500, 600);
    // With a height of 600, 37% is 222 and 65% is 390. A drag to 10 must clamp to 222, a drag to
    // 590 must clamp to 390, and a drag to 300 stays at 300.
    for (const auto& [drag, low, high] : {std::tuple{10, 222, 222}, std::tuple{590, 390, 390}, std::tuple{300, 300, 300}}) {
        split->dragDivider(drag);
        EXPECT_GE(split->dividerPosition(), low) << drag;
        EXPECT_LE(split->dividerPosition(), high) << drag;
    }
}

namespace {

// While it lives, the application's bundle stands in as a copy that lacks one image.
class BundleLackingImage {
public:
    // Saves the real bundle path so the destructor can restore it. It then builds Lacking.app
    // under the test's tmp folder with the real Resources and Info.plist, and makes that copy the
    // main bundle.
    explicit BundleLackingImage(const std::string& image) : previous_(platform::Bundle::main()->bundlePath()) {
        namespace fs = std::filesystem;
        const fs::path copy = kxptest::TestEnvironment::current().tmp() / "Lacking.app";
        fs::create_directories(copy / "Contents");
        // Contents are copied, never links, so the removal below stays in the copy.
        fs::copy(previous_ / "Contents/Resources", copy / "Contents/Resources", fs::copy_options::recursive);
        if (fs::exists(previous_ / "Contents/Info.plist"))
            fs::copy_file(previous_ / "Contents/Info.plist", copy / "Contents/Info.plist");
        // The EXPECT fails if the named image was not in the bundle at all, since the test would
        // then prove nothing.
        EXPECT_TRUE(fs::remove(copy / "Contents/Resources/Images" / (image + ".svg")));
        platform::Bundle::setMainForTesting(copy);
    }
    // Restoring in the destructor puts the real bundle back even when an ASSERT leaves the scope
    // early.
    ~BundleLackingImage() { platform::Bundle::setMainForTesting(previous_); }
    // Copying is deleted so that only one object restores the saved path.
    BundleLackingImage(const BundleLackingImage&) = delete;
    BundleLackingImage& operator=(const BundleLackingImage&) = delete;

private:
    std::filesystem::path previous_;
};

// The divider between the shown group's preview and its copies, as drawn.
QImage renderedDivider() {
    // Builds a fresh page each time, so the divider is rendered with whatever bundle is current at
    // the moment of the call.
    ContentPage page;
    page.group("a.txt", 2);
    page.build();
    auto* split = page.split()->dupFileDetailView->splitView;
    split->resize(500, 600);
    duppage::Page::settle();
    // handle(1) is the divider between the splitter's first and second widgets, and it is expected
    // to be 20 points high.
    QSplitterHandle* divider = split->handle(1);
    EXPECT_EQ(divider->height(), 20);
    // Converting to ARGB32 lets the two renders be compared pixel by pixel.
    return divider->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The smallest rectangle of the pixels (in points) where the two pictures differ.
QRect differingPart(const QImage& a, const QImage& b) {
    // Walks over a's pixels, so b must be at least as large. Each differing pixel is divided by
    // a's device pixel ratio to give points: at ratio 2, pixel (9, 5) becomes point (4, 2). The
    // result stays empty when the two images are identical.
    QRect part;
    const qreal ratio = a.devicePixelRatio();
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) part |= QRect(int(x / ratio), int(y / ratio), 1, 1);
    return part;
}

}  // namespace

TEST(PLDupFileDetailViewTest, TheDividerShowsItsGripAcrossItsMiddleBelowItsTop) {
    const QImage grip = PLImage::named(QStringLiteral("icon_dupfile_drag"));
    ASSERT_FALSE(grip.isNull()) << "the application's bundle has the grip";
    // The divider is rendered without the grip image inside the scope; the scope's end restores
    // the real bundle before the second render.
    QImage bare;
    {
        BundleLackingImage lacking("icon_dupfile_drag");
        ASSERT_TRUE(PLImage::named(QStringLiteral("icon_dupfile_drag")).isNull());
        bare = renderedDivider();
    }
    const QImage shown = renderedDivider();
    ASSERT_EQ(bare.size(), shown.size());
    const qreal ratio = bare.devicePixelRatio();

    // Without the image the divider is one clear colour throughout; nothing failed on the way.
    const QRgb clear = bare.pixel(0, 0);
    int others = 0;
    for (int y = 0; y < bare.height(); ++y)
        for (int x = 0; x < bare.width(); ++x) others += bare.pixel(x, y) != clear;
    EXPECT_EQ(others, 0);

    // With it, the grip's own strokes, in the 16-point square 8 points left of the middle and 4 below the top.
    const QRectF square(bare.width() / ratio / 2 - 8, 4, 16, 16);
    // The reference image is the bare divider with the grip scaled smoothly into the square, which
    // is what the divider is expected to draw.
    QImage expected = bare;
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(square, grip);
    }
    // A fully transparent image the grip's size; comparing it with the grip gives the extent of
    // the grip's visible strokes in the grip's own points.
    QImage gripAlone(grip.size(), QImage::Format_ARGB32);
    gripAlone.setDevicePixelRatio(grip.devicePixelRatio());
    gripAlone.fill(Qt::transparent);
    const QRect strokes = differingPart(gripAlone.convertToFormat(QImage::Format_ARGB32),
                                        grip.convertToFormat(QImage::Format_ARGB32));
    ASSERT_FALSE(strokes.isEmpty());
    // The drawn difference must equal the strokes moved to the square. This holds when the grip's
    // size in points matches the 16-point square.
    EXPECT_EQ(differingPart(bare, shown), strokes.translated(square.topLeft().toPoint()));
    EXPECT_TRUE(square.toRect().contains(differingPart(bare, shown)));
    // Counts pixels where any channel is more than 2 away from the reference, which allows for
    // rounding in the smooth scaling.
    int far = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
            far += std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 ||
                   std::abs(qBlue(a) - qBlue(b)) > 2;
        }
    EXPECT_EQ(far, 0) << "the grip as the image draws it";
}

TEST(PLDupFileBottomViewTest, TheBarFollowsTheSelectedSize) {
    ContentPage page;
    // Three copies of 1,234,567 bytes each; auto select is expected to tick two of them, for
    // 2,469,134 bytes in total.
    page.group("a.txt", 3, std::string(1'234'567, 'x'));
    page.build();
    // The bar is built on its own against the same model, so it can only learn about selections
    // through the model.
    PLDupFileBottomView bar(page.model);
    EXPECT_FALSE(bar.selectedInfoView->isVisibleTo(&bar));
    EXPECT_FALSE(bar.rightButton->isEnabled());
    page.model->autoSelectFiles();
    duppage::Page::settle();
    EXPECT_TRUE(bar.selectedInfoView->isVisibleTo(&bar));
    EXPECT_TRUE(bar.rightButton->isEnabled());
    EXPECT_EQ(bar.countLabel->text(), QStringLiteral("2"));
    // The size label and the unit label, joined by a space, must match sizeText for twice the file
    // size.
    EXPECT_EQ(bar.sizeLabel->text() + QLatin1Char(' ') + bar.unitlabel->text(), dupfile::sizeText(2 * 1'234'567));
    page.model->cancelSelectFiles();
    duppage::Page::settle();
    EXPECT_FALSE(bar.selectedInfoView->isVisibleTo(&bar));
    EXPECT_FALSE(bar.rightButton->isEnabled());
}

TEST(PLDupFileCategoryViewTest, EveryTileHasItsPictureAndHighlightedPicture) {
    // A plain Page without build(): the filter tiles come from the model alone.
    duppage::Page page;
    for (const auto& section : page.model->filterDataArray())
        for (const auto& filter : section->items()) {
            const QString icon = QString::fromStdString(filter->icon());
            EXPECT_FALSE(PLImage::named(icon).isNull()) << filter->icon();
            // Each tile's icon needs a highlighted variant named with the suffix "_hlight".
            EXPECT_FALSE(PLImage::named(icon + QStringLiteral("_hlight")).isNull()) << filter->icon();
        }
}

TEST(PLDupFileCleaningViewTest, TheCleanedLineReadsCountCommaSizeAndIsReplacedEachTime) {
    PLDupFileCleanedView view;
    view.setCount(1);
    view.setSize(1'500'000);
    // The count label holds HTML; as plain text it must be the number followed by a fullwidth
    // comma, U+FF0C.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(view.countlabel->text()).toPlainText(), QStringLiteral("1\uFF0C"));
    EXPECT_EQ(view.sizeLabel->text(), dupfile::sizeText(1'500'000));
    EXPECT_EQ(view.descLabel->text(), dupfile::text(" files cleaned"));
    // Setting a new count and size replaces the earlier text rather than adding to it.
    view.setCount(12);
    view.setSize(0);
    EXPECT_EQ(QTextDocumentFragment::fromHtml(view.countlabel->text()).toPlainText(), QStringLiteral("12\uFF0C"));
    EXPECT_EQ(view.sizeLabel->text(), dupfile::sizeText(0));
    EXPECT_FALSE(view.failureLabel->isVisibleTo(&view));
    // English is forced so the failure text can be compared with fixed English strings; the
    // variable is unset at the end.
    setenv("LANGUAGE", "en", 1);
    view.setNotMoved(2, QStringLiteral("why"));
    EXPECT_TRUE(view.failureLabel->isVisibleTo(&view));
    EXPECT_EQ(view.failureLabel->text(), QStringLiteral("2 copies were not moved: why"));
    // One copy reads in the singular.
    view.setNotMoved(1, QStringLiteral("why"));
    EXPECT_EQ(view.failureLabel->text(), QStringLiteral("1 copy was not moved: why"));
    // A count of zero hides the failure label again.
    view.setNotMoved(0, QString());
    EXPECT_FALSE(view.failureLabel->isVisibleTo(&view));
    unsetenv("LANGUAGE");
}

TEST(PLDupFileCleaningViewTest, TheCleaningDialogFinishesOnlyAtOneHundredPercent) {
    PLDupFileCleaningView view;
    int finished = 0;
    view.cleanFinished = [&] { ++finished; };
    EXPECT_FALSE(view.confirmButton->isEnabled());
    // Progress starts and reaches 0.5 without finishing; only the real value 1.0 calls
    // cleanFinished, and it calls it exactly once.
    view.progressBar->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::start(0, 2.0));
    view.progressBar->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::real(0.5));
    EXPECT_EQ(finished, 0);
    view.progressBar->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::real(1.0));
    EXPECT_EQ(finished, 1);
}

TEST(PLDupFileListViewTest, TheSearchHintFitsItsFieldInBothLanguages) {
    // A desktop's wide sans font, as the pictures of the page show it.
    const QFont testFont = QApplication::font();
    QFont wide(QStringLiteral("DejaVu Sans"));
    wide.setPixelSize(12);
    QApplication::setFont(wide);
    for (const char* language : {"en", "zh-Hans"}) {
        setenv("LANGUAGE", language, 1);
        ContentPage page;
        page.group("a.txt", 2);
        page.build();
        QLineEdit* field = page.list()->searchBar->textField();
        const QString hint = field->placeholderText();
        ASSERT_FALSE(hint.isEmpty());
        // The line edit keeps two points free on each side of its text.
        const int room = field->contentsRect().width() - field->textMargins().left() - field->textMargins().right() - 4;
        EXPECT_LE(QFontMetrics(field->font()).horizontalAdvance(hint), room) << language << ": " << hint.toStdString();
        // The search bar itself must also stay at least 130 points wide in both languages.
        EXPECT_GE(page.list()->searchBar->width(), 130);
    }
    unsetenv("LANGUAGE");
    QApplication::setFont(testFont);
}

// In both states, unticked and ticked, the copy row's check box must show light strokes on the
// dark row, and the row's icon must be drawn.
TEST(PLDupFileDetailListViewTest, CheckBoxesAreLightOnTheDarkRows) {
    ContentPage page;
    page.group("a.txt", 2);
    page.build();
    page.list()->clickRow(0);
    page.settle();
    const duppage::CopyRows rows{page.copies()};
    ASSERT_EQ(page.copies()->listModel->rowCount(), 2);
    for (const bool checked : {false, true}) {
        // Changes the copy's selection directly on the model item, not through a click.
        page.groupAt(0)->items()[0]->setIsSelected(checked);
        const QImage image = rows.shown().copy(rows.checkBox(0));
        int light = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Counts visible pixels with a grey level above 140; more than 10 of them means
                // the box has light strokes.
                if (qAlpha(pixel) > 0 && qGray(pixel) > 140) ++light;
            }
        EXPECT_GT(light, 10) << checked;
    }
    // The row's icon is drawn too.
    EXPECT_GT(duppage::CopyRows::drawn(rows.shown().copy(PLDupFilePreListCell::iconRect(rows.row(0)))), 100);
}

TEST(PLDupFileListViewTest, TheSelectionButtonsOfBothListsAreGrey) {
    ContentPage page;
    page.group("a.txt", 2);
    page.build();
    // A click on the group puts its copies, and with them the copy list's buttons, on screen.
    page.list()->clickRow(0);
    page.settle();
    const std::pair<const char*, PLPrimaryButton*> buttons[] = {
        {"group list Auto Select", page.list()->autoButton},
        {"group list Deselect All", page.list()->cancelButton},
        {"copy list Auto Select", page.copies()->autoButton},
        {"copy list Deselect All", page.copies()->cancelButton},
    };
    for (const auto& [name, button] : buttons) {
        ASSERT_TRUE(button->isVisible()) << name;
        const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Inside the border, left of the title.
        const QColor fill = image.pixelColor(5, image.height() / 2);
        // The fill of each selection button, in both lists, must be the same grey.
        EXPECT_EQ(fill.name(), QStringLiteral("#476380")) << name;
    }
}

// One licence file shipped in 5,000 folders: a click on its group shows real rows (name, path, size,
// date, icon and check box drawn, not blank bars), at the top and after scrolling to the end, and
// the list makes no widget per copy.
TEST(PLDupFileDetailListViewTest, AGroupOfFiveThousandCopiesDrawsRealRows) {
    // The README group has more bytes and another copy count, so the two groups can be told apart
    // by rowWithCopies.
    constexpr int kCopies = 5000;
    ContentPage page;
    page.group("README.md", 2, "a readme with more bytes than the licence");
    page.group("LICENSE", kCopies, "licence");
    page.build();
    const int big = page.rowWithCopies(kCopies);
    const int other = page.rowWithCopies(2);
    ASSERT_GE(big, 0);
    // Clicking the other group first makes the click on the big group a real switch between
    // groups.
    page.clickGroup(other);
    page.clickGroup(big);
    ASSERT_TRUE(page.groupAt(static_cast<std::size_t>(big))->isHlight());
    const duppage::CopyRows rows{page.copies()};
    ASSERT_EQ(page.copies()->listModel->rowCount(), kCopies);
    // With 5,000 rows and fewer than 40 child widgets, the rows must be painted, not built as
    // widgets.
    EXPECT_LT(page.copies()->findChildren<QWidget*>().size(), 40) << "no widgets per copy";
    auto expectRealRows = [&](const char* where) {
        const QImage image = rows.shown();
        const auto whole = page.wholeRows();
        ASSERT_GE(whole.size(), 2u) << where;
        for (const int row : whole) {
            const QRect background = rows.row(row);
            // The check box, icon, name, path, size and date areas of each fully visible row must
            // each hold more than 10 drawn pixels.
            for (const QRect& part : {PLDupFilePreListCell::checkRect(background), PLDupFilePreListCell::iconRect(background),
                                      PLDupFilePreListCell::titleRect(background), PLDupFilePreListCell::pathRect(background),
                                      PLDupFilePreListCell::sizeRect(background), PLDupFilePreListCell::timeRect(background)})
                EXPECT_GT(duppage::CopyRows::drawn(image.copy(part)), 10) << where << ", row " << row;
            // Light text on the page's dark background: a row painted as a white bar is mostly opaque white.
            int white = 0;
            for (int y = background.top(); y <= background.bottom(); ++y)
                for (int x = background.left(); x <= background.right(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    if (qAlpha(pixel) > 200 && qGray(pixel) > 200) ++white;
                }
            // Less than a tenth of the row may be opaque near-white: a 400 by 40 row allows fewer
            // than 1,600 such pixels.
            EXPECT_LT(white, background.width() * background.height() / 10) << where << ", row " << row;
        }
    };
    expectRealRows("at the top");
    // At the top, the first fully visible row is row 0.
    EXPECT_EQ(page.wholeRows().front(), 0);
    // Scrolling to the maximum must bring the last copy, row 4,999, fully into view.
    page.copies()->listView->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    page.settle();
    expectRealRows("at the end");
    EXPECT_EQ(page.wholeRows().back(), kCopies - 1);
}

TEST(PLDupFileDetailListViewTest, HoverTintsTheRowAndShowsItsRevealButton) {
    ContentPage page;
    page.group("a.txt", 2);
    page.build();
    const duppage::CopyRows rows{page.copies()};
    std::vector<std::string> revealed;
    // Replaces the reveal action with one that records the path it would have revealed.
    page.copies()->cell->revealFile = [&](const std::string& path) { revealed.push_back(path); };
    const QRect row = rows.row(0);
    const QRect finder = PLDupFilePreListCell::finderRect(row);
    // A point 2 points inside the row's left edge: transparent before the hover, tinted during it.
    const QPoint edge(row.left() + 2, row.center().y());
    const QImage before = rows.shown();
    EXPECT_EQ(duppage::CopyRows::drawn(before.copy(finder)), 0);
    EXPECT_EQ(qAlpha(before.pixel(edge)), 0);
    // Nothing is drawn in the 16 points beside the rows.
    EXPECT_EQ(duppage::CopyRows::drawn(before.copy(0, row.top(), 16, row.height())), 0);
    // Hovering over the name is enough to tint the row and show its reveal button.
    QTest::mouseMove(rows.viewport(), PLDupFilePreListCell::titleRect(row).center());
    QApplication::processEvents();
    const QImage hovered = rows.shown();
    EXPECT_GT(duppage::CopyRows::drawn(hovered.copy(finder)), 20);
    EXPECT_GT(qAlpha(hovered.pixel(edge)), 0);
    // Only the hovered row gets the button.
    EXPECT_EQ(duppage::CopyRows::drawn(hovered.copy(PLDupFilePreListCell::finderRect(rows.row(1)))), 0) << "the other row";
    // A click on the reveal button passes the first copy's path to revealFile.
    QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, finder.center());
    page.settle();
    EXPECT_EQ(revealed, std::vector<std::string>{page.groupAt(0)->items()[0]->filePath()});
    // A click on the name reveals nothing and ticks nothing.
    QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, PLDupFilePreListCell::titleRect(row).center());
    page.settle();
    EXPECT_EQ(revealed.size(), 1u);
    EXPECT_FALSE(rows.ticked(0));
    EXPECT_EQ(page.model->selectedCount(), 0);
    // Moving the mouse onto the description label takes it off the list, which must hide the
    // button again.
    QTest::mouseMove(page.copies()->descLabel, page.copies()->descLabel->rect().center());
    QApplication::processEvents();
    EXPECT_EQ(duppage::CopyRows::drawn(rows.shown().copy(finder)), 0) << "gone once the mouse leaves";
}

// Page Down and the arrow keys move the list by the scroll bar's steps. Ticking a row leaves the
// scroll position unchanged, and switching to another group starts its list at the top.
TEST(PLDupFileDetailListViewTest, KeysScrollTheListATickKeepsItsPlaceAnotherGroupStartsAtTheTop) {
    ContentPage page;
    page.group("a.txt", 40);
    page.group("b.txt", 3, "other bytes");
    page.build();
    page.clickGroup(page.rowWithCopies(40));
    ASSERT_EQ(page.copies()->listModel->rowCount(), 40);
    const duppage::CopyRows rows{page.copies()};
    QListView* view = page.copies()->listView;
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    ASSERT_GT(bar->singleStep(), 0);
    // Clicking a row's name must give the list keyboard focus so that the following key presses
    // reach it.
    QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, PLDupFilePreListCell::titleRect(rows.row(0)).center());
    EXPECT_EQ(page.window.focusWidget(), view) << "a click on a row gives the list the keys";
    QTest::keyClick(view, Qt::Key_PageDown);
    // Page Down moves by pageStep and Down adds singleStep; Up and then Page Up return to 0.
    EXPECT_EQ(bar->value(), bar->pageStep());
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(bar->value(), bar->pageStep() + bar->singleStep());
    QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0);
    for (int i = 0; i < 3; ++i) QTest::keyClick(view, Qt::Key_PageDown);
    page.settle();
    const int place = bar->value();
    ASSERT_GT(place, 0);
    const auto whole = page.wholeRows();
    ASSERT_FALSE(whole.empty());
    // Ticks the last fully visible row after three pages; since it is past row 2, a jump back to
    // the top would be noticed.
    const int row = whole.back();
    ASSERT_GT(row, 2);
    rows.clickTick(row);
    page.settle();
    EXPECT_TRUE(duppage::CopyRows::ticked(rows.onScreen(), rows.checkBox(row)));
    EXPECT_EQ(bar->value(), place) << "the list stays where the user scrolled to";
    EXPECT_EQ(page.model->selectedCount(), 1);
    // Choosing the three-copy group must show its rows starting from the top.
    page.clickGroup(page.rowWithCopies(3));
    ASSERT_EQ(page.copies()->listModel->rowCount(), 3);
    EXPECT_EQ(bar->value(), 0);
}

// Each copy dated a day of its own: the rows the keys scroll to, and the rows of the next group
// shown, give their own copy's size and date, never a text kept from another row or group.
TEST(PLDupFileDetailListViewTest, RowsScrolledToAndOfAnotherGroupShowTheirOwnCopysSizeAndDate) {
    ContentPage page;
    page.group("a.txt", 40);
    page.group("b.txt", 3, "other bytes");
    page.build();
    for (std::size_t g = 0; g < page.model->dupFiles()->size(); ++g)
        for (std::size_t i = 0; i < page.groupAt(g)->items().size(); ++i) {
            const auto& copy = page.groupAt(g)->items()[i];
            auto attributes = *copy->fileAttributes();
            // Each copy's date is offset by (group × 1,000 + index) days: copy 1 of group 0 is
            // 86,400 seconds after copy 0, and group 1's copies start 1,000 days later.
            const auto day = static_cast<long>(g * 1000 + i) * 86'400;
            attributes.modified = platform::Clock::WallTime(std::chrono::seconds(1'000'000'000 + day));
            copy->setFileAttributes(attributes);
        }
    page.clickGroup(page.rowWithCopies(40));
    const duppage::CopyRows rows{page.copies()};
    QListView* view = page.copies()->listView;
    auto expectOwnTexts = [&](const char* where) {
        // No row under the mouse: a tinted row would differ from its neighbour whatever its date.
        QTest::mouseMove(page.copies()->descLabel, page.copies()->descLabel->rect().center());
        QApplication::processEvents();
        const auto whole = page.wholeRows();
        ASSERT_GE(whole.size(), 2u) << where;
        const QImage image = rows.shown();
        for (const int row : whole) {
            const QModelIndex index = page.copies()->listModel->index(row);
            const auto& copy = page.copies()->listModel->file(row);
            // Each row's date and size text must come from that row's own copy.
            EXPECT_EQ(index.data(dupfile::kDateTextRole).toString(), dupfile::dateText(*copy)) << where << ", row " << row;
            EXPECT_EQ(index.data(dupfile::kSizeTextRole).toString(), dupfile::sizeText(copy->fileSize()))
                << where << ", row " << row;
            EXPECT_GT(duppage::CopyRows::drawn(image.copy(PLDupFilePreListCell::timeRect(rows.row(row)))), 10)
                << where << ", row " << row;
        }
        // Two rows a day apart differ where the date is drawn.
        EXPECT_NE(image.copy(PLDupFilePreListCell::timeRect(rows.row(whole[0]))),
                  image.copy(PLDupFilePreListCell::timeRect(rows.row(whole[1]))))
            << where;
    };
    expectOwnTexts("at the top");
    // The click on the name gives the list keyboard focus before the Page Down presses.
    QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, PLDupFilePreListCell::titleRect(rows.row(0)).center());
    for (int i = 0; i < 3; ++i) QTest::keyClick(view, Qt::Key_PageDown);
    page.settle();
    ASSERT_GT(view->verticalScrollBar()->value(), 0);
    expectOwnTexts("after three pages");
    // The three-copy group reuses the same list, so its rows must not keep text left over from the
    // 40-copy group.
    page.clickGroup(page.rowWithCopies(3));
    ASSERT_EQ(page.copies()->listModel->rowCount(), 3);
    expectOwnTexts("in the other group");
}

TEST(PLDupFileDetailListViewTest, TheListsAutoSelectTicksAllButTheLastAndDeselectAllClearsThem) {
    ContentPage page;
    page.group("a.txt", 3, std::string(1000, 'x'));
    page.build();
    const duppage::CopyRows rows{page.copies()};
    auto click = [&](QWidget* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        page.settle();
    };
    struct Case {
        const char* name;
        PLPrimaryButton* button;
        std::vector<bool> ticked;
        int count;
    };
    // Auto select must tick the first two of three copies, 2 selected and 2,000 bytes; Deselect
    // All must leave none.
    for (const Case& c : {Case{"Auto Select", page.copies()->autoButton, {true, true, false}, 2},
                          Case{"Deselect All", page.copies()->cancelButton, {false, false, false}, 0}}) {
        click(c.button);
        const QImage screen = rows.onScreen();
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(duppage::CopyRows::ticked(screen, rows.checkBox(row)), c.ticked[static_cast<std::size_t>(row)])
                << c.name << ", row " << row;
        EXPECT_EQ(page.model->selectedCount(), c.count);
        // Each copy holds 1,000 bytes, so the selected size is the count times 1,000.
        EXPECT_EQ(page.model->selectedSize(), static_cast<std::uint64_t>(c.count) * 1000);
    }
}

namespace {

// One group: two copies of a folder with a long name.
void buildOneGroupOfTwoFolders(ContentPage& page) {
    // The name is long enough that the row has to make room for its badge.
    const std::string folder = "Photos of the summer holiday in the mountains, every day of it";
    // The same two files are written under c0 and c1, so the two folders match.
    for (const std::string copy : {"c0/", "c1/"})
        page.tree.file(copy + folder + "/beach.jpg", "sand and sea").file(copy + folder + "/cat.png", "whiskers");
    // The scan's result is given directly: one group made of the two folders.
    page.results.push_back({std::make_shared<PLFileObject>(page.tree.path("c0/" + folder).string()),
                            std::make_shared<PLFileObject>(page.tree.path("c1/" + folder).string())});
    page.build();
}

}  // namespace

// One group, two copies of a folder with a long name, no scroll bar: a tick on one copy turns the
// row's badge into "1 | 2", which the list shows whole, as the badge draws alone, and the row stays
// within the list once the window is narrower.
TEST(PLDupFileListViewTest, TheSelectionBadgeOfAGroupDrawsWholeWithoutAScrollBar) {
    ContentPage page;
    buildOneGroupOfTwoFolders(page);
    QListView* groups = page.list()->outlineView;
    ASSERT_EQ(groups->model()->rowCount(), 1);
    const duppage::CopyRows rows{page.copies()};
    rows.clickTick(0);
    page.settle();
    ASSERT_EQ(page.groupAt(0)->selectedFiles().size(), 1u);
    // The user makes the window narrower: the list with it.
    const int before = groups->viewport()->width();
    // Shrinks the window to 900 by 700 and resizes the content view to match, so the group list
    // becomes narrower.
    page.window.resize(900, 700);
    page.content->setGeometry(page.window.rect());
    page.settle();
    ASSERT_LT(groups->viewport()->width(), before);
    // The single row does not overflow, so no scroll bar takes any width.
    ASSERT_FALSE(groups->verticalScrollBar()->isVisible());

    // The text of the badge: its digits, green for the selected count, white for the copies.
    struct Glyphs {
        int green = 0, white = 0;
    };
    // Counts only opaque pixels: green ones with little red belong to the selected count, and ones
    // with all channels above 180 belong to the white number.
    auto glyphs = [](const QImage& image, const QRect& area) {
        Glyphs found;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 200) continue;
                if (pixel.green() > 150 && pixel.red() < 100) ++found.green;
                else if (pixel.red() > 180 && pixel.green() > 180 && pixel.blue() > 180) ++found.white;
            }
        return found;
    };
    // The badge alone, laid out on a shown widget that paints no background of its own.
    QWidget holder;
    auto* alone = new PLDupFileCellTagView(&holder);
    alone->setTagValue(std::make_pair(1, 2));
    holder.show();
    alone->adjustSize();
    QApplication::processEvents();
    // Renders the badge into a transparent image with children only and no window background, so
    // only the badge's own drawing is counted.
    QImage badge(alone->size(), QImage::Format_ARGB32);
    badge.fill(Qt::transparent);
    alone->render(&badge, QPoint(), QRegion(), QWidget::DrawChildren);
    const Glyphs whole = glyphs(badge, badge.rect());
    ASSERT_GT(whole.green, 5);
    ASSERT_GT(whole.white, 5);

    // What the list shows of its row, right of the group's name.
    QApplication::processEvents();
    const QImage list = groups->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QRect shown = groups->visualRect(groups->model()->index(0, 0)) & list.rect();
    ASSERT_GT(shown.width(), 200);
    // Keeps only the rightmost 120 points of the row, where the badge sits beside the name.
    shown.setLeft(shown.right() - 120);
    const Glyphs inRow = glyphs(list, shown);
    // At least nine tenths of the badge's own pixels must appear: 50 green pixels alone need 45 in
    // the row.
    EXPECT_GE(inRow.green, whole.green * 9 / 10) << "the selected count is cut";
    EXPECT_GE(inRow.white, whole.white * 9 / 10) << "the number of copies is cut";
    // The row must also end inside the list's viewport.
    EXPECT_LE(groups->visualRect(groups->model()->index(0, 0)).right(), groups->viewport()->rect().right())
        << "the row reaches past the list's right edge";
}

namespace {

// The width a label had at each of its paints, beside the width its text asks for.
class PaintedWidths : public QObject {
public:
    std::vector<std::pair<int, int>> paints;

    // Records the widget's width and the width its size hint asks for on every paint. Returning
    // false lets the paint go ahead.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Assumes the filter is installed only on widgets.
            auto* label = static_cast<QWidget*>(watched);
            paints.emplace_back(label->width(), label->sizeHint().width());
        }
        return false;
    }
};

}  // namespace

// The user points at the only group (the row lights up), then ticks one copy in the copy list: the
// row's next paint, which stays on screen while nothing else moves, draws "1 | 2" whole, not with
// the width the badge had for "2".
TEST(PLDupFileListViewTest, TheSelectionBadgeDrawsWholeOnItsFirstPaintAfterTheRowWasPointedAt) {
    ContentPage page;
    buildOneGroupOfTwoFolders(page);
    QListView* groups = page.list()->outlineView;
    ASSERT_EQ(groups->model()->rowCount(), 1);
    // The list paints its rows through one cell that is never shown: its labels' paints are the row's.
    PLDupFileListCell* cell = nullptr;
    // The last hidden PLDupFileListCell found is taken to be the cell that paints the list's rows.
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* found = qobject_cast<PLDupFileListCell*>(widget); found && !found->isVisible()) cell = found;
    ASSERT_NE(cell, nullptr);
    PaintedWidths selected, copies;
    cell->selectTagView->leftLabel->installEventFilter(&selected);
    cell->selectTagView->rightLabel->installEventFilter(&copies);

    // Hovering the row and then grabbing the viewport paints the row in its hovered state.
    QTest::mouseMove(groups->viewport(), groups->visualRect(groups->model()->index(0, 0)).center());
    QApplication::processEvents();
    groups->viewport()->grab();
    const duppage::CopyRows rows{page.copies()};
    // Moves onto the copy list's check box, so the group row is no longer under the mouse.
    QTest::mouseMove(rows.viewport(), rows.checkBox(0).center());
    QApplication::processEvents();
    // Clears earlier paints so that only paints after the tick are checked.
    selected.paints.clear();
    copies.paints.clear();
    rows.clickTick(0);
    page.settle();
    ASSERT_EQ(page.groupAt(0)->selectedFiles().size(), 1u);
    // The grab forces the row to repaint with "1 | 2".
    groups->viewport()->grab();

    // There must be at least one paint after the tick, so the width checks have something to
    // check.
    ASSERT_FALSE(selected.paints.empty());
    for (const auto& [width, asks] : selected.paints) EXPECT_GE(width, asks) << "the selected count was drawn cut";
    for (const auto& [width, asks] : copies.paints) EXPECT_GE(width, asks) << "the number of copies was drawn cut";
}

// A finished scan's rows may lie on a share whose server no longer answers: their icons and kinds
// are read on the scan's worker, and painting them looks nothing up on the main thread. This test
// runs itself again in a child, under a trap that counts the main thread's lookups of a name.
TEST(PLDupFileDetailListViewTest, PaintedRowsAreNeverLookedUpOnTheMainThread) {
    // The page's two names are paired with false and the control name with true. A run passes only
    // if the trap sees the control lookup and none of the page's names on the main thread.
    kxptest::expectLookupsOfThisTest(
        [] {
            namespace fs = std::filesystem;
            ContentPage page;
            // Made, and at the end taken, on a thread of their own, as a scan finds them: every
            // lookup of the names the main thread makes is the page's.
            std::thread([&page] {
                page.group("painted-file.txt", 2);
                std::vector<std::shared_ptr<PLFileInterface>> folders;
                for (const char* copy : {"d0", "d1"}) {
                    const std::string folder = std::string(copy) + "/painted-folder";
                    page.tree.file(folder + "/inner.txt", "the same folder");
                    folders.push_back(std::make_shared<PLFileObject>(page.tree.path(folder).string()));
                }
                page.results.push_back(folders);
            }).join();
            // The model is built and the rows are painted on the main thread, the only thread the
            // trap counts.
            page.build();
            ASSERT_EQ(page.model->dupFiles()->size(), 2u);
            const duppage::CopyRows rows{page.copies()};
            for (int group = 0; group < 2; ++group) {
                SCOPED_TRACE(group);
                // Each group is clicked in turn, and every row of it must show an icon of more
                // than 100 drawn pixels.
                page.clickGroup(group);
                ASSERT_EQ(page.copies()->listModel->rowCount(), 2);
                const QImage screen = rows.onScreen();
                for (int row = 0; row < 2; ++row)
                    EXPECT_GT(duppage::CopyRows::drawn(screen.copy(PLDupFilePreListCell::iconRect(rows.row(row)))), 100)
                        << "row " << row << " shows no icon";
            }
            // A lookup of the test's own on the main thread, so the trap is seen to count this run.
            std::error_code ec;
            EXPECT_FALSE(fs::exists(kxptest::TestEnvironment::current().home() / "trap-sees-the-run", ec));
            // The files are removed on another thread, so the removal's lookups are not counted
            // against the page.
            std::thread([&page] { fs::remove_all(page.tree.root()); }).join();
        },
        {{"painted-file.txt", false}, {"painted-folder", false}, {"trap-sees-the-run", true}},
        kxptest::LookupThreads::main);
}
