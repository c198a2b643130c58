#include "KXPelorin/Main/BigFile/View/PLBigFileFailedView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QTextDocumentFragment>

#include <set>

#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileCleanedView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileConfirmView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailCollectionViewItem.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileSelectedTableCell.h"
#include "KXPelorin/Main/BigFile/View/PLCheckBoxButton.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "tests/KXPelorin/Main/BigFile/BigFilePageFixture.h"

namespace {

using namespace bigpagetest;

// Two of the four files ticked and failed, as a removal leaves them.
class PLBigFileFailedViewTest : public testing::Test {
protected:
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
    DrivingClock clock;
    std::vector<std::shared_ptr<PLLargeFileScanningResultEntry>> failed;
};

}  // namespace

TEST_F(PLBigFileFailedViewTest, TickingDecidesSelectAllAndShredFiles) {
    PLBigFileFailedView view;
    view.show();
    view.reset();
    ASSERT_EQ(view.model()->rowCount(), 2);
    EXPECT_EQ(view.tableView()->visualRect(view.model()->index(0)).height(), 68);
    struct Step {
        const char* what;
        std::function<void()> act;
        int box;
        bool shred;
    };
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
        if (step.box != -1) {
            for (const auto& e : failed) EXPECT_EQ(e->isFailedChecked(), step.box == 1);
        }
    }
    int shreds = 0;
    view.forceDeleteEvent = [&] { ++shreds; };
    view.selectAllBtn()->click();  // off
    view.forceDeleteClicked();
    EXPECT_EQ(shreds, 0) << "a disabled Shred Files does nothing";
    view.selectAllBtn()->click();
    view.forceDeleteClicked();
    EXPECT_EQ(shreds, 1);
}

TEST_F(PLBigFileFailedViewTest, TheTitleCountsTheFailedFilesAndOneReadsInTheSingular) {
    setenv("LANGUAGE", "en", 1);
    PLBigFileFailedView view;
    view.reset();
    const auto title = [&] { return QTextDocumentFragment::fromHtml(view.countedTitle()->text()).toPlainText(); };
    EXPECT_TRUE(title().startsWith("2 files could not be deleted. Shred them")) << title().toStdString();
    failed[1]->setIsFailed(false);
    view.reset();
    EXPECT_TRUE(title().startsWith("1 file could not be deleted. Shred it")) << title().toStdString();
    unsetenv("LANGUAGE");
}

TEST_F(PLBigFileFailedViewTest, TheGreenNumberIsTheSubstitutedCountItself) {
    // A format whose text holds the same digit before the count.
    const QString line = PLBigFileDialogFrame::numberLine("%ld of 2 files", 2, QString(), QColor("#ffffff"),
                                                          QColor("#00b743"), true, 20);
    EXPECT_TRUE(line.contains("color:#ff00b743;font-weight:bold;font-size:20px\">2</span>")) << line.toStdString();
    EXPECT_TRUE(line.contains(">1 of 2 files") == false);
    EXPECT_TRUE(line.endsWith(" of 2 files</span>")) << line.toStdString();

    PLBigFileCleanedView cleaned;
    cleaned.setSize(1'500'000'000);
    cleaned.setCount(0);
    EXPECT_TRUE(cleaned.countlabel()->text().isEmpty());
    EXPECT_TRUE(cleaned.sizelabel()->text().contains("1.50 GB")) << cleaned.sizelabel()->text().toStdString();
    cleaned.setCount(3);
    EXPECT_TRUE(cleaned.countlabel()->text().contains("#ff00b743;font-weight:bold;font-size:16px\">3</span>"));
    EXPECT_TRUE(cleaned.countlabel()->text().contains("，"));
}

TEST_F(PLBigFileFailedViewTest, TheConfirmDialogListsTheTickedFilesAndItsButtonsOnlyCallBack) {
    PLBigFileConfirmView confirm;
    EXPECT_EQ(confirm.size(), QSize(720, 560));
    std::set<std::string> names;
    for (const auto& e : static_cast<PLBigFileDetailModel*>(confirm.tableView()->model())->entries())
        names.insert(e->fileName());
    EXPECT_EQ(names, (std::set<std::string>{"manual.pdf", "backup.zip", "song.mp3", "movie.mp4"}));
    confirm.removeButton()->click();  // nothing set: nothing happens
    int confirmed = 0, cancelled = 0;
    confirm.confirmEvent = [&] { ++confirmed; };
    confirm.cancelEvent = [&] { ++cancelled; };
    confirm.removeButton()->click();
    confirm.cancelButton()->click();
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(cancelled, 1);
}
