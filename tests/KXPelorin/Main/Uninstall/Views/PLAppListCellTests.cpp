/*
 * Checks the application row of the uninstall list. The local Row helper builds a PLAppListCell
 * against the page's view model, binds an application with setModel and counts didSelectCell
 * calls. Tests read a painted background pixel, the checkbox image and the labels to follow the
 * row through hover, highlight, selection, loading and rebinding. The highlight moves between rows
 * through the applications themselves, and each row updates from the model it currently holds.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "../UninstallPageFixtures.h"
#include "KXPelorin/Main/Common/View/PLLoadingView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppListCell.h"
#include "PLLib/Appearance/PLLabel.h"

using uninstallpage::AppList;
using uninstallpage::click;
using uninstallpage::hover;
using uninstallpage::Page;
using Status = PLAppListCell::PLAppSelectStatus;
using Type = PLRelatedFileType;

namespace {

struct Row {
    PLAppListCell cell;
    int selections = 0;
    Row(std::shared_ptr<PLAUViewModel> model, QWidget* window) : cell(std::move(model), window) {
        cell.setGeometry(0, 0, 360, 68);
        cell.show();
    }
    void bind(const std::shared_ptr<PLAUModel>& app) {
        cell.setModel(app);
        // Set after setModel; selections counts how many clicks reached the handler.
        cell.didSelectCell = [this] { ++selections; };
    }
    // A point of the background away from the texts.
    QColor background() { return uninstallpage::pixel(&cell, QPoint(200, 10)); }
    QString checkImage() const { return uninstallui::imageOf(cell.checkButton); }
};

void expectColour(const QColor& seen, const QColor& expected, double alpha) {
    EXPECT_NEAR(seen.alphaF(), alpha, 0.01);
    // A transparent colour carries no meaningful red, green or blue, so only alpha is compared
    // when it is zero.
    if (alpha == 0) return;
    EXPECT_NEAR(seen.red(), expected.red(), 3);
    EXPECT_NEAR(seen.green(), expected.green(), 3);
    EXPECT_NEAR(seen.blue(), expected.blue(), 3);
}

}  // namespace

TEST(PLAppListCell, HighlightGreenAndHoverWhiteOnlyWhileUnselected) {
    Page page;
    auto app = page.app("Editor", {{Type::preference, "data/ed.conf"}});
    auto other = page.app("Viewer");
    page.setApps({app, other});
    Row row(page.model, &page.window);
    row.bind(app);
    // The 360 by 68 row insets its background by 16 at the sides and 4 above and below, giving 328
    // by 60.
    EXPECT_EQ(row.cell.backgroundView->geometry(), QRect(16, 4, 328, 60));
    expectColour(row.background(), Qt::transparent, 0);

    hover(&row.cell, true);
    // Hover on an unhighlighted row shows white at 5 percent opacity, and leaving clears it again.
    expectColour(row.background(), Qt::white, 0.05);
    hover(&row.cell, false);
    expectColour(row.background(), Qt::white, 0);

    click(&row.cell);
    EXPECT_TRUE(app->isHlight());
    EXPECT_EQ(row.selections, 1);
    // A click highlights the application and calls the handler once, and the background turns
    // green at 15 percent opacity.
    expectColour(row.background(), QColor(0x00, 0xDA, 0x4A), 0.15);
    // Highlighted: the pointer adds nothing.
    hover(&row.cell, true);
    expectColour(row.background(), QColor(0x00, 0xDA, 0x4A), 0.15);
    hover(&row.cell, false);

    // Another row takes the highlight; this one clears through its observation.
    Row second(page.model, &page.window);
    second.bind(other);
    click(&second.cell);
    EXPECT_FALSE(app->isHlight());
    EXPECT_TRUE(other->isHlight());
    // The first row reverts to transparent without being touched, because it watches its
    // application's highlight flag.
    expectColour(row.background(), Qt::transparent, 0);
    expectColour(second.background(), QColor(0x00, 0xDA, 0x4A), 0.15);

    // A selected row keeps its background under the pointer.
    click(row.cell.checkButton);
    ASSERT_EQ(row.cell.selectStatus(), Status::all);
    // Once the row is selected and no longer highlighted, it paints nothing even under the
    // pointer.
    app->setIsHlight(false);
    hover(&row.cell, true);
    expectColour(row.background(), Qt::white, 0);
}

TEST(PLAppListCell, WithoutDatesShowsUnused) {
    Page page;
    // A bundle that is not on disk has neither a last use nor a modification date.
    auto app = PLAUModel::create(std::make_shared<PLAppBundleFile>((uninstallpage::home() / "Gone.app").string()));
    // The fallback text is checked in two languages; LANGUAGE is set before each row is built, so
    // its labels use it.
    for (const auto& [language, expected] : {std::pair{"en", "Never used"}, std::pair{"zh-Hans", "未使用"}}) {
        setenv("LANGUAGE", language, 1);
        Row row(page.model, &page.window);
        row.bind(app);
        EXPECT_EQ(row.cell.subTitleLabel->text(), QString::fromUtf8(expected)) << language;
        EXPECT_EQ(row.cell.tileLabel->text(), "Gone");
    }
    // Restores the environment for later tests.
    unsetenv("LANGUAGE");
}

TEST(PLAppListCell, SpinnerWhileLoadingThenTheTotal) {
    Page page;
    // The false argument leaves the application loading until Page::loadNow finishes it.
    auto app = page.app("Editor", {{Type::logs, "data/s/run.log"}}, false);
    page.setApps({app});
    Row row(page.model, &page.window);
    row.bind(app);
    EXPECT_TRUE(row.cell.loadingView->isVisibleTo(&row.cell));
    EXPECT_TRUE(row.cell.loadingView->isSpinning());
    EXPECT_EQ(row.cell.sizeLabel->text(), "");
    // Finishing the load hides and stops the spinner and fills the size label with the formatted
    // total.
    Page::loadNow(app);
    EXPECT_FALSE(row.cell.loadingView->isVisibleTo(&row.cell));
    EXPECT_FALSE(row.cell.loadingView->isSpinning());
    EXPECT_EQ(row.cell.sizeLabel->text(), uninstallui::sizeText(app->totalSize()));
    EXPECT_GT(app->totalSize(), 0u);
}

TEST(PLAppListCell, CheckBoxBeforeLoadingOnlyMovesTheHighlight) {
    Page page;
    auto loading = page.app("Editor", {}, false);
    page.setApps({loading});
    Row row(page.model, &page.window);
    row.bind(loading);
    click(row.cell.checkButton);
    // While loading, the checkbox selects nothing, yet the click still highlights the row and
    // reaches the handler once.
    EXPECT_EQ(loading->selectFlag(), 0);
    EXPECT_EQ(row.cell.selectStatus(), Status::unselected);
    EXPECT_EQ(row.checkImage(), "icon_common_checkbox_off");
    EXPECT_TRUE(loading->isHlight());
    EXPECT_EQ(row.selections, 1);
}

TEST(PLAppListCell, MixedBoxClickedBecomesUnselectedAndSizesThePage) {
    Page page;
    auto app = page.app("Editor", {{Type::preference, "data/a.conf"}, {Type::logs, "data/a.log"}});
    page.setApps({app});
    Row row(page.model, &page.window);
    row.bind(app);
    // Selecting only the logs group makes the application mixed, and the page's selected size
    // comes to 10.
    app->group(Type::logs)->setSelectFlag(1);
    EXPECT_EQ(row.cell.selectStatus(), Status::mix);
    EXPECT_EQ(row.checkImage(), "icon_common_checkbox_mix");
    EXPECT_EQ(page.model->selectedSize(), 10u);
    // From mixed, a click clears every file of every group and the page's selected size drops to
    // 0; the next click selects all, and the page counts the whole total.
    click(row.cell.checkButton);
    EXPECT_EQ(row.cell.selectStatus(), Status::unselected);
    EXPECT_EQ(app->selectFlag(), 0);
    for (const auto& group : app->fileGroups())
        for (const auto& file : group->files()) EXPECT_FALSE(file->isSelected());
    EXPECT_EQ(page.model->selectedSize(), 0u);
    click(row.cell.checkButton);
    EXPECT_EQ(row.cell.selectStatus(), Status::all);
    EXPECT_EQ(row.checkImage(), "icon_common_checkbox_on");
    EXPECT_EQ(page.model->selectedSize(), app->totalSize());
}

TEST(PLAppListCell, ReusedRowFollowsOnlyItsCurrentModel) {
    Page page;
    auto a = page.app("Alpha", {{Type::preference, "data/a1.conf"}});
    auto b = page.app("Beta", {{Type::preference, "data/b1.conf"}});
    page.setApps({a, b});
    Row row(page.model, &page.window);
    row.bind(a);
    // Rebinding the same row to b must drop its observation of a.
    row.bind(b);
    EXPECT_EQ(row.cell.tileLabel->text(), "Beta");
    const QString sizeBefore = row.cell.sizeLabel->text();
    // A change to a leaves the box, image and size label as they were for b.
    a->setSelectFlag(1);
    EXPECT_EQ(row.cell.selectStatus(), Status::unselected);
    EXPECT_EQ(row.checkImage(), "icon_common_checkbox_off");
    EXPECT_EQ(row.cell.sizeLabel->text(), sizeBefore);
    // The page is still sized by the application's own handler.
    EXPECT_EQ(page.model->selectedSize(), a->totalSize());
    // Highlighting a does not light the row now showing b, while a change to b still reaches it.
    a->setIsHlight(true);
    EXPECT_FALSE(row.cell.isHlight());
    b->setSelectFlag(1);
    EXPECT_EQ(row.cell.selectStatus(), Status::all);
}

TEST(PLAppListCell, WithoutHandlerAClickMovesNoHighlight) {
    Page page;
    auto app = page.app("Editor");
    page.setApps({app});
    Row row(page.model, &page.window);
    // setModel is called directly, so didSelectCell stays unset and the click leaves the highlight
    // where it was.
    row.cell.setModel(app);
    click(&row.cell);
    EXPECT_FALSE(app->isHlight());
    EXPECT_FALSE(row.cell.isHlight());
}
