/*
 * Drives the duplicate-file page controller end to end through the fixture page. Each test builds
 * groups of copies on disk, finishes a scan, selects copies and removes them. It then checks which
 * child view is shown, which dialog is up, the posted event numbers, the files left on disk and
 * the model's groups and selection. ControllerPage mounts the controller's root view in the
 * fixture window and offers helpers that click only enabled buttons and settle the main queue
 * after each step, so views made by queued work exist before assertions read them. The fixture's
 * removal task is steered through its keep set, outcome exception, hold and release to stage
 * partial, failed or slow removals.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <fstream>

#include "DupPageFixtures.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileBottomView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileCleaningView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileConfirmView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileCategoryView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileContentView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileDetailListView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileDetailView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileListView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileStartView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDuplicatedFileVC.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileText.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Utility/Localize.h"
#include "Platform/FileManager.h"
#include "support/TestFiles.h"

using testing::ElementsAre;
using Status = PLDupFileViewModel::PageStatus;

namespace {

// The fixture page plus a controller built on that page's model and poster. Base classes are
// initialized before members, so model is already set when the controller member is made.
struct ControllerPage : duppage::Page {
    std::shared_ptr<PLDuplicatedFileVC> controller = std::make_shared<PLDuplicatedFileVC>(model, poster());

    // Parents the controller's root view to the fixture window, gives it the window's size and
    // shows it, so visibility checks in shown() see a displayed page.
    ControllerPage() {
        QWidget* root = controller->view();
        root->setParent(&window);
        root->setGeometry(window.rect());
        root->show();
    }
    // Returns the first visible direct child of mainView, or nullptr if none is visible. Because
    // the first visible child wins, the tests that compare it with startView, scanningView or
    // contentView rely on only one of those being visible at a time.
    QWidget* shown() const {
        for (auto* child : controller->mainView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible()) return child;
        return nullptr;
    }
    // ASSERT_TRUE in this void helper returns only from the helper on failure, though the failure
    // is still recorded. A disabled button is reported instead of silently ignoring the click.
    void click(QAbstractButton* button) {
        ASSERT_TRUE(button->isEnabled());
        button->click();
        // Settling after the click lets queued handlers create dialogs before the caller looks for
        // them.
        settle();
    }
    // A scanned group of `copies` copies with Auto Select applied; the paths oldest first.
    std::vector<std::string> scannedAndSelected(const std::string& name, int copies) {
        auto paths = group(name, copies);
        finishScan();
        model->autoSelectFiles();
        // Settles so the list and the bottom bar reflect the selection before the caller clicks
        // Move to Trash.
        settle();
        return paths;
    }
    // Move to Trash and Confirm with a removal task that finishes only when released.
    void startHeldRemoval() {
        // Must be set before Confirm, since the task's single start comes from the Confirm click
        // below.
        removeTask->hold = true;
        click(controller->bottomView()->rightButton);
        click(controller->confirmView->sureButton);
        settle();
    }
    // Auto Select in the list, Move to Trash, Confirm.
    void removeSelected() {
        click(controller->bottomView()->rightButton);
        ASSERT_TRUE(controller->confirmView);
        click(controller->confirmView->sureButton);
        // The removal reports back through the main queue, so the queue is run until the cleaned
        // dialog exists. A single settle may come too early for a task that completes later.
        kxptest::MainQueue::runUntil([this] { return bool(controller->cleanedView); });
        settle();
    }
};

}  // namespace

// A fresh controller is unscanned, shows the start view and records a transition of 350
// milliseconds.
TEST(PLDuplicatedFileVCTest, AFreshPageSlidesInTheStartViewOverAThirdOfASecond) {
    ControllerPage page;
    EXPECT_EQ(page.controller->pageStatus(), Status::unscanned);
    EXPECT_EQ(page.shown(), page.controller->startView());
    EXPECT_EQ(page.controller->lastTransitionMilliseconds(), 350);
}

// Walks from unscanned to scanning to result. Scanning shows 0% progress. A finished scan of one
// group of two copies fills the list with one row, posts only 14 and raises no dialog.
TEST(PLDuplicatedFileVCTest, EachStatusShowsItsView) {
    ControllerPage page;
    page.group("a.txt", 2);
    page.startScan();
    ControllerPage::settle();
    EXPECT_EQ(page.shown(), page.controller->scanningView());
    EXPECT_EQ(page.controller->scanningView()->progressBar->valueText(), QStringLiteral("0%"));
    page.finishScan();
    EXPECT_EQ(page.shown(), page.controller->contentView());
    EXPECT_EQ(page.controller->splitContentView()->splitContentView->dupFileListView->listModel->rowCount(), 1);
    EXPECT_THAT(page.events, ElementsAre(14));
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
}

// A scan finished with no group on disk finds no duplicates, so the page stays on start and raises
// the not-found dialog. Its confirm button closes the dialog without leaving start, and only 14 is
// posted.
TEST(PLDuplicatedFileVCTest, AScanWithoutDuplicatesShowsTheStartViewAndTheNotFoundDialog) {
    ControllerPage page;
    page.finishScan();
    EXPECT_EQ(page.shown(), page.controller->startView());
    ASSERT_TRUE(page.controller->notFoundView);
    EXPECT_TRUE(PLDialogBox::dialog().isUp());
    EXPECT_THAT(page.events, ElementsAre(14));
    page.click(page.controller->notFoundView->confirmButton);
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_EQ(page.shown(), page.controller->startView());
}

// A scan exception is shown inline in the start view's failure label, with the exception's
// message, rather than through the not-found dialog. The next startScan empties that label.
TEST(PLDuplicatedFileVCTest, AFailedScanReturnsToStartWithAMessageNotTheNotFoundDialog) {
    ControllerPage page;
    page.finishScan(std::make_shared<PLTaskException>(PLTaskErrorCode::removeFailed, "Permission denied"));
    EXPECT_EQ(page.shown(), page.controller->startView());
    EXPECT_FALSE(page.controller->notFoundView);
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_TRUE(page.controller->startView()->failureLabel->isVisibleTo(page.controller->startView()));
    EXPECT_TRUE(page.controller->startView()->failureLabel->text().contains(QStringLiteral("Permission denied")));
    page.startScan();
    ControllerPage::settle();
    EXPECT_TRUE(page.controller->startView()->failureLabel->text().isEmpty()) << "a new scan clears the message";
}

// The first scan is never finished here, so not even 14 is posted. A second startScan during the
// run must neither restart the scan nor post anything.
TEST(PLDuplicatedFileVCTest, StartDoesNothingWhileAScanRuns) {
    ControllerPage page;
    page.startScan();
    ControllerPage::settle();
    page.controller->startScan();
    ControllerPage::settle();
    EXPECT_TRUE(page.events.empty());
}

// Rescan is the bottom view's left button, pressed after category item (1,3) was chosen. Afterward
// the strip highlight returns to item (0,0), the model is unscanned with no groups and nothing
// selected, and 19 follows the scan's 14.
TEST(PLDuplicatedFileVCTest, RescanReturnsToStartAndScansNothing) {
    ControllerPage page;
    page.group("a.txt", 2);
    page.finishScan();
    page.model->autoSelectFiles();
    page.controller->splitContentView()->categoryView->selectItem(1, 3);
    page.click(page.controller->bottomView()->leftButton);
    EXPECT_TRUE(page.controller->splitContentView()->categoryView->itemAt(0, 0)->model()->isHlight())
        << "the strip back on All Files, as the search is";
    EXPECT_FALSE(page.controller->splitContentView()->categoryView->itemAt(1, 3)->model()->isHlight());
    EXPECT_EQ(page.shown(), page.controller->startView());
    EXPECT_EQ(page.model->pageStatus(), Status::unscanned);
    EXPECT_FALSE(page.model->originDupFiles());
    EXPECT_EQ(page.model->selectedSize(), 0u);
    EXPECT_THAT(page.events, ElementsAre(14, 19));
}

// In a group of two, Auto Select chooses one copy. The removal posts 16 and then 18, the cleaned
// dialog counts 1 and shows no failure label.
TEST(PLDuplicatedFileVCTest, RemovingOneFilePostsSixteenThenEighteen) {
    ControllerPage page;
    const auto paths = page.group("a.txt", 2);
    page.finishScan();
    page.model->autoSelectFiles();
    ControllerPage::settle();
    page.removeSelected();
    EXPECT_THAT(page.events, ElementsAre(14, 16, 18));
    EXPECT_EQ(page.controller->cleanedView->count(), 1u);
    EXPECT_FALSE(page.controller->cleanedView->failureLabel->isVisibleTo(page.controller->cleanedView));
    // Copies are listed newest first; Auto Select keeps the last, the oldest.
    EXPECT_FALSE(std::filesystem::exists(paths[1]));
    EXPECT_TRUE(std::filesystem::exists(paths[0])) << "the kept copy stays";
    EXPECT_TRUE(page.model->originDupFiles()->empty()) << "a group of one copy is no longer listed";
}

// With four copies Auto Select chooses three. The removal posts 15 and 17 instead of 16 and 18,
// and the cleaned dialog counts 3.
TEST(PLDuplicatedFileVCTest, RemovingThreeFilesPostsFifteenThenSeventeen) {
    ControllerPage page;
    page.group("a.txt", 4);
    page.finishScan();
    page.model->autoSelectFiles();
    ControllerPage::settle();
    page.removeSelected();
    EXPECT_THAT(page.events, ElementsAre(14, 15, 17));
    EXPECT_EQ(page.controller->cleanedView->count(), 3u);
}

// While the held task runs, the cleaning dialog shows progress below 100%, no cleaned dialog
// exists and the group still has all three copies. Pruning waits for release, after which the
// group, now down to one copy, drops out of the list.
TEST(PLDuplicatedFileVCTest, NothingIsPrunedBeforeASlowTaskFinishes) {
    ControllerPage page;
    page.scannedAndSelected("a.txt", 3);
    page.startHeldRemoval();
    ASSERT_TRUE(page.controller->cleaningView);
    EXPECT_NE(page.controller->cleaningView->progressBar->valueText(), QStringLiteral("100.00%"));
    EXPECT_FALSE(page.controller->cleanedView);
    EXPECT_EQ(page.model->originDupFiles()->front()->items().size(), 3u) << "no group pruned yet";
    page.removeTask->release();
    kxptest::MainQueue::runUntil([&] { return bool(page.controller->cleanedView); });
    ASSERT_TRUE(page.controller->cleanedView);
    EXPECT_TRUE(page.model->originDupFiles()->empty());
}

// paths[1] is left in place with a removeFailed outcome. Of three chosen copies two move, and the
// label opens with the count left, "1 ", followed by failureReason's wording. The group keeps the
// oldest copy and paths[1], listed first and still selected, so Move to Trash stays enabled for a
// retry.
TEST(PLDuplicatedFileVCTest, CopiesLeftInPlaceStayListedSelectedAndAreCountedWithTheReason) {
    ControllerPage page;
    const auto paths = page.group("a.txt", 4);
    page.finishScan();
    page.model->autoSelectFiles();
    ControllerPage::settle();
    page.removeTask->keep = {paths[1]};
    page.removeTask->outcome = std::make_shared<PLTaskException>(PLTaskErrorCode::removeFailed, "failed");
    page.removeSelected();
    ASSERT_TRUE(page.controller->cleanedView);
    EXPECT_EQ(page.controller->cleanedView->count(), 2u);
    const QString line = page.controller->cleanedView->failureLabel->text();
    EXPECT_TRUE(line.startsWith(QStringLiteral("1 "))) << line.toStdString();
    EXPECT_TRUE(line.contains(PLDuplicatedFileVC::failureReason(page.removeTask->outcome.get())));
    const auto& groups = *page.model->originDupFiles();
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups.front()->items().size(), 2u);
    EXPECT_EQ(groups.front()->items().front()->filePath(), paths[1]);
    EXPECT_TRUE(groups.front()->items().front()->isSelected());
    EXPECT_EQ(page.model->selectedCount(), 1);
    EXPECT_TRUE(page.controller->bottomView()->rightButton->isEnabled());
}

// failureReason maps each error code to fixed wording. unknown shares the scriptFailed wording,
// and each result equals the wording alone, so the exception's message "x" is not part of it.
TEST(PLDuplicatedFileVCTest, EachExceptionCodeHasItsWording) {
    struct Case {
        PLTaskErrorCode code;
        const char* words;
    };
    for (const Case& c : {Case{PLTaskErrorCode::removeFailed, "refused by the Trash"},
                          Case{PLTaskErrorCode::scriptFailed, "removal could not run"},
                          Case{PLTaskErrorCode::authCancelled, "access refused"},
                          Case{PLTaskErrorCode::unknown, "removal could not run"}}) {
        PLTaskException exception(c.code, "x");
        EXPECT_EQ(PLDuplicatedFileVC::failureReason(&exception), dupfile::text(c.words));
    }
}

TEST(PLDuplicatedFileVCTest, EachOutcomeIsWordedAndCountedInTheCleanedDialog) {
    // Four copies, newest first: Auto Select picks the three newest and keeps the oldest.
    struct Case {
        const char* what;
        PLTaskErrorCode code;
        std::vector<std::size_t> left;  // selected copies still in place when the task reports
        const char* words;
    };
    // Each case leaves a different set of chosen copies in place. The scriptFailed cases differ
    // only in how many were moved before the failure.
    for (const Case& c : {Case{"some files failed", PLTaskErrorCode::removeFailed, {1}, "refused by the Trash"},
                          Case{"the script failed after moving one", PLTaskErrorCode::scriptFailed, {1, 2},
                               "removal could not run"},
                          Case{"the script could not run", PLTaskErrorCode::scriptFailed, {1, 2, 3},
                               "removal could not run"},
                          Case{"access refused", PLTaskErrorCode::authCancelled, {1, 2, 3}, "access refused"}}) {
        ControllerPage page;
        const auto paths = page.scannedAndSelected("a.txt", 4);
        for (auto index : c.left) page.removeTask->keep.insert(paths[index]);
        page.removeTask->outcome = std::make_shared<PLTaskException>(c.code, c.what);
        page.removeSelected();
        ASSERT_TRUE(page.controller->cleanedView) << c.what;
        // Three of the four copies are chosen, so moved is three minus those left. For left {1,2}
        // that is 1, and for {1,2,3} it is 0.
        const std::uint64_t moved = 3 - c.left.size();
        EXPECT_EQ(page.controller->cleanedView->count(), moved) << c.what;
        const QString line = page.controller->cleanedView->failureLabel->text();
        // The label starts with the count left and a space, for example "2 " for left {1,2}.
        EXPECT_TRUE(line.startsWith(QString::number(c.left.size()) + QLatin1Char(' '))) << line.toStdString();
        EXPECT_TRUE(line.contains(dupfile::text(c.words))) << c.what << ": " << line.toStdString();
        // The moved copies are pruned; the others stay listed and selected.
        const auto& groups = *page.model->originDupFiles();
        ASSERT_EQ(groups.size(), 1u) << c.what;
        // The group keeps the unchosen oldest copy plus each copy left, for example 1 + 2 = 3
        // items for left {1,2}.
        ASSERT_EQ(groups.front()->items().size(), 1 + c.left.size()) << c.what;
        for (const auto& file : groups.front()->items()) {
            EXPECT_TRUE(std::filesystem::exists(file->filePath())) << c.what;
            // Only paths[0], the copy Auto Select kept, is unselected. Every copy still listed
            // also still exists on disk.
            EXPECT_EQ(file->isSelected(), file->filePath() != paths[0]) << c.what;
        }
        EXPECT_EQ(page.model->selectedCount(), static_cast<std::int64_t>(c.left.size())) << c.what;
    }
}

// With a removal held, a second Move to Trash click must not replace the cleaning dialog. A direct
// startRemoveTask is refused through its callback with the "removal could not run" wording.
// Releasing the first removal then finishes it normally, with two copies moved and no failure
// label.
TEST(PLDuplicatedFileVCTest, ASecondRemovalIsRefusedAndWordedWhileTheFirstFinishesAsUsual) {
    ControllerPage page;
    const auto paths = page.scannedAndSelected("a.txt", 3);
    page.startHeldRemoval();
    ASSERT_TRUE(page.controller->cleaningView);
    // The page offers no second confirm while the first runs, and the engine refuses one.
    page.controller->bottomView()->rightButton->click();
    ControllerPage::settle();
    EXPECT_TRUE(page.controller->cleaningView) << "the running removal keeps its dialog";
    std::shared_ptr<PLTaskException> refusal;
    page.model->startRemoveTask([&](std::shared_ptr<PLTaskException> exception) { refusal = exception; });
    ControllerPage::settle();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(PLDuplicatedFileVC::failureReason(refusal.get()), dupfile::text("removal could not run"));
    // starts counts launches of the removal task. A value of 1 shows that the refused request
    // never reached it.
    EXPECT_EQ(page.removeTask->starts, 1);
    page.removeTask->release();
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return bool(page.controller->cleanedView); }));
    EXPECT_EQ(page.controller->cleanedView->count(), 2u);
    EXPECT_FALSE(page.controller->cleanedView->failureLabel->isVisibleTo(page.controller->cleanedView));
    EXPECT_TRUE(page.model->originDupFiles()->empty());
    EXPECT_TRUE(std::filesystem::exists(paths[0]));
}

// Each case changes a chosen copy on disk after the scan. That copy is held back: only the other
// chosen copy moves (count 1), the label mentions the change, and the changed copy stays on disk,
// selected, as the single entry of changedFiles.
TEST(PLDuplicatedFileVCTest, ACopyChangedSinceTheScanIsNotMoved) {
    struct Case {
        const char* what;
        std::function<void(const std::vector<std::string>&)> change;
        std::size_t changedIndex;  // in the engine's order, newest first
    };
    const std::vector<Case> cases = {
        {"edited selected copy",
         [](const auto& paths) {
             // Appending changes paths[2], the newest copy, which is index 0 in the engine's
             // newest-first order.
             std::ofstream(paths[2], std::ios::app) << "more";
         },
         0},
        {"replaced selected copy (new inode)",
         [](const auto& paths) {
             // The file is removed and recreated at the same path, so only its identity on disk
             // differs from what was scanned.
             std::filesystem::remove(paths[1]);
             std::ofstream(paths[1]) << "same bytes";
         },
         1},
    };
    for (const auto& c : cases) {
        ControllerPage page;
        const auto paths = page.group("a.txt", 3);
        page.finishScan();
        page.model->autoSelectFiles();
        ControllerPage::settle();
        c.change(paths);
        page.removeSelected();
        ASSERT_TRUE(page.controller->cleanedView) << c.what;
        EXPECT_EQ(page.controller->cleanedView->count(), 1u) << c.what;
        EXPECT_TRUE(page.controller->cleanedView->failureLabel->text().contains(dupfile::text("changed since the scan")))
            << c.what;
        ASSERT_EQ(page.model->changedFiles().size(), 1u) << c.what;
        EXPECT_TRUE(std::filesystem::exists(page.model->changedFiles().front()->filePath())) << c.what;
        EXPECT_TRUE(page.model->changedFiles().front()->isSelected()) << c.what;
    }
}

// Editing the oldest copy, the one kept, leaves the group with no unchanged copy to keep. The
// chosen paths[1] is therefore not moved either: the count is 0 and the file remains, yet the
// events match a one-file removal.
TEST(PLDuplicatedFileVCTest, WithoutAnUnchangedCopyToKeepNothingOfTheGroupMoves) {
    ControllerPage page;
    const auto paths = page.group("a.txt", 2);
    page.finishScan();
    page.model->autoSelectFiles();
    ControllerPage::settle();
    std::ofstream(paths[0], std::ios::app) << "edited";  // the kept, oldest copy
    page.removeSelected();
    ASSERT_TRUE(page.controller->cleanedView);
    EXPECT_EQ(page.controller->cleanedView->count(), 0u);
    EXPECT_TRUE(std::filesystem::exists(paths[1]));
    EXPECT_THAT(page.events, ElementsAre(14, 16, 18));
}

namespace {

// Move to Trash, then Confirm, with the mouse; the page settles until the cleaned dialog is up.
void removeByMouse(ControllerPage& page) {
    QTest::mouseClick(page.controller->bottomView()->rightButton, Qt::LeftButton);
    ControllerPage::settle();
    ASSERT_TRUE(page.controller->confirmView);
    QTest::mouseClick(page.controller->confirmView->sureButton, Qt::LeftButton);
    // On failure, ASSERT_TRUE ends only this helper; callers check cleanedView again themselves.
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return bool(page.controller->cleanedView); }));
    ControllerPage::settle();
}

// Pixels of the cleaned dialog's 200-point picture above its headline, grabbed as shown.
struct PictureColours {
    int green = 0;   // the check
    int orange = 0;  // the warning
};
// Grabs the dialog as rendered and counts pixels in the picture square that pass a green test and
// an orange test. No pixel can count for both, because the green test requires red below 100 and
// the orange test requires red above 200.
PictureColours pictureColours(PLDupFileCleanedView& view) {
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The square is 200 by 200, centred horizontally, with its bottom 12 pixels above the
    // headline. For a width of 600 and a headline at y 300, it spans x 200 to 399 and y 88 to 287.
    const QRect picture(view.width() / 2 - 100, view.headline->y() - 12 - 200, 200, 200);
    PictureColours found;
    for (int y = picture.top(); y <= picture.bottom(); ++y)
        for (int x = picture.left(); x <= picture.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.green() > 150 && c.red() < 100 && c.blue() < 150) ++found.green;
            if (c.red() > 200 && c.green() > 110 && c.green() < 200 && c.blue() < 90) ++found.orange;
        }
    return found;
}

}  // namespace

// Only the first case moves every chosen copy. It alone must show the completed title and
// headline, more than 500 green pixels, no more than 500 orange and no failure label; every
// partial or empty removal shows the reverse.
TEST(PLDuplicatedFileVCTest, OnlyARemovalThatMovedEveryChosenCopyShowsTheCheckAndCompleted) {
    // Four copies, newest first: Auto Select picks the three newest and keeps the oldest.
    struct Case {
        const char* what;
        std::vector<std::size_t> left;  // chosen copies still in place when the task reports
        bool editKept;                  // the kept copy changed: nothing of the group is handed over
        const char* title;
        const char* headline;
    };
    const Case cases[] = {
        {"every copy moved", {}, false, "Cleanup completed", "Cleanup task completed!"},
        {"one of three left", {1}, false, "Cleanup not completed", "Not every copy was moved"},
        {"all three left", {1, 2, 3}, false, "Cleanup not completed", "No copy was moved"},
        {"all held back unchanged-less", {}, true, "Cleanup not completed", "No copy was moved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerPage page;
        const auto paths = page.scannedAndSelected("a.txt", 4);
        for (auto index : c.left) page.removeTask->keep.insert(paths[index]);
        // A failure outcome is set only when copies are left. In the editKept case the task
        // reports no failure, yet nothing of the group is handed over, so the page must still
        // report it as not completed.
        if (!c.left.empty())
            page.removeTask->outcome = std::make_shared<PLTaskException>(PLTaskErrorCode::removeFailed, "failed");
        if (c.editKept) std::ofstream(paths[0], std::ios::app) << "edited";
        removeByMouse(page);
        auto* cleaned = page.controller->cleanedView.data();
        ASSERT_TRUE(cleaned);
        // The cleaned dialog must be the dialog box's top content, so the picture grabbed is the
        // one the user sees.
        ASSERT_EQ(PLDialogBox::dialog().topContent(), cleaned);
        EXPECT_EQ(cleaned->titleLabel->text(), dupfile::text(c.title));
        EXPECT_EQ(cleaned->headline->text(), dupfile::text(c.headline));
        const auto colours = pictureColours(*cleaned);
        const bool whole = std::string(c.headline) == "Cleanup task completed!";
        EXPECT_EQ(colours.green > 500, whole) << colours.green << " green pixels";
        EXPECT_EQ(colours.orange > 500, !whole) << colours.orange << " orange pixels";
        EXPECT_EQ(cleaned->failureLabel->isVisibleTo(cleaned), !whole);
    }
}

// Under zh-Hans, a copy refused with its own per-file failure is explained in that language,
// without English wording, "Domain" or the file's path. A later removal whose task reports no
// failure must not reuse that stored reason.
TEST(PLDuplicatedFileVCTest, ACopysOwnReasonIsInWordsOfTheLanguageAndOnlyForTheRemovalThatGaveIt) {
    Localize::onLanguageChanged();
    Localize::setCurrentLanguage("zh-Hans");
    ControllerPage page;
    const auto paths = page.scannedAndSelected("a.txt", 4);
    // The second newest copy is refused for a link on its way; the others go.
    std::shared_ptr<PLFileObject> refused;
    const auto chosen = page.model->selectedFiles();
    ASSERT_TRUE(chosen);
    for (const auto& file : *chosen)
        if (file->filePath() == paths[1]) refused = file;
    ASSERT_TRUE(refused);
    page.removeTask->keep = {paths[1]};
    auto exception = std::make_shared<PLTaskException>(PLTaskErrorCode::removeFailed, "failed");
    // Builds the platform error for a link in the path of paths[1]. It is attached both as this
    // copy's own failure and as the exception's overall error.
    const auto linkError = platform::removalError({platform::removal::Status::linkInPath, 0, {}}, paths[1]);
    exception->setFailures({{refused, linkError}});
    exception->setError(linkError);
    page.removeTask->outcome = exception;
    removeByMouse(page);
    ASSERT_TRUE(page.controller->cleanedView);
    const QString first = page.controller->cleanedView->failureLabel->text();
    // linkWords must appear in the first label and must not appear in the second.
    const QString linkWords = QString::fromUtf8("路径中的某个文件夹是符号链接");
    EXPECT_TRUE(first.contains(linkWords)) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("symbolic link"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("Domain"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QString::fromStdString(paths[1]))) << first.toStdString();

    // Dismissed; the copy is still chosen. This time the task tells of no failure, yet the copy
    // stays: the earlier reason is not this removal's.
    QTest::mouseClick(page.controller->cleanedView->confirmButton, Qt::LeftButton);
    ControllerPage::settle();
    // Cleared by hand so that the wait in removeByMouse sees the new cleaned dialog rather than
    // returning at once on the dismissed one.
    page.controller->cleanedView = nullptr;
    // With no outcome the task reports success, but paths[1] is still in keep, so the copy is left
    // in place with no reason of its own.
    page.removeTask->outcome = nullptr;
    removeByMouse(page);
    ASSERT_TRUE(page.controller->cleanedView);
    const QString second = page.controller->cleanedView->failureLabel->text();
    // One copy is left, so the label starts with 1.
    EXPECT_TRUE(second.startsWith(QStringLiteral("1"))) << second.toStdString();
    EXPECT_FALSE(second.contains(linkWords)) << second.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("symbolic link"))) << second.toStdString();
    EXPECT_FALSE(second.contains(QString::fromStdString(paths[1]))) << second.toStdString();
    // Restores English for the tests that follow in the same process.
    Localize::setCurrentLanguage("en");
}

// Hiding and showing the root view makes the page reload list and detail from the model. Before a
// scan the start view simply stays. After a keyword that matches nothing, the list keeps its row
// until the page reappears, then shows 0 rows.
TEST(PLDuplicatedFileVCTest, ThePageReloadsListAndDetailWhenItAppearsAgain) {
    ControllerPage page;
    page.controller->view()->hide();
    page.controller->view()->show();
    EXPECT_EQ(page.shown(), page.controller->startView()) << "before any scan nothing is reloaded";
    page.group("a.txt", 2);
    page.finishScan();
    auto* list = page.controller->splitContentView()->splitContentView->dupFileListView;
    ASSERT_EQ(list->listModel->rowCount(), 1);
    auto search = page.model->searchType();
    search.setKeyWord("nothing like it");
    page.model->setSearchType(search);
    EXPECT_EQ(list->listModel->rowCount(), 1);
    page.controller->view()->hide();
    page.controller->view()->show();
    EXPECT_EQ(list->listModel->rowCount(), 0);
}

// A double click on Confirm must start one removal flow. The button is disabled right after, the
// task starts once, the count is the real 2, and the log has exactly one cleaning line and one
// cleaned line.
TEST(PLDuplicatedFileVCTest, ADoubleClickedConfirmRunsOneRemovalFlow) {
    ControllerPage page;
    page.scannedAndSelected("a.txt", 3);
    QTest::mouseClick(page.controller->bottomView()->rightButton, Qt::LeftButton);
    ControllerPage::settle();
    ASSERT_TRUE(page.controller->confirmView);
    auto* confirm = page.controller->confirmView->sureButton;
    const QPoint centre = confirm->rect().center();
    // A double click as the window gets it: press, release, double click, release.
    QTest::mouseDClick(confirm, Qt::LeftButton, {}, centre);
    QTest::mouseClick(confirm, Qt::LeftButton, {}, centre);
    EXPECT_FALSE(confirm->isEnabled());
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return bool(page.controller->cleanedView); }));
    ControllerPage::settle();
    EXPECT_EQ(page.removeTask->starts, 1);
    // The one flow's real counts, never a second "cleaned" with zero counts.
    EXPECT_EQ(page.controller->cleanedView->count(), 2u);
    const std::string log = kxptest::mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "duplicate page: cleaning"), 1u);
    EXPECT_EQ(kxptest::occurrences(log, "duplicate page: cleaned"), 1u);
}

// Two groups are made: a.txt with 2 copies (1 chosen) and b.mp4 with 3 copies (2 chosen), so
// selectedCount is 3. Choosing the document category leaves one group listed. Deselect All must
// still clear the hidden group, leaving nothing selected and Move to Trash disabled.
TEST(PLDuplicatedFileVCTest, DeselectAllUnderACategoryClearsTheHiddenGroupsToo) {
    ControllerPage page;
    page.group("a.txt", 2);
    page.group("b.mp4", 3);
    page.finishScan();
    page.model->autoSelectFiles();
    ControllerPage::settle();
    EXPECT_EQ(page.model->selectedCount(), 3);
    auto* content = page.controller->splitContentView();
    auto* documents = content->categoryView->itemAt(1, 1);
    ASSERT_EQ(documents->model()->fileType(), PLFileType::document);
    QTest::mouseClick(documents, Qt::LeftButton, {}, documents->rect().center());
    ControllerPage::settle();
    ASSERT_EQ(page.model->dupFiles()->size(), 1u);
    auto* deselect = content->splitContentView->dupFileListView->cancelButton;
    QTest::mouseClick(deselect, Qt::LeftButton, {}, deselect->rect().center());
    ControllerPage::settle();
    EXPECT_EQ(page.model->selectedCount(), 0);
    EXPECT_FALSE(page.model->hasSelectedFiles());
    EXPECT_FALSE(page.controller->bottomView()->rightButton->isEnabled());
}

// The six page-state log lines must appear in this order. Each search starts at the previous
// match, so a line logged earlier than its predecessor is not found.
TEST(PLDuplicatedFileVCTest, ThePageLogsEachStateItShows) {
    ControllerPage page;
    page.controller->viewDidAppear();
    page.group("a.txt", 2);
    page.startScan();
    ControllerPage::settle();
    page.finishScan();
    page.model->autoSelectFiles();
    ControllerPage::settle();
    page.removeSelected();
    const std::string log = kxptest::mainLogText();
    std::size_t at = 0;
    for (const char* line : {"duplicate page: start", "duplicate page: scanning", "duplicate page: result",
                             "duplicate page: confirm", "duplicate page: cleaning", "duplicate page: cleaned"}) {
        const auto found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
}

// Ticking both copies of a two-copy group raises the last-copy question. Answering Yes keeps both
// selected, so the removal moves 2 with no failure label and neither path remains on disk.
TEST(PLDuplicatedFileVCTest, YesToTheLastCopyQuestionMovesEveryCopyOfTheGroup) {
    ControllerPage page;
    const auto paths = page.group("a.txt", 2);
    page.finishScan();
    auto* copies = page.controller->splitContentView()->splitContentView->dupFileDetailView->splitView->preListView;
    ASSERT_EQ(copies->listModel->rowCount(), 2);
    const duppage::CopyRows rows{copies};
    for (int row = 0; row < 2; ++row) {
        rows.clickTick(row);
        ControllerPage::settle();
    }
    ASSERT_TRUE(PLDialogBox::dialog().isUp());
    // The tip view is looked up as a child of the dialog container's view, or failing that as the
    // view itself.
    auto* tip = PLDialogBox::dialog().container()->view()->findChild<PLDupFileDeleteTipView*>();
    if (!tip) tip = qobject_cast<PLDupFileDeleteTipView*>(PLDialogBox::dialog().container()->view());
    ASSERT_NE(tip, nullptr);
    QTest::mouseClick(tip->yesButton, Qt::LeftButton, {}, tip->yesButton->rect().center());
    ControllerPage::settle();
    EXPECT_EQ(page.model->selectedCount(), 2);
    page.removeSelected();
    ASSERT_TRUE(page.controller->cleanedView);
    EXPECT_EQ(page.controller->cleanedView->count(), 2u);
    EXPECT_FALSE(page.controller->cleanedView->failureLabel->isVisibleTo(page.controller->cleanedView));
    for (const auto& path : paths) EXPECT_FALSE(std::filesystem::exists(path));
}
