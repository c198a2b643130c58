#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QWidget>

#include "KXPelorin/Main/Cleaner/CleanerPageUIFixture.h"
#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"
#include "KXPelorin/Main/Cleaner/PLCleanerConfirmView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerRemoveFailView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerSelectionTree.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Utility/Localize.h"

using namespace cleanerpage;
using kxptest::MainQueue;

namespace {

// A page with a clean that failed for two files: one refused for lack of rights, one for another
// reason; one category and one file loose in the group.
struct Failed {
    std::shared_ptr<PLCategorySubItem> a = file("/f/app/a", 10);
    std::shared_ptr<PLCategorySubItem> refused = file("/f/app/refused", 20);
    std::shared_ptr<PLCategorySubItem> broken = file("/f/loose", 5);
    std::shared_ptr<PLCategoryItem> app = category("App", {a, refused});
    Page page;

    Failed() {
        useLanguage("en");
        setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.store", 1);
        page.remover->fail = {{"/f/app/refused", platform::Error::fromErrno(EACCES, "")},
                              {"/f/loose", platform::Error::fromErrno(EIO, "")}};
        page.scan({{1, {app, broken}}, {2, {file("/f/log", 7)}}});
        page.clean();
        unsetenv("APP_SANDBOX_CONTAINER_ID");
    }
};

int visibleRows(PLCleanerSelectionView* view) { return view->model()->rowCount(); }

QModelIndex find(PLCleanerSelectionView* view, const PLBaseCategoryItem* item) {
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        if (view->selectionModel()->item(index) == item) return index;
    }
    return {};
}

}  // namespace

TEST(PLCleanerSelectionTree, FilesSitAt38And56FromTheFrame) {
    Failed failed;
    PLCleanerConfirmView confirm(QRect(0, 0, 720, 560));
    confirm.show();
    confirm.setSelectedFiles(failed.page.model->selectedGroup());
    auto* tree = confirm.tableView();
    // Group, category, its two files, the loose file; then the logs group and its file.
    EXPECT_EQ(visibleRows(tree), 7);
    auto* delegate = tree->selectionDelegate();
    const QModelIndex inCategory = find(tree, failed.a.get());
    const QModelIndex loose = find(tree, failed.broken.get());
    ASSERT_TRUE(inCategory.isValid() && loose.isValid());
    const int frameLeft = delegate->frameRect(tree->visualRect(loose)).left();
    // The outline's 16 a level plus the file's own inset.
    EXPECT_EQ(delegate->iconRect(tree->visualRect(loose), loose).left() - frameLeft, 16 + 38);
    EXPECT_EQ(delegate->iconRect(tree->visualRect(inCategory), inCategory).left() - frameLeft, 32 + 56);
}

TEST(PLCleanerSelectionTree, BothDialogsShareTheExpansion) {
    Failed failed;
    auto group = failed.page.model->groupWithType(1);
    PLCleanerConfirmView confirm(QRect(0, 0, 720, 560));
    confirm.show();
    confirm.setSelectedFiles({group});
    auto* tree = confirm.tableView();
    EXPECT_EQ(visibleRows(tree), 5);

    // A click on the category's line closes it and its files.
    const QModelIndex app = find(tree, failed.app.get());
    click(tree->viewport(), tree->visualRect(app).center());
    EXPECT_FALSE(failed.app->confirmIsExpanded());
    EXPECT_EQ(visibleRows(tree), 3);
    // The group's line closes the group alone.
    click(tree->viewport(), tree->visualRect(tree->model()->index(0, 0)).center());
    EXPECT_FALSE(group->isExpanded());
    EXPECT_EQ(visibleRows(tree), 1);
    // Opening it opens everything below and marks every category open.
    click(tree->viewport(), tree->visualRect(tree->model()->index(0, 0)).center());
    EXPECT_TRUE(group->isExpanded());
    EXPECT_TRUE(failed.app->confirmIsExpanded());
    EXPECT_EQ(visibleRows(tree), 5);

    // The remove-fail dialog reads the same flags.
    click(tree->viewport(), tree->visualRect(find(tree, failed.app.get())).center());
    PLCleanerRemoveFailView fail(*failed.page.model, QRect(0, 0, 720, 560));
    fail.show();
    fail.setSelectedFiles({group});
    EXPECT_FALSE(failed.app->confirmIsExpanded());
    EXPECT_TRUE(group->isExpanded());
}

TEST(PLCleanerSelectionTree, TheRemoveFailDialogSaysWhatIsLeftAndWhy) {
    Failed failed;
    PLCleanerRemoveFailView fail(*failed.page.model, QRect(0, 0, 720, 560));
    fail.show();
    fail.setTitle(2);
    fail.setSelectedFiles(failed.page.model->selectedGroup());
    EXPECT_TRUE(fail.titleLabel()->text().contains(QStringLiteral(">2 <")));
    EXPECT_TRUE(fail.titleLabel()->text().contains(QStringLiteral("items need to be removed manually")));
    fail.setTitle(1);  // an English count of one takes the singular
    EXPECT_TRUE(fail.titleLabel()->text().contains(QStringLiteral(">1 <")));
    EXPECT_TRUE(fail.titleLabel()->text().contains(QStringLiteral("item needs to be removed manually")));
    fail.setTitle(2);
    // The refused file goes back to the script, once for all: no "Remove manually" for it.
    EXPECT_TRUE(fail.retryButton()->isVisible());
    auto* tree = fail.tableView();
    auto* delegate = tree->selectionDelegate();
    const QModelIndex refused = find(tree, failed.refused.get());
    const QModelIndex broken = find(tree, failed.broken.get());
    const QModelIndex removed = find(tree, failed.a.get());
    EXPECT_FALSE(delegate->offersManualRemoval(refused));
    EXPECT_TRUE(delegate->offersManualRemoval(broken));
    EXPECT_FALSE(delegate->offersManualRemoval(removed));
    // Each its own reason, in words: never an error domain or number.
    EXPECT_EQ(fail.reasonFor(refused),
              QStringLiteral("You do not have the rights to remove this item; remove it with administrator rights"));
    EXPECT_EQ(fail.reasonFor(broken), QStringLiteral("This item could not be removed: the disk could not be read or written."));

    int finished = 0;
    fail.confirmEvent = [&] { ++finished; };
    click(fail.finishButton());
    EXPECT_EQ(finished, 1);
}

TEST(PLCleanerSelectionTree, AFileMarkedRemovedLosesItsManualRemoval) {
    Failed failed;
    PLCleanerRemoveFailView fail(*failed.page.model, QRect(0, 0, 720, 560));
    fail.show();
    fail.setSelectedFiles(failed.page.model->selectedGroup());
    const QModelIndex broken = find(fail.tableView(), failed.broken.get());
    EXPECT_TRUE(fail.tableView()->selectionDelegate()->offersManualRemoval(broken));
    failed.broken->setIsRemoved(true);
    EXPECT_FALSE(fail.tableView()->selectionDelegate()->offersManualRemoval(broken));
    failed.broken->setIsRemoved(false);
    EXPECT_TRUE(fail.tableView()->selectionDelegate()->offersManualRemoval(broken));
}

TEST(PLCleanerSelectionTree, TheRevealButtonsTitleFitsItsButtonInBothLanguages) {
    // The button is 128 wide, its title in the system font of 14 with a little room on each side.
    for (const char* language : {"en", "zh_CN"}) {
        SCOPED_TRACE(language);
        useLanguage(language);
        Localize::onLanguageChanged();
        const QString title = cleanerui::text("Remove manually");
        EXPECT_FALSE(title.contains(QStringLiteral("Finder")));
        for (const QString& family : {PLFont::systemFont(14).family(), QStringLiteral("DejaVu Sans")}) {
            QFont font = PLFont::systemFont(14);
            font.setFamily(family);
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(title), 128 - 2 * 8) << family.toStdString();
        }
    }
    useLanguage("en");
    Localize::onLanguageChanged();
}
