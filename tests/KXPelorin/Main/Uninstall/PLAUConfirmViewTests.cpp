/*
 * Tests the confirm dialog shown before removal. It shows one card per selected application, and
 * each card is a 76-pixel header plus 60 pixels per listed file. The header collapses and expands
 * the card. File rows show name, version and folder, and a reveal button appears on hover. The
 * confirm and cancel buttons call optional callbacks. Dialog hosts the view in the fixture's
 * window. allFiles flattens an application's file groups in group order so tests can mark
 * particular files removed.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUCardList.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUConfirmCell.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUConfirmView.h"
#include "PLLib/Appearance/PLLabel.h"
#include "UninstallFlowFixture.h"
#include "support/ui/DoubleClick.h"

using uninstallflow::PageFixture;
using uninstallflow::plain;

namespace {

// Collects files group by group in the order fileGroups returns them, so the first entry is the
// one the tests treat as the bundle.
std::vector<std::shared_ptr<PLFileObject>> allFiles(const PLAUModel& app) {
    std::vector<std::shared_ptr<PLFileObject>> files;
    for (const auto& group : app.fileGroups())
        for (const auto& file : group->files()) files.push_back(file);
    return files;
}

struct Dialog : PageFixture {
    PLAUConfirmView view{&window};
    Dialog() { view.show(); }
    // Reads the card at a row index straight from the view's table.
    PLAUAppCard* card(int row) { return view.tableView()->card(row); }
};

}  // namespace

TEST(PLAUConfirmView, CardsAreSeventySixHighAndSixtyMorePerListedFile) {
    Dialog d;
    auto three = uninstallflow::makeApp("Three", {"t/a", "t/b"});  // the bundle and two files
    auto gone = uninstallflow::makeApp("Gone", {"g/a"});
    auto none = uninstallflow::makeApp("None", {"n/a"});
    d.list({three, gone, none}, false);
    three->setSelectFlag(1);
    gone->setSelectFlag(1);
    // Every file of Gone is marked removed before the list is set, so its card should list no
    // rows.
    for (const auto& file : allFiles(*gone)) file->setIsRemoved(true);
    // None is passed even though it is unselected. It still gets a row, so the table has three
    // rows but that card has no files.
    d.view.setSelectedApps(PLAUViewModel::AppList{three, gone, none});
    ASSERT_EQ(d.view.tableView()->numberOfRows(), 3);
    // Three listed rows, the bundle plus t/a and t/b, give 76 + 180 = 256.
    EXPECT_EQ(d.card(0)->height(), 76 + 60 * 3);
    EXPECT_EQ(d.card(0)->fileRows().size(), 3u);
    EXPECT_EQ(d.card(1)->height(), 76) << "everything removed already: the header alone";
    EXPECT_EQ(d.card(2)->height(), 76) << "nothing selected";

    // Collapsing through the check button shrinks the card back to the header and hides its file
    // rows.
    d.card(0)->header()->checkButton->click();
    EXPECT_EQ(d.card(0)->height(), 76);
    EXPECT_FALSE(d.card(0)->fileRows()[0]->isVisibleTo(d.card(0)));
    uninstallflow::click(d.card(0)->header(), QPoint(200, 20));  // anywhere on the header toggles too
    // Expanding again restores 76 + 60 × 3 = 256.
    EXPECT_EQ(d.card(0)->height(), 256);
    // Toggling twice a card that has no rows leaves it at 76 both times.
    d.card(1)->header()->checkButton->click();
    d.card(1)->header()->checkButton->click();
    EXPECT_EQ(d.card(1)->height(), 76) << "cannot be expanded";
}

TEST(PLAUConfirmView, TheHeaderCountsEverySelectedFileAndTheRowsShowNameVersionAndFolder) {
    Dialog d;
    auto app = uninstallflow::makeApp("Name", {"Library/Caches/x"}, 1000);
    d.list({app});
    auto files = allFiles(*app);
    files.back()->setIsRemoved(true);  // still counted in the header, no longer listed
    d.view.setSelectedApps(PLAUViewModel::AppList{app});
    auto* card = d.card(0);
    EXPECT_EQ(card->header()->tileLabel->text(), QStringLiteral("Name"));
    // The header total adds the removed file's 1000 bytes to the bundle's size, so a removed file
    // still raises the figure.
    EXPECT_EQ(card->header()->subTitleLabel->text(), QString::fromStdString(auflow::sizeText(files[0]->fileSize() + 1000).toStdString()));
    ASSERT_EQ(card->fileRows().size(), 1u);
    auto* bundle = card->fileRows()[0];
    EXPECT_EQ(plain(bundle->tileLabel->text()), QStringLiteral("Name.app v.1.2"));
    EXPECT_EQ(bundle->subTitleLabel->text(), QString::fromStdString((uninstallflow::home() / "Applications").string()));
    // folderText drops the last path component. A bare name with no slash has no folder and gives
    // an empty string.
    EXPECT_EQ(PLAUFileRow::folderText("/Users/u/Library/Caches/x"), QStringLiteral("/Users/u/Library/Caches"));
    EXPECT_EQ(PLAUFileRow::folderText("x"), QString());
    PLFileObject trailing("/Applications/Name.app/");
    // A path ending in a slash has an empty last component, so the name is empty.
    EXPECT_EQ(PLAUFileRow::nameText(trailing), QString());
    PLFileObject markup("/tmp/<b>bold");
    // Markup characters in a file name come out literally, not as formatting.
    EXPECT_EQ(plain(PLAUFileRow::nameText(markup)), QStringLiteral("<b>bold")) << "names are plain text";
}

TEST(PLAUConfirmView, TheFinderButtonShowsOnHoverAndReveals) {
    Dialog d;
    auto app = uninstallflow::makeApp("Alpha");
    d.list({app});
    d.view.setSelectedApps(PLAUViewModel::AppList{app});
    auto* row = static_cast<PLAppSelectedFileCell*>(d.card(0)->fileRows()[0]);
    EXPECT_FALSE(row->finderButton->isVisibleTo(row));
    // An enter event sent directly stands in for the pointer moving over the row, which shows the
    // reveal button.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->finderButton->isVisibleTo(row));
    uninstallflow::click(row, QPoint(100, 30));
    EXPECT_TRUE(d.revealed.empty()) << "a click on the row does nothing";
    row->finderButton->click();
    // Only the reveal button reports a path, and it reports the application's bundle file.
    EXPECT_EQ(d.revealed, std::vector<std::string>{app->file()->filePath()});
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->finderButton->isVisibleTo(row));
}

TEST(PLAUConfirmView, WithoutAListItHasNoRowsAndItsButtonsStillAct) {
    Dialog d;
    // With no list the table is emptied to zero rows.
    d.view.setSelectedApps(std::nullopt);
    EXPECT_EQ(d.view.tableView()->numberOfRows(), 0);
    int confirmed = 0, cancelled = 0;
    // A click before confirmEvent is set must do nothing. The count of 1 below shows it was not
    // kept for later.
    uninstallflow::click(d.view.confirmButton());
    d.view.confirmEvent = [&] { ++confirmed; };
    d.view.cancelEvent = [&] { ++cancelled; };
    uninstallflow::click(d.view.confirmButton());
    uninstallflow::click(d.view.cancelButton());
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(cancelled, 1);
    // The dialog keeps a fixed 720 by 560 size.
    EXPECT_EQ(d.view.size(), QSize(720, 560));
}

TEST(PLAUConfirmView, ADoubleClickedConfirmStartsOneRemoval) {
    Dialog d;
    // Two quick clicks call confirmEvent once, and the button is left disabled so no second
    // removal can start.
    EXPECT_EQ(kxptest::callsOnADoubleClick(d.view.confirmButton(), d.view.confirmEvent), 1);
    EXPECT_FALSE(d.view.confirmButton()->isEnabled());
}
