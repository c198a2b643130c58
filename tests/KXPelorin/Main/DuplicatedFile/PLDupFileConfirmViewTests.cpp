/*
 * Tests the duplicate page's widgets by showing them and reading their pixels. It covers the
 * confirm dialog's file rows (layout, hover tint, reveal button, scrolling clear of the scroll
 * bar), the delete tip's Yes and No buttons, the page's animations and file icons without an icon
 * theme. ConfirmDialog creates real files in a temporary tree and hands them to the view. It
 * records reveal requests instead of carrying them out. Most checks count non-transparent pixels
 * inside a cell's sub-rectangles, so they prove something is drawn where it belongs rather than
 * what exactly.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <QVariantAnimation>

#include <chrono>
#include <string>
#include <vector>

#include "DupPageFixtures.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/Main/Common/FileIcon.h"
#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileCleaningView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileConfirmView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileDetailListView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileStartView.h"
#include "PLLib/Appearance/PLLabel.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace {

// Pixels that are not fully transparent.
int drawnPixels(const QImage& image) {
    // Counts every pixel with any alpha; a region counting 0 was left untouched, which the tests
    // use to mean empty.
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ++drawn;
    return drawn;
}

// The pixels of a widget as the window shows them.
QImage shown(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// Mostly green: the primary button's colour.
bool greenish(QRgb pixel) { return qGreen(pixel) > qRed(pixel) + 60 && qGreen(pixel) > qBlue(pixel) + 30; }

// One confirm dialog over `count` real files. Members are initialised in declaration order, so the
// window exists before the view that takes it as parent.
struct ConfirmDialog {
    kxptest::FixtureTree tree{kxptest::TestEnvironment::current().tmp() / "confirm"};
    QWidget window;
    // Owned by the window through Qt parenting and deleted with it, so the fixture never deletes
    // it itself.
    PLDupFileConfirmView* view = new PLDupFileConfirmView(&window);
    std::vector<std::shared_ptr<PLFileObject>> files;
    std::vector<std::string> revealed;

    explicit ConfirmDialog(int count) {
        AnimationScale::set(0);
        for (int i = 0; i < count; ++i) {
            // Each file sits in its own folder with the same content and the same time, so rows
            // differ only in name and path; count 3 gives "folder-0/report 0.txt" to
            // "folder-2/report 2.txt".
            const std::string rel = "folder-" + std::to_string(i) + "/report " + std::to_string(i) + ".txt";
            tree.file(rel, "content of the report");
            tree.modified(rel, platform::Clock::WallTime(std::chrono::seconds(1'700'000'000)));
            files.push_back(std::make_shared<PLFileObject>(tree.path(rel).string()));
        }
        view->setSelectedFiles(files);
        // Replacing the cell's revealFile hook turns a click on the reveal button into a recorded
        // path that the hover test can compare.
        view->cell->revealFile = [this](const std::string& path) { revealed.push_back(path); };
        window.resize(720, 560);
        window.show();
        // Lets the show and layout events run so geometry and grabs below see the laid-out dialog.
        QApplication::processEvents();
    }
    // The item's visual rect passed through the cell's rowRect gives the drawn row inside the
    // item, the rectangle whose height is kRowHeight.
    QRect rowRect(int row) const {
        return PLDupFileConfirmCell::rowRect(view->listView->visualRect(view->listView->model()->index(row, 0)));
    }
    QWidget* viewport() const { return view->listView->viewport(); }
};

}  // namespace

TEST(PLDupFileConfirmViewTest, EachRowShowsIconNameAndSizeInsetFromTheDialogsEdge) {
    ConfirmDialog d(3);
    EXPECT_EQ(d.view->size(), QSize(720, 560));
    ASSERT_EQ(d.view->listView->model()->rowCount(), 3);
    EXPECT_EQ(d.view->listView->model()->index(1, 0).data().toString(), QStringLiteral("report 1.txt"));
    const QRect row = d.rowRect(0);
    EXPECT_EQ(row.height(), PLDupFileConfirmCell::kRowHeight);
    // Consecutive rows are one row height plus kSpacing apart, so the spacing lies between drawn
    // rows, not inside them.
    EXPECT_EQ(d.rowRect(1).top() - row.top(), PLDupFileConfirmCell::kRowHeight + PLDupFileConfirmCell::kSpacing);
    // The list starts 70 below the dialog's top and leaves the 76-point button bar free.
    const QPoint listTop = d.view->listView->mapTo(d.view, QPoint(0, 0));
    EXPECT_EQ(listTop.y(), 70);
    // The list's bottom is 76 above the dialog's bottom, leaving the button bar outside the list.
    EXPECT_EQ(d.view->height() - (listTop.y() + d.view->listView->height()), 76);
    const QImage image = shown(d.viewport());
    // Nothing is drawn along the dialog's edge; the icon sits 24 in, the size ends 40 before the right.
    for (int x = 0; x < 20; ++x)
        for (int y = row.top(); y <= row.bottom(); ++y) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
    // Each part is checked only for some drawn pixels, with thresholds low enough that font and
    // icon rendering do not matter.
    EXPECT_GT(drawnPixels(image.copy(PLDupFileConfirmCell::iconRect(row))), 50);
    EXPECT_GT(drawnPixels(image.copy(PLDupFileConfirmCell::titleRect(row))), 20);
    EXPECT_GT(drawnPixels(image.copy(PLDupFileConfirmCell::pathRect(row))), 20);
    EXPECT_GT(drawnPixels(image.copy(PLDupFileConfirmCell::sizeRect(row))), 10);
    EXPECT_GT(drawnPixels(image.copy(PLDupFileConfirmCell::timeRect(row))), 10);
    // The size column ends 40 inside the row's right edge; the scrolling test checks that this gap
    // stays empty.
    EXPECT_EQ(PLDupFileConfirmCell::sizeRect(row).right(), row.right() - 40);
    EXPECT_GE(PLDupFileConfirmCell::iconRect(row).left(), 24);
}

TEST(PLDupFileConfirmViewTest, HoverTintsTheRowAndShowsTheRevealButtonWhichKeepsTheDialogUp) {
    ConfirmDialog d(2);
    const QRect row = d.rowRect(0);
    const QRect finder = PLDupFileConfirmCell::finderRect(row);
    const QImage before = shown(d.viewport());
    // Before hover the reveal button's area is fully transparent.
    EXPECT_EQ(drawnPixels(before.copy(finder)), 0);
    // The mouse goes 300 into the row, away from the button, to show that hovering anywhere on the
    // row brings the button up.
    QTest::mouseMove(d.viewport(), QPoint(row.left() + 300, row.center().y()));
    QApplication::processEvents();
    const QImage hovered = shown(d.viewport());
    EXPECT_GT(drawnPixels(hovered.copy(finder)), 20);
    // A pixel near the row's top-left corner gains alpha: that is the hover tint.
    EXPECT_GT(qAlpha(hovered.pixel(row.left() + 5, row.top() + 5)), 0);
    // The other row stays as it was.
    EXPECT_EQ(drawnPixels(hovered.copy(PLDupFileConfirmCell::finderRect(d.rowRect(1)))), 0);
    // A click on the button's centre reports the path of the file in that row, here the first
    // file.
    QTest::mouseClick(d.viewport(), Qt::LeftButton, {}, finder.center());
    ASSERT_EQ(d.revealed.size(), 1u);
    EXPECT_EQ(d.revealed.front(), d.files.front()->filePath());
    // A click elsewhere on the row neither selects it nor reveals anything.
    QTest::mouseClick(d.viewport(), Qt::LeftButton, {}, QPoint(row.left() + 100, row.center().y()));
    EXPECT_EQ(d.revealed.size(), 1u);
    // Rows are not selectable: the click left no selected index.
    EXPECT_TRUE(d.view->listView->selectionModel()->selectedIndexes().isEmpty());
}

// A list long enough to scroll: every row, at the top and after the wheel has taken it to the
// end, ends left of the scroll bar, with its size and date drawn whole inside the list.
TEST(PLDupFileConfirmViewTest, RowsOfALongListStayClearOfTheScrollBar) {
    // Thirty rows are enough for the list to need a vertical scroll bar in the 560-high dialog.
    ConfirmDialog d(30);
    // No row is under the mouse: a tinted row would fill its gap.
    QTest::mouseMove(d.viewport(), d.viewport()->rect().center());
    // The first move may leave a row hovered; moving onto the title label takes the mouse off the
    // list altogether.
    QTest::mouseMove(d.view->titleLabel, d.view->titleLabel->rect().center());
    QApplication::processEvents();
    QListView* list = d.view->listView;
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_GT(bar->maximum(), 0);
    // Both the bar's left edge and the viewport's right edge are mapped into list coordinates, so
    // each row's right edge is compared in one coordinate system.
    const int barLeft = bar->mapTo(list, QPoint(0, 0)).x();
    const int viewportRight = d.viewport()->mapTo(list, QPoint(d.viewport()->width(), 0)).x();
    auto expectClear = [&](const char* where) {
        const QImage image = shown(d.viewport());
        int checked = 0;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QRect item = d.rowRect(row);
            // Rows partly scrolled out are skipped; only rows wholly inside the viewport are
            // checked, and at least five must be.
            if (!d.viewport()->rect().contains(item)) continue;
            ++checked;
            const int right = d.viewport()->mapTo(list, item.topRight()).x();
            EXPECT_LT(right, barLeft) << where << ", row " << row;
            EXPECT_LT(right, viewportRight) << where << ", row " << row;
            for (const QRect& part : {PLDupFileConfirmCell::sizeRect(item), PLDupFileConfirmCell::timeRect(item)}) {
                EXPECT_TRUE(d.viewport()->rect().contains(part)) << where << ", row " << row;
                EXPECT_GT(drawnPixels(image.copy(part)), 10) << where << ", row " << row;
            }
            // The gap of 40 right of the size is as wide as in a short list, and empty.
            const QRect gap(PLDupFileConfirmCell::sizeRect(item).right() + 1, item.top(), 40, item.height());
            // The gap's right edge matching the row's shows the size column still ends 40 before
            // the row's edge with the bar present.
            EXPECT_EQ(gap.right(), item.right()) << where << ", row " << row;
            EXPECT_EQ(drawnPixels(image.copy(gap)), 0) << where << ", row " << row;
        }
        EXPECT_GE(checked, 5) << where;
    };
    expectClear("at the top");
    // Each event is one standard wheel notch downward (−120). The loop stops at the bar's maximum
    // or after 40 notches, so a list that never reaches the end fails the assertion below instead
    // of looping forever.
    for (int i = 0; i < 40 && bar->value() < bar->maximum(); ++i) {
        const QPointF at = d.viewport()->rect().center();
        QWheelEvent wheel(at, d.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // The wheel event is sent to the viewport synchronously, then processEvents lets the
        // scroll and repaint happen before the next notch.
        QApplication::sendEvent(d.viewport(), &wheel);
        QApplication::processEvents();
    }
    ASSERT_EQ(bar->value(), bar->maximum());
    expectClear("at the end");
}

TEST(PLDupFileDeleteTipViewTest, TheLogoTopsTheQuestionAndTheSafeNoIsTheGreenButtonBesideYes) {
    QWidget window;
    auto* tip = new PLDupFileDeleteTipView(&window);
    tip->setDesc(QStringLiteral("photo.jpg"));
    window.resize(294, 278);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(tip->size(), QSize(294, 278));
    // A 64-wide logo in a 294-wide tip sits at x = (294 − 64) / 2 = 115, centred; it starts 36
    // from the top.
    EXPECT_EQ(tip->logoView->geometry(), QRect(115, 36, 64, 64));
    EXPECT_GT(drawnPixels(shown(tip->logoView)), 100);
    // The title starts 12 below the logo's bottom edge, 36 + 64 + 12 = 112.
    EXPECT_EQ(tip->titleLabel->geometry().top(), 36 + 64 + 12);
    EXPECT_TRUE(tip->descLabel->text().contains(QStringLiteral("photo.jpg")));
    // Side by side along the bottom: Yes on the left, No on the right.
    EXPECT_EQ(tip->yesButton->geometry(), QRect(24, 278 - 36 - 44, 117, 44));
    // No sits 24 from the right edge at x = 294 − 24 − 117 = 153. Both buttons' tops are 278 − 36
    // − 44 = 198, 36 above the bottom.
    EXPECT_EQ(tip->noButton->geometry(), QRect(294 - 24 - 117, 278 - 36 - 44, 117, 44));
    const QImage image = shown(tip);
    // Ten points in and 22 down is the vertical middle of a 44-high button, clear of its rounded
    // corners.
    const QPoint noInside = tip->noButton->geometry().topLeft() + QPoint(10, 22);
    const QPoint yesInside = tip->yesButton->geometry().topLeft() + QPoint(10, 22);
    // Only No is filled with the primary green; Yes is drawn another way.
    EXPECT_TRUE(greenish(image.pixel(noInside)));
    EXPECT_FALSE(greenish(image.pixel(yesInside)));
    int yes = 0, no = 0;
    tip->sureDeleteFile = [&] { ++yes; };
    tip->notDeleteFile = [&] { ++no; };
    // Each button calls only its own handler: one click each gives exactly one count each.
    QTest::mouseClick(tip->noButton, Qt::LeftButton, {}, tip->noButton->rect().center());
    QTest::mouseClick(tip->yesButton, Qt::LeftButton, {}, tip->yesButton->rect().center());
    EXPECT_EQ(no, 1);
    EXPECT_EQ(yes, 1);
}

TEST(PLDupFilePageAnimationTest, TheScanAndRemovalAnimationsDrawFramesThatMove) {
    AnimationScale::set(1);
    // No removal task is needed: only the start view's animation reads this model.
    auto viewModel = PLDupFileViewModel::create(std::make_shared<PLDuplicateFileTask>(), nullptr, [](int) {});
    QWidget window;
    window.resize(1100, 760);
    auto* start = new PLDupFileStartView(viewModel, &window);
    auto* scanning = new PLDupFileScanningView(&window);
    auto* cleaning = new PLDupFileCleaningView(&window);
    auto* cleaned = new PLDupFileCleanedView(&window);
    // Only the start and scanning views are resized; the cleaning and cleaned views keep the size
    // they give themselves.
    for (QWidget* view : {static_cast<QWidget*>(start), static_cast<QWidget*>(scanning)}) view->resize(1100, 760);
    window.show();
    // Without prepareForScan the scanning view's animation would not be playing, as the "scanning"
    // case expects.
    scanning->prepareForScan();
    QApplication::processEvents();
    struct Case {
        const char* what;
        PLAnimationView* view;
        PLAnimationView::LoopMode mode;
        bool playing;
    };
    for (const Case& c : {Case{"still before a scan", start->animationView, PLAnimationView::LoopMode::loop, false},
                          Case{"scanning", scanning->animationView, PLAnimationView::LoopMode::loop, true},
                          Case{"removing", cleaning->animationView, PLAnimationView::LoopMode::loop, true},
                          Case{"removed", cleaned->animationView, PLAnimationView::LoopMode::playOnce, true}}) {
        ASSERT_TRUE(c.view) << c.what;
        EXPECT_TRUE(c.view->isLoaded()) << c.what;
        EXPECT_EQ(c.view->loopMode(), c.mode) << c.what;
        EXPECT_EQ(c.view->isAnimationPlaying(), c.playing) << c.what;
        const QImage first = shown(c.view);
        EXPECT_GT(drawnPixels(first), 100) << c.what;
        // A still animation is only checked to draw a frame; there is no later frame to compare.
        if (!c.playing) continue;
        // Moved on by the player's own clock, no waiting: a later frame differs.
        auto* player = c.view->findChild<QVariantAnimation*>();
        ASSERT_TRUE(player) << c.what;
        player->setCurrentTime(player->duration() / 2);
        EXPECT_NE(shown(c.view), first) << c.what;
    }
    AnimationScale::set(0);
}

TEST(FileIconTest, RowsGetAFileOrFolderPictureWithoutAnIconTheme) {
    kxptest::FixtureTree tree(kxptest::TestEnvironment::current().tmp() / "icons");
    // FixtureTree::file returns the tree, so calls chain. "folder" exists only as the parent of
    // inner.txt, and the unknown extension forces the fallback picture.
    tree.file("folder/inner.txt", "x").file("plain.unknownkind", "x");
    for (const char* rel : {"folder", "plain.unknownkind"}) {
        PLFileObject file(tree.path(rel).string());
        const QPixmap pixmap = FileIcon::pixmapFor(&file, QSize(32, 32));
        ASSERT_FALSE(pixmap.isNull()) << rel;
        EXPECT_GT(drawnPixels(pixmap.toImage()), 100) << rel;
    }
    // The two values of ownPixmap's flag give different images, so folders and files can be told
    // apart.
    EXPECT_NE(FileIcon::ownPixmap(true, QSize(32, 32)).toImage(), FileIcon::ownPixmap(false, QSize(32, 32)).toImage());
}
