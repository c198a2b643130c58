/*
 * Tests for the module list inside a content view controller check the layout of its rows, how
 * highlight and hover look, and what clicks and code-driven selection do to the rows, the page
 * host and the static module key. The fixture shows the content view at the full 1152 by 702
 * window size and settles, so the list has laid out before any check. Colors are read from a
 * snapshot of the list view: groundOf samples a cell's rounded background, besideRow samples the
 * list beside it at the same height, and a shaded row is expected to match kShade blended over
 * that ground at the given alpha.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

#include <memory>
#include <vector>

#include "KXPelorin/Main/Base/PLContentViewController.h"
#include "KXPelorin/Main/Base/PLModuleContentController.h"
#include "KXPelorin/Main/Base/PLModuleInfo.h"
#include "KXPelorin/Main/Base/PLModuleListCell.h"
#include "KXPelorin/Main/Base/PLModuleListController.h"
#include "KXPelorin/Main/Common/View/ButtonTestSupport.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/NotificationCenter.h"

namespace {

namespace b = kxptest::buttons;

// Base color of the row shade; shadeAt only changes its alpha, e.g. 0.32 for the highlighted row
// and 0.2 on hover.
const QColor kShade("#151e30");

QColor shadeAt(double alpha) {
    QColor c = kShade;
    c.setAlphaF(alpha);
    return c;
}

void settle() {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
}

class PLModuleListControllerTest : public testing::Test {
protected:
    void SetUp() override {
        content.view()->resize(1152, 702);
        content.view()->show();
        settle();
    }

    PLModuleListController& list() { return *content.moduleListCtrl(); }
    std::vector<PLModuleListCell*> cells() { return list().cells(); }
    // Positions in the cells vector are returned; cells() is re-read on each pass, so this
    // reflects the cells after any reload.
    std::vector<int> highlighted() {
        std::vector<int> rows;
        for (std::size_t i = 0; i < cells().size(); ++i)
            if (cells()[i]->isHlight()) rows.push_back(static_cast<int>(i));
        return rows;
    }
    QImage shot() { return b::snapshot(list().view()); }
    // A point on the row's rounded background, clear of its icon and title.
    QPoint groundOf(int row) {
        PLModuleListCell* cell = cells()[static_cast<std::size_t>(row)];
        // x lies 14 points in from the right edge, inside the background that spans x 4 to 215,
        // and mapTo converts it to list-view coordinates for the snapshot.
        return cell->mapTo(list().view(), QPoint(cell->width() - 14, cell->height() / 2));
    }
    // The same height on the list, right of the rows' backgrounds.
    QPoint besideRow(int row) {
        PLModuleListCell* cell = cells()[static_cast<std::size_t>(row)];
        // x lies 2 points in from the right edge, at 218, past the background's right edge at 215,
        // so this reads the list's own ground.
        return cell->mapTo(list().view(), QPoint(cell->width() - 2, cell->height() / 2));
    }
    bool titleShowsGreen(int row) {
        PLModuleListCell* cell = cells()[static_cast<std::size_t>(row)];
        const QImage image = shot();
        const QRect title(cell->tileLabel()->mapTo(list().view(), QPoint(0, 0)), cell->tileLabel()->size());
        for (int y = title.top(); y <= title.bottom(); ++y)
            for (int x = title.left(); x < std::min(title.right(), title.left() + 120); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.green() > 140 && c.red() < 90 && c.blue() < 120) return true;
            }
        return false;
    }

    PLContentViewController content;
};

}  // namespace

// Five rows of 52 stack from y 0; the scroll area starts 66 from the top and ends above the
// 48-high logo, so its height is 702 − 66 − 48 = 588.
TEST_F(PLModuleListControllerTest, ShowsFiveRowsOfFiftyTwoPointsBetweenTheTopGapAndTheLogo) {
    EXPECT_EQ(list().view()->width(), 220);
    ASSERT_EQ(list().numberOfRows(), 5);
    ASSERT_EQ(cells().size(), 5u);
    const char* names[] = {"module.overview", "module.clean", "module.uninstall", "module.bigfile", "module.dupfile"};
    for (int i = 0; i < 5; ++i) {
        PLModuleListCell* cell = cells()[static_cast<std::size_t>(i)];
        EXPECT_EQ(cell->height(), 52);
        EXPECT_EQ(cell->y(), 52 * i);
        EXPECT_EQ(cell->width(), 220);
        EXPECT_EQ(cell->tileLabel()->text().toStdString(), StringExtension::localized(names[i]));
        EXPECT_EQ(cell->module(), content.modules()[static_cast<std::size_t>(i)]) << "the rows are shared";
        EXPECT_EQ(cell->backgroundView()->geometry(), QRect(4, 6, 212, 40));
        EXPECT_EQ(cell->iconImageView()->geometry(), QRect(12, 8, 24, 24));
    }
    QScrollArea* scroll = list().enclosingScrollView();
    EXPECT_EQ(scroll->geometry(), QRect(0, 66, 220, 702 - 66 - 48));
    EXPECT_EQ(list().logoImageView()->geometry(), QRect(0, 702 - 48, 220, 48));
    EXPECT_EQ(list().contentController(), content.moduleContentCtrl());
}

// Only row 0 uses the _on icon, the green title and the 0.32 shade; every other row uses _off, a
// white title and alpha 0.
TEST_F(PLModuleListControllerTest, AtStartOnlyTheOverviewRowIsHighlighted) {
    EXPECT_EQ(highlighted(), std::vector<int>{0});
    const char* images[] = {"icon_entry_overview", "icon_entry_cleaner", "icon_entry_uninstall", "icon_entry_bigfile",
                            "icon_entry_duplicatedfile"};
    for (int i = 0; i < 5; ++i) {
        PLModuleListCell* cell = cells()[static_cast<std::size_t>(i)];
        const bool on = i == 0;
        EXPECT_EQ(cell->iconName(), QString(images[i]) + (on ? "_on" : "_off"));
        EXPECT_EQ(cell->tileLabel()->textColor(), PLColor::pl_color(on ? "#00B743" : "#FFFFFF"));
        EXPECT_NEAR(cell->shadeColor().alphaF(), on ? 0.32 : 0.0, 0.005);
        EXPECT_EQ(titleShowsGreen(i), on) << i;
    }
    const QImage image = shot();
    const QColor plain = image.pixelColor(besideRow(0));
    EXPECT_LE(b::distance(image.pixelColor(groundOf(1)), plain), 1) << "a plain row shows the list's ground";
    EXPECT_LE(b::distance(plain, image.pixelColor(110, 30)), 1) << "the rows add no ground of their own";
    // A tolerance of 2 allows for rounding when the 0.32 shade is blended over the plain ground.
    EXPECT_LE(b::distance(image.pixelColor(groundOf(0)), b::over(shadeAt(0.32), plain)), 2);
}

// Hovering a plain row raises its shade to 0.2 and leaving takes it back to the plain ground; the
// highlighted row reports hover too but keeps 0.32 while hovered and after leaving.
TEST_F(PLModuleListControllerTest, HoverShadesAPlainRowAndLeavesTheHighlightedOneAlone) {
    PLModuleListCell* plainCell = cells()[3];
    const QColor ground = shot().pixelColor(besideRow(3));

    b::enter(plainCell);
    EXPECT_TRUE(plainCell->isHovered());
    EXPECT_NEAR(plainCell->shadeColor().alphaF(), 0.2, 0.005);
    EXPECT_LE(b::distance(shot().pixelColor(groundOf(3)), b::over(shadeAt(0.2), ground)), 2);

    b::leave(plainCell);
    EXPECT_FALSE(plainCell->isHovered());
    EXPECT_LE(b::distance(shot().pixelColor(groundOf(3)), ground), 1);

    PLModuleListCell* current = cells()[0];
    b::enter(current);
    EXPECT_TRUE(current->isHovered());
    EXPECT_NEAR(current->shadeColor().alphaF(), 0.32, 0.005);
    b::leave(current);
    EXPECT_NEAR(current->shadeColor().alphaF(), 0.32, 0.005);
}

TEST_F(PLModuleListControllerTest, ClickingARowMovesTheHighlightAndSwitchesThePage) {
    b::click(cells()[3]);
    EXPECT_EQ(highlighted(), std::vector<int>{3});
    EXPECT_FALSE(content.modules()[0]->selected);
    EXPECT_TRUE(content.modules()[3]->selected);
    EXPECT_EQ(content.moduleContentCtrl()->module(), content.modules()[3]);
    EXPECT_EQ(PLModuleContentController::moduleKey(), PLModule::bigfile);
    EXPECT_EQ(content.moduleContentCtrl()->lastTransition().subtype,
              PLModuleContentController::TransitionSubtype::fromBottom);
    EXPECT_TRUE(titleShowsGreen(3));
    EXPECT_FALSE(titleShowsGreen(0));
    EXPECT_EQ(cells()[0]->iconName(), "icon_entry_overview_off");
    EXPECT_EQ(cells()[3]->iconName(), "icon_entry_bigfile_on");
}

// The second click on the highlighted row must leave the duplicated-file marker in the static key,
// so that click never reaches the page host.
TEST_F(PLModuleListControllerTest, ClickingTheHighlightedRowKeepsItAndThePage) {
    b::click(cells()[2]);
    PLModuleContentController::setModuleKey(PLModule::duplicatedfile);  // a marker the click must not touch
    b::click(cells()[2]);
    EXPECT_EQ(highlighted(), std::vector<int>{2});
    EXPECT_TRUE(content.modules()[2]->selected);
    EXPECT_EQ(PLModuleContentController::moduleKey(), PLModule::duplicatedfile);
}

// A cell built on its own outside the list ignores a click: it is not highlighted, the shared
// record stays unselected, and row 0 keeps its highlight, which a posted highlight notification
// would have cleared.
TEST_F(PLModuleListControllerTest, ACellWithoutItsClosureIgnoresClicks) {
    PLModuleListCell loose;
    loose.resize(220, 52);
    loose.setModule(content.modules()[4]);
    b::click(&loose);
    EXPECT_FALSE(loose.isHlight());
    EXPECT_FALSE(content.modules()[4]->selected);
    EXPECT_EQ(highlighted(), std::vector<int>{0}) << "no highlight notification went out";
}

// With the content controller cleared, a click still moves the highlight to row 1 but leaves the
// key on overview.
TEST_F(PLModuleListControllerTest, AClickAfterThePageHostIsGoneOnlyMovesTheHighlight) {
    list().setContentController(nullptr);
    b::click(cells()[1]);
    EXPECT_EQ(highlighted(), std::vector<int>{1});
    EXPECT_EQ(PLModuleContentController::moduleKey(), PLModule::overview);
}

// showModuleFor reloads the list, so the old first cell is deleted, and the new cells show row 1
// highlighted with the key set to cleaner.
TEST_F(PLModuleListControllerTest, SelectingFromCodeRecreatesTheCellsFromTheRows) {
    QPointer<PLModuleListCell> old = cells()[0];
    content.showModuleFor(PLModule::cleaner);
    settle();
    EXPECT_TRUE(old.isNull()) << "a reload makes new cells";
    EXPECT_EQ(highlighted(), std::vector<int>{1});
    EXPECT_EQ(PLModuleContentController::moduleKey(), PLModule::cleaner);
    // Released cells observe nothing any more; the live ones still do.
    platform::NotificationCenter::defaultCenter().post(PLModuleListCell::hlightNotificationName);
    EXPECT_TRUE(highlighted().empty());
}

// Without a row record, turning the highlight on still makes the title green but leaves the icon
// name empty.
TEST_F(PLModuleListControllerTest, ACellWithoutARowKeepsItsIconWhenItsHighlightChanges) {
    PLModuleListCell loose;
    loose.setIsHlight(true);
    EXPECT_TRUE(loose.iconName().isEmpty());
    EXPECT_EQ(loose.tileLabel()->textColor(), PLColor::pl_color("#00B743"));
}
