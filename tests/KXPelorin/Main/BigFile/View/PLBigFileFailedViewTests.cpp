/*
 * Tests the failed-removal dialog and the removal confirm dialog over a scanned folder of four
 * files, two of them marked as failed. The fixture scans the files into the shared view model and
 * sets ticks and failures directly on its entries; each test then builds a dialog that reads those
 * entries and drives it through buttons, cell toggles or real mouse and tooltip events. Layout
 * checks compare the part rectangles a cell computes for a full-width row with the list's geometry
 * and with what the grabbed viewport draws, so part positions and painting must agree.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileFailedView.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <set>
#include <string>

#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileCleanedView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileConfirmView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailCollectionViewItem.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileSelectedTableCell.h"
#include "KXPelorin/Main/BigFile/View/PLCheckBoxButton.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "Platform/Workspace.h"
#include "support/FileManagerOwner.h"
#include "tests/KXPelorin/Main/BigFile/BigFilePageFixture.h"
#include "tests/KXPelorin/Main/BigFile/View/DrawnRows.h"

namespace {

using namespace bigpagetest;

// Two of the four files ticked and failed, as a removal leaves them.
class PLBigFileFailedViewTest : public testing::Test {
protected:
    // Every entry is ticked and failed-checked, but only movie.mp4 and song.mp3 are failed; failed
    // keeps those two in the view model's order, which the tests use as failed[0] and failed[1].
    void SetUp() override {
        makeFiles(scanFolder(), fourFiles());
        scanIntoViewModel(clock, scanFolder());
        for (const auto& e : PLBigFileViewModel::sharedInstance().dataArray()) {
            e->setIsChecked(true);
            const bool fails = e->fileName() == "movie.mp4" || e->fileName() == "song.mp3";
            e->setIsFailed(fails);
            e->setIsFailedChecked(true);
            if (fails) failed.push_back(e);
        }
    }
    // Ten files more, every one ticked and failed with its reason: neither dialog shows all
    // fourteen at once, so its list shows its scroll bar once it has laid the rows out.
    void failFourteen() {
        std::vector<FileSpec> more;
        // Names run from clip-0.mp4 to clip-9.mp4, and sizes rise from 80,000,000 by one byte
        // each, so every name and size is distinct.
        for (int i = 0; i < 10; ++i) more.push_back({"clip-" + std::to_string(i) + ".mp4", 80'000'000u + i, 3});
        makeFiles(scanFolder(), more);
        // The rescan leaves the view model with the first four files plus the ten new ones; the
        // loop then marks all of them, the first four included, as failed with the same reason.
        scanIntoViewModel(clock, scanFolder());
        for (const auto& e : PLBigFileViewModel::sharedInstance().dataArray()) {
            e->setIsChecked(true);
            e->setIsFailed(true);
            e->setIsFailedChecked(true);
            e->setFailDesc("The file is in use.");
        }
    }
    DrivingClock clock;
    std::vector<std::shared_ptr<PLLargeFileScanningResultEntry>> failed;
};

// Where a row of the list's own width puts the parts of its first entry: where the list draws them.
PLBigFileSelectedTableCell::Parts drawnParts(const QListView& list, PLBigFileSelectedTableCell::CellType type) {
    // Part rectangles are asked for a row spanning the whole viewport width at the first row's top
    // and height. The list's model must be a PLBigFileDetailModel with at least one row for the
    // cast and entryAt(0).
    const QRect viewport = list.viewport()->rect();
    const QRect row = list.visualRect(list.model()->index(0, 0));
    const auto entry = static_cast<PLBigFileDetailModel*>(list.model())->entryAt(0);
    return PLBigFileSelectedTableCell(type).partsFor(QRect(viewport.left(), row.top(), viewport.width(), row.height()),
                                                     *entry);
}

}  // namespace

TEST_F(PLBigFileFailedViewTest, TickingDecidesSelectAllAndShredFiles) {
    PLBigFileFailedView view;
    view.show();
    // After reset() the view lists only the two failed entries, each row 68 pixels high.
    view.reset();
    ASSERT_EQ(view.model()->rowCount(), 2);
    EXPECT_EQ(view.tableView()->visualRect(view.model()->index(0)).height(), 68);
    struct Step {
        const char* what;
        std::function<void()> act;
        int box;
        bool shred;
    };
    // Each step acts and then gives the expected select-all state (1 all ticked, 0 none, -1 mixed)
    // and whether Shred Files is enabled; steps run in order, each starting from the state the
    // last one left.
    const std::vector<Step> steps = {
        {"both ticked", [] {}, 1, true},
        {"untick one", [&] { PLBigFileSelectedTableCell::toggleSelect(failed[0], false); }, -1, true},
        {"untick both", [&] { PLBigFileSelectedTableCell::toggleSelect(failed[1], false); }, 0, false},
        {"box off → on", [&] { view.selectAllBtn()->click(); }, 1, true},
        {"box on → off", [&] { view.selectAllBtn()->click(); }, 0, false},
        {"tick one", [&] { PLBigFileSelectedTableCell::toggleSelect(failed[0], true); }, -1, true},
        {"box mixed → on", [&] { view.selectAllBtn()->click(); }, 1, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(view.selectAllBtn()->state(), step.box);
        EXPECT_EQ(view.forceDeleteBtn()->isEnabled(), step.shred);
        // A mixed box says nothing about single entries, so their ticks are compared only when the
        // box is fully on or off.
        if (step.box != -1) {
            for (const auto& e : failed) EXPECT_EQ(e->isFailedChecked(), step.box == 1);
        }
    }
    int shreds = 0;
    view.forceDeleteEvent = [&] { ++shreds; };
    view.selectAllBtn()->click();  // off
    view.forceDeleteClicked();
    EXPECT_EQ(shreds, 0) << "a disabled Shred Files does nothing";
    // Turning the box back on ticks both entries and enables Shred Files, so this call reaches
    // forceDeleteEvent exactly once.
    view.selectAllBtn()->click();
    view.forceDeleteClicked();
    EXPECT_EQ(shreds, 1);
}

TEST_F(PLBigFileFailedViewTest, TheTitleCountsTheFailedFilesAndOneReadsInTheSingular) {
    // English is forced so the expected wording matches; the variable is unset at the end.
    setenv("LANGUAGE", "en", 1);
    PLBigFileFailedView view;
    view.reset();
    // The title is rich text; QTextDocumentFragment strips the markup before the wording is
    // compared.
    const auto title = [&] { return QTextDocumentFragment::fromHtml(view.countedTitle()->text()).toPlainText(); };
    EXPECT_TRUE(title().startsWith("2 files could not be deleted. Shred them")) << title().toStdString();
    // With one failure left, reset() rebuilds the title, which must switch to "file" and "it".
    failed[1]->setIsFailed(false);
    view.reset();
    EXPECT_TRUE(title().startsWith("1 file could not be deleted. Shred it")) << title().toStdString();
    unsetenv("LANGUAGE");
}

TEST_F(PLBigFileFailedViewTest, TheGreenNumberIsTheSubstitutedCountItself) {
    // A format whose text holds the same digit before the count.
    const QString line = PLBigFileDialogFrame::numberLine("%ld of 2 files", 2, QString(), QColor("#ffffff"),
                                                          QColor("#00b743"), true, 20);
    // The count 2 sits in its own bold 20px span, its colour written with an ff alpha prefix.
    EXPECT_TRUE(line.contains("color:#ff00b743;font-weight:bold;font-size:20px\">2</span>")) << line.toStdString();
    EXPECT_TRUE(line.contains(">1 of 2 files") == false);
    // The rest of the format, its own 2 unchanged, closes the line in a separate span.
    EXPECT_TRUE(line.endsWith(" of 2 files</span>")) << line.toStdString();

    PLBigFileCleanedView cleaned;
    // 1,500,000,000 bytes must read 1.50 GB: 1,000,000,000 bytes to the gigabyte, two decimals.
    cleaned.setSize(1'500'000'000);
    cleaned.setCount(0);
    // A count of zero leaves the count label empty instead of showing 0.
    EXPECT_TRUE(cleaned.countlabel()->text().isEmpty());
    EXPECT_TRUE(cleaned.sizelabel()->text().contains("1.50 GB")) << cleaned.sizelabel()->text().toStdString();
    cleaned.setCount(3);
    // A count of 3 shows as a bold 16px span in the same green, and the text also holds a
    // fullwidth comma.
    EXPECT_TRUE(cleaned.countlabel()->text().contains("#ff00b743;font-weight:bold;font-size:16px\">3</span>"));
    EXPECT_TRUE(cleaned.countlabel()->text().contains("，"));
}

TEST_F(PLBigFileFailedViewTest, TheConfirmDialogListsTheTickedFilesAndItsButtonsOnlyCallBack) {
    PLBigFileConfirmView confirm;
    // The confirm dialog has a 720×560 size and lists every ticked entry, which after SetUp is all
    // four files, failed or not.
    EXPECT_EQ(confirm.size(), QSize(720, 560));
    std::set<std::string> names;
    for (const auto& e : static_cast<PLBigFileDetailModel*>(confirm.tableView()->model())->entries())
        names.insert(e->fileName());
    EXPECT_EQ(names, (std::set<std::string>{"manual.pdf", "backup.zip", "song.mp3", "movie.mp4"}));
    // With no callbacks set, the click must be harmless; the counters are set afterwards, so only
    // the clicks below are counted.
    confirm.removeButton()->click();  // nothing set: nothing happens
    int confirmed = 0, cancelled = 0;
    confirm.confirmEvent = [&] { ++confirmed; };
    confirm.cancelEvent = [&] { ++cancelled; };
    confirm.removeButton()->click();
    confirm.cancelButton()->click();
    // Each button calls only its own callback, once per click.
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(cancelled, 1);
}

// The user points at the first row of either dialog. Each row stays inside the list, and the row's
// last part (the size, or the failure's warning) is drawn 24 points short of the list's right edge.
TEST_F(PLBigFileFailedViewTest, TheRowsOfALongListStayInsideEitherDialogOnceItsScrollBarShows) {
    // Fourteen rows are more than either dialog's list shows, so a vertical scroll bar appears and
    // narrows the viewport the rows must fit.
    failFourteen();
    PLBigFileConfirmView confirm;
    PLBigFileFailedView failedView;
    failedView.reset();
    using Type = PLBigFileSelectedTableCell::CellType;
    struct Dialog {
        const char* what;
        QWidget* view;
        QListView* list;
        Type type;
    };
    for (const auto& dialog : {Dialog{"confirm", &confirm, confirm.tableView(), Type::Selected},
                               Dialog{"failed", &failedView, failedView.tableView(), Type::FailedTryDelete}}) {
        SCOPED_TRACE(dialog.what);
        dialog.view->show();
        QListView* list = dialog.list;
        ASSERT_EQ(list->model()->rowCount(), 14);
        const QRect row = list->visualRect(list->model()->index(0, 0));
        // Moving the pointer onto the first row and letting pending events run puts hover drawing
        // and the scroll bar in place before any geometry is read.
        QTest::mouseMove(list->viewport(), row.center());
        QApplication::processEvents();
        ASSERT_TRUE(list->verticalScrollBar()->isVisible());

        const QRect viewport = list->viewport()->rect();
        EXPECT_LE(rowsRightEdge(*list), viewport.right()) << "a row reaches past the list's right edge";
        const auto parts = drawnParts(*list, dialog.type);
        // A confirm row ends with the size, a failed row with its status warning.
        const QRect last = dialog.type == Type::Selected ? parts.size : parts.status;
        // With a viewport whose right edge is at 600, the last part must end at 576.
        ASSERT_EQ(viewport.right() - last.right(), 24);
        // What the row draws, above its separator line.
        const Ink ink = inkIn(drawnRows(*list), QRect(viewport.left(), row.top(), viewport.width(), row.height() - 1));
        // The drawn ink's right edge must fall within the part's last five columns, from
        // last.right() - 4 to last.right().
        EXPECT_LE(ink.right, last.right()) << "the row's last part is drawn nearer the right edge";
        EXPECT_GE(ink.right, last.right() - 4) << "the row's last part is not drawn";
        // Hiding the dialog before the next loop keeps one dialog on screen at a time.
        dialog.view->hide();
    }
}

// In a failed list that scrolls, the user clicks the drawn "Manual removal" near its left end: the
// file manager shows the file. Pointing at the drawn warning tells why the file stayed.
TEST_F(PLBigFileFailedViewTest, AClickOnTheDrawnManualRemovalOfALongListShowsTheFile) {
    // Receives the file manager calls the view makes; waitForCalls and calls() read them below.
    kxptest::FileManagerOwner fileManager;
    failFourteen();
    PLBigFileFailedView view;
    view.reset();
    view.show();
    QListView* list = view.tableView();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    QTest::mouseMove(list->viewport(), row.center());
    QApplication::processEvents();
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    const auto parts = drawnParts(*list, PLBigFileSelectedTableCell::CellType::FailedTryDelete);
    const auto entry = view.model()->entryAt(0);

    // The point is 3 pixels inside the warning's left edge, at its vertical middle, so it lands on
    // the drawn warning.
    const QPoint warning(parts.status.left() + 3, parts.status.center().y());
    // Sending a ToolTip help event directly sets the tooltip without waiting for the pointer to
    // rest.
    QHelpEvent help(QEvent::ToolTip, warning, list->viewport()->mapToGlobal(warning));
    QApplication::sendEvent(list->viewport(), &help);
    EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText().toStdString(), "The file is in use.");
    // Hiding the tooltip keeps it off the row that is clicked next.
    QToolTip::hideText();

    const QPoint manual(parts.manual.left() + 3, parts.manual.center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, manual);
    ASSERT_TRUE(fileManager.waitForCalls(1)) << "the click reached nothing";
    // The file manager must get exactly one argument: the file URL of the first row's path.
    EXPECT_EQ(fileManager.calls().front(), std::vector<std::string>{platform::Workspace::fileURL(entry->filePath())});
}

// The user points at a row of the confirm dialog, where its arrow shows, and clicks the arrow: the
// file manager shows that file.
TEST_F(PLBigFileFailedViewTest, AClickOnTheArrowOfAConfirmRowShowsTheFile) {
    kxptest::FileManagerOwner fileManager;
    PLBigFileConfirmView confirm;
    confirm.show();
    QListView* list = confirm.tableView();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    QTest::mouseMove(list->viewport(), row.center());
    QApplication::processEvents();
    const auto parts = drawnParts(*list, PLBigFileSelectedTableCell::CellType::Selected);
    // After hovering, the cell must report a non-empty arrow rectangle to click.
    ASSERT_FALSE(parts.finder.isEmpty());
    const auto entry = static_cast<PLBigFileDetailModel*>(list->model())->entryAt(0);

    // The pointer moves onto the arrow first, so the row is hovered where it is pressed.
    QTest::mouseMove(list->viewport(), parts.finder.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, parts.finder.center());
    ASSERT_TRUE(fileManager.waitForCalls(1)) << "the click on the arrow reached nothing";
    EXPECT_EQ(fileManager.calls().front(), std::vector<std::string>{platform::Workspace::fileURL(entry->filePath())});
}
