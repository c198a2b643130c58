/*
 * Drives PLCleanSplitView against a scanned Page, checking the slider rows on the left and the
 * group detail on the right. Each test builds a Result, which scans the given groups into the
 * page's model, lays the split view out in an 860 by 520 host, shows it and drains the main queue
 * so queued layout and loading have run. Tests reach rows through row(), which looks a cell up by
 * its group's raw type, and the detail through detail(), then act with click and hover. A checkbox
 * click rebuilds the rows from the model, so row() is called again after each one.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <sys/stat.h>

#include "KXPelorin/Main/Cleaner/CleanerPageUIFixture.h"
#include "KXPelorin/Main/Cleaner/PLCleanSplitView.h"
#include "KXPelorin/Main/Cleaner/PLCleanOutlineView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerDetailModel.h"
#include "KXPelorin/Main/Cleaner/PLCleanerPageItemView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerPageSliderView.h"
#include "KXPelorin/Main/Cleaner/PLFDAView.h"
#include "KXPelorin/Main/Cleaner/PLScannView.h"
#include "KXPelorin/Main/Common/View/PLLoadingView.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Utility/Localize.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/NotificationCenter.h"
#include "support/FileManagerOwner.h"

using namespace cleanerpage;
using kxptest::MainQueue;

namespace {

// Tests compare the image name stored as a dynamic property rather than pixels to tell the
// checkbox's states apart.
QString imageOf(QPushButton* button) { return button->property("imageName").toString(); }

struct Result {
    Page page;
    QWidget host;
    PLCleanSplitView* split = nullptr;
    // Counts calls to the view's updateSize hook, which the checkbox tests expect once per group
    // toggle.
    int sizeUpdates = 0;

    // The model is scanned before the view is built on it, and the hook is installed before the
    // reload and show, so every call from then on is counted.
    explicit Result(PLCleanupTask::Results results) {
        useLanguage("en");
        page.scan(std::move(results));
        host.resize(860, 520);
        // Built with an empty frame; its real size comes from setGeometry on the next line.
        split = new PLCleanSplitView(*page.model, QRect(), &host);
        split->setGeometry(host.rect());
        split->updateSize = [this] { ++sizeUpdates; };
        split->reloadSplitView();
        host.show();
        MainQueue::drain();
    }
    // Linear search of the slider's cells by the raw value of each cell's group type; returns
    // nullptr when no cell matches, so tests where a row may be absent guard it with ASSERT_TRUE.
    PLCleanerSliderCellView* row(std::uint64_t type) const {
        for (auto* cell : split->sliderView()->cells()) {
            if (rawValue(cell->group()->type()) == type) return cell;
        }
        return nullptr;
    }
    PLCleanerPageItemView* detail() const { return split->contentView(); }
};

}  // namespace

// Type 1 comes first in the results, so it is preselected and its single file gives the outline
// one row.
TEST(PLCleanSplitView, FirstShowChoosesTheFirstGroupAndShowsCaches) {
    Result result({{1, {file("/c/a", 10)}}, {2, {file("/l/b", 20)}}});
    EXPECT_EQ(result.split->selectedGroupType(), 1u);
    EXPECT_TRUE(result.row(1)->cellSelected());
    EXPECT_FALSE(result.row(2)->cellSelected());
    EXPECT_EQ(result.detail()->outlineModel()->rowCount(), 1);
    EXPECT_EQ(result.detail()->descLabel()->text(), QStringLiteral("System and application cache files"));
    EXPECT_EQ(result.split->sliderView()->width(), PLCleanSplitView::kSliderWidth);
    // Moving the splitter to 400 and 460 must leave the slider at its fixed kSliderWidth.
    result.split->setSizes({400, 460});
    MainQueue::drain();
    EXPECT_EQ(result.split->sliderView()->width(), PLCleanSplitView::kSliderWidth);
}

TEST(PLCleanSplitView, TheGroupCheckBoxHasThreeStatesAndMixedSelectsAll) {
    // The second file is built with false as its third argument and stays unselected, so the group
    // is mixed, stateValue 2, while its size label still sums both files: 10 + 20 = 30 bytes.
    auto cat = category("App", {file("/c/1", 10), file("/c/2", 20, false)});
    Result result({{1, {cat}}, {2, {file("/l/b", 20)}}});
    auto* row = result.row(1);
    EXPECT_EQ(row->stateValue(), 2u);
    EXPECT_EQ(imageOf(row->checkboxBtn()), QStringLiteral("icon_common_checkbox_mix"));
    EXPECT_EQ(row->sizeLabel()->text(), QStringLiteral("30.00 B"));

    // A mixed box selects everything, giving flag 1, and calls updateSize once; the next click
    // clears it to 0.
    click(row->checkboxBtn());
    row = result.row(1);  // the rows are rebuilt from the model
    EXPECT_EQ(result.page.model->groupWithType(1)->selectFlag(), 1u);
    EXPECT_EQ(imageOf(row->checkboxBtn()), QStringLiteral("icon_common_checkbox_on"));
    EXPECT_EQ(result.sizeUpdates, 1);

    click(row->checkboxBtn());
    row = result.row(1);
    EXPECT_EQ(result.page.model->groupWithType(1)->selectFlag(), 0u);
    EXPECT_EQ(imageOf(row->checkboxBtn()), QStringLiteral("icon_common_checkbox_off"));
}

TEST(PLCleanSplitView, AGroupUnderOneByteShowsNothingToSelect) {
    // A zero-byte file makes row 1 a group with nothing to select; the second file gets false as
    // its fourth argument, and row 2 shows the loading view in place of its size.
    Result result({{1, {file("/c/empty", 0)}}, {2, {file("/l/late", 8, true, false)}}});
    auto* empty = result.row(1);
    EXPECT_EQ(empty->sizeLabel()->text(), QStringLiteral("0 B"));
    EXPECT_EQ(imageOf(empty->checkboxBtn()), QStringLiteral("icon_common_checkbox_off_disable"));
    EXPECT_FALSE(empty->checkboxBtn()->isEnabled());
    // Sizes still coming: the spinner in place of the size.
    auto* late = result.row(2);
    EXPECT_FALSE(late->sizeLabel()->isVisible());
    EXPECT_TRUE(late->loadingView()->isVisible());
}

TEST(PLCleanSplitView, ClickingARowChoosesItAndShowsItsGroup) {
    Result result({{1, {file("/c/a", 10)}}, {2, {file("/l/b", 20), file("/l/c", 5)}}});
    // (200, 28) lies inside the row's body, away from its checkbox.
    click(result.row(2), QPoint(200, 28));
    EXPECT_EQ(result.split->selectedGroupType(), 2u);
    EXPECT_TRUE(result.row(2)->cellSelected());
    EXPECT_FALSE(result.row(1)->cellSelected());
    EXPECT_EQ(result.detail()->outlineModel()->rowCount(), 2);
}

TEST(PLCleanSplitView, WhatCouldNotBeReadShowsInTheRowAndTheDetail) {
    // The Trash is made unreadable with mode 0 only while the scan runs, then set back to 0700 so
    // later tests can use it; root is skipped because mode bits don't stop it from reading.
    useLayout("linux");
    if (kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root reads any folder";
    const auto trash = PLFilePaths::shared().systemTrash();
    ::chmod(trash.c_str(), 0);
    Result result({{1, {file("/c/a", 10)}}});
    ::chmod(trash.c_str(), 0700);
    // The Trash row, type 16, appears although the results hold only type 1, with a tips button
    // whose tooltip carries the HTML-escaped path.
    auto* row = result.row(16);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->tipsButton()->isVisible());
    EXPECT_FALSE(row->checkboxBtn()->isEnabled());
    EXPECT_TRUE(row->tipsButton()->toolTip().contains(QString::fromStdString(trash.string()).toHtmlEscaped()));

    click(row, QPoint(200, 28));
    auto* detail = result.detail();
    ASSERT_TRUE(detail->unreadableView()->isVisible());
    EXPECT_TRUE(detail->unreadableView()->text().contains(QString::fromStdString(trash.string())));
    EXPECT_TRUE(detail->unreadableView()->text().contains(QStringLiteral("access denied")));
    // Never the full-disk-access prompt on Linux.
    EXPECT_FALSE(detail->findChild<PLFDAView*>() && detail->findChild<PLFDAView*>()->isVisible());
}

// Same unreadable Trash with empty results; on the macos layout, opening its row shows the
// full-disk-access view and the Trash description.
TEST(PLCleanSplitView, TheMacosLayoutPromptsForFullDiskAccess) {
    useLayout("macos");
    if (kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root reads any folder";
    const auto trash = PLFilePaths::shared().systemTrash();
    ::chmod(trash.c_str(), 0);
    Result result({});
    ::chmod(trash.c_str(), 0700);
    click(result.row(16), QPoint(200, 28));
    ASSERT_TRUE(result.detail()->fdaView()->isVisible());
    EXPECT_EQ(result.detail()->descLabel()->text(), QStringLiteral("Files in Trash"));
}

// The detail starts on the empty view; choosing row 2, which holds a file, hides it.
TEST(PLCleanSplitView, AnEmptyGroupShowsTheEmptyViewUntilAFullOneIsShown) {
    Result result({{2, {file("/l/b", 20)}}});
    ASSERT_TRUE(result.detail()->emptyCleanView()->isVisible());
    click(result.row(2), QPoint(200, 28));
    EXPECT_FALSE(result.detail()->emptyCleanView()->isVisible());
}

// Each checkbox change in the outline posts kItemChecked with the changed item as its object;
// heard and object record what the observer got.
TEST(PLCleanSplitView, DetailCheckBoxesChangeTheModelAndTellThePage) {
    auto cat = category("App", {file("/c/1", 10), file("/c/2", 20, false)});
    auto loose = file("/c/loose", 5, false);
    Result result({{1, {cat, loose}}});
    int heard = 0;
    const void* object = nullptr;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ObserverToken token(center, center.addObserver(PLCleanerPageItemView::kItemChecked,
                                                             [&](const platform::Notification& note) {
                                                                 ++heard;
                                                                 object = note.object;
                                                             }));
    auto* outline = result.detail()->outlineView();
    auto* model = result.detail()->outlineModel();
    auto* delegate = result.detail()->outlineDelegate();
    const QModelIndex catIndex = model->index(0, 0);
    const QRect catRow = outline->visualRect(catIndex);
    // Mixed becomes all.
    click(outline->viewport(), delegate->checkboxRect(catRow, catIndex).center());
    EXPECT_EQ(cat->stateValue(), 1u);
    EXPECT_EQ(object, cat.get());
    // A click anywhere on a file's row toggles it.
    const QModelIndex looseIndex = model->index(3, 0);  // after the category and its two files
    click(outline->viewport(), outline->visualRect(looseIndex).center());
    EXPECT_TRUE(loose->selected());
    EXPECT_EQ(heard, 2);
    // With the category and the loose file both fully selected, the group's slider row turns fully
    // checked, state 1.
    EXPECT_EQ(result.row(1)->stateValue(), 1u);
    // A click on the category's row closes it.
    click(outline->viewport(), QPoint(catRow.right() - 150, catRow.center().y()));
    EXPECT_FALSE(cat->isExpand());
    EXPECT_EQ(model->rowCount(), 2);  // the category and the loose file
}

// A name that looks like markup is shown as written in the display text and HTML-escaped in the
// tooltip, so no tag reaches the tooltip.
TEST(PLCleanSplitView, NamesAndPathsArePlainText) {
    auto odd = file("/c/<img src=x>", 5);
    Result result({{1, {odd}}});
    auto* model = result.detail()->outlineModel();
    const QModelIndex index = model->index(0, 0);
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), QStringLiteral("<img src=x>"));
    const QString tip = index.data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;img src=x&gt;")));
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
}

TEST(PLCleanSplitView, ShowInTheFileManagerReachesItsOwner) {
    // Records the file manager calls; waitForCalls polls for one instead of assuming it is made
    // before click returns, and the space in the path arrives percent-encoded in the URL.
    kxptest::FileManagerOwner fileManager;
    Result result({{1, {category("App", {file("/c/app/one file.txt", 5)})}}});
    auto* outline = result.detail()->outlineView();
    auto* model = result.detail()->outlineModel();
    const QModelIndex fileIndex = model->index(1, 0);  // the category's file, under it
    const QRect row = outline->visualRect(fileIndex);
    // The button is there only under the pointer.
    const QRect finder = result.detail()->outlineDelegate()->finderRect(row, fileIndex);
    hover(outline->viewport(), finder.center());
    click(outline->viewport(), finder.center());
    ASSERT_TRUE(fileManager.waitForCalls(1));
    EXPECT_EQ(fileManager.calls().front(), std::vector<std::string>{"file:///c/app/one%20file.txt"});
}

// Builds all five groups, switches the language after the first build and reloads so the cells are
// rebuilt with the new titles, then checks each title text and its width.
TEST(PLCleanSplitView, EveryGroupNameFitsItsRowInBothLanguages) {
    for (const char* language : {"en", "zh_CN"}) {
        SCOPED_TRACE(language);
        // The widest sizes the rows show, so the names get the least room.
        Result result({{1, {file("/c/a", 999'990'000)}},
                       {2, {file("/l/b", 999'990'000)}},
                       {4, {file("/i/c", 999'990'000)}},
                       {8, {file("/w/d", 999'990'000)}},
                       {16, {file("/t/e", 999'990'000)}}});
        useLanguage(language);
        Localize::onLanguageChanged();
        result.split->reloadSplitView();
        MainQueue::drain();
        ASSERT_GE(result.split->sliderView()->cells().size(), 5u);
        for (auto* cell : result.split->sliderView()->cells()) {
            PLLabel* title = cell->itemTitleLabel();
            const QString name = QString::fromStdString(
                StringExtension::localized(cell->group()->title(), StringExtension::cleanUp()));
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(title->text(), name);
            // In the tests' font and in the one most desktops fall back to.
            for (const QString& family : {title->font().family(), QStringLiteral("DejaVu Sans")}) {
                QFont font = title->font();
                font.setFamily(family);
                // The name's advance in the label's font and in DejaVu Sans must not exceed the
                // label's width.
                EXPECT_LE(QFontMetrics(font).horizontalAdvance(name), title->width()) << family.toStdString();
            }
        }
    }
    // Sets English back so the tests that follow see the language the others assume.
    useLanguage("en");
    Localize::onLanguageChanged();
}
