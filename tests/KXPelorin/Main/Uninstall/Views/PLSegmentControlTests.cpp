/*
 * Checks the segmented control. Control adds numbered PLSegment items, records every
 * didSelectedSegment report as a segment and index pair, and reads back each segment's selected
 * flag. Tests check that selecting by index or by click leaves one segment selected, that
 * out-of-range indexes change nothing, and that a label's colour follows its segment's selected
 * and hovered state.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "../UninstallPageFixtures.h"
#include "KXPelorin/Main/Uninstall/Views/PLSegmentControl.h"
#include "PLLib/Appearance/PLLabel.h"

using uninstallpage::click;
using uninstallpage::hover;

namespace {

struct Control {
    PLSegmentControl control;
    std::vector<std::pair<PLSegment*, int>> reported;
    explicit Control(int segments = 3) {
        for (int i = 0; i < segments; ++i) control.addSegment(new PLSegment(QString("S%1").arg(i)));
        control.didSelectedSegment = [this](PLSegment* segment, int index) { reported.emplace_back(segment, index); };
        control.resize(300, 24);
        control.show();
    }
    std::vector<bool> selected() const {
        std::vector<bool> out;
        for (auto* s : control.segments()) out.push_back(s->isSelected());
        return out;
    }
};

// Fill of a selected segment, and the label colour of a hovered unselected one.
const QColor kGreen(0x00, 0xB7, 0x43);

}  // namespace

TEST(PLSegmentControl, SelectionByIndex) {
    struct Case {
        int index;
        bool callback;
        std::vector<bool> selected;
        int reports;
    };
    // Index 0 with the callback reports once; index 2 without it selects silently; -1 and 3 fall
    // outside three segments and select nothing.
    for (const Case& c : {Case{0, true, {true, false, false}, 1}, Case{2, false, {false, false, true}, 0},
                          Case{-1, true, {false, false, false}, 0}, Case{3, true, {false, false, false}, 0}}) {
        Control t;
        t.control.selectedSegmentAtIndex(c.index, c.callback);
        EXPECT_EQ(t.selected(), c.selected) << c.index;
        ASSERT_EQ(static_cast<int>(t.reported.size()), c.reports) << c.index;
        if (c.reports) {
            EXPECT_EQ(t.reported[0].first, t.control.segments()[0]);
            EXPECT_EQ(t.reported[0].second, 0);
        }
    }
}

TEST(PLSegmentControl, OutOfRangeKeepsTheSelection) {
    Control t;
    t.control.selectedSegmentAtIndex(1);
    t.control.selectedSegmentAtIndex(-1);
    t.control.selectedSegmentAtIndex(3);
    // The out-of-range indexes leave segment 1 selected and add no report.
    EXPECT_EQ(t.selected(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(t.reported.size(), 1u);
}

TEST(PLSegmentControl, ClickSelectsAloneAndReclickReportsAgain) {
    Control t;
    t.control.selectedSegmentAtIndex(0, false);
    click(t.control.segments()[2]);
    EXPECT_EQ(t.selected(), (std::vector<bool>{false, false, true}));
    // Clicking the selected segment again keeps it selected and still reports, with index 2.
    click(t.control.segments()[2]);
    EXPECT_EQ(t.selected(), (std::vector<bool>{false, false, true}));
    ASSERT_EQ(t.reported.size(), 2u);
    EXPECT_EQ(t.reported[1].second, 2);
    // Selected: green behind a white label.
    auto* segment = t.control.segments()[2];
    EXPECT_EQ(uninstallpage::pixel(segment, segment->rect().center() + QPoint(0, 8)), kGreen);
    EXPECT_EQ(segment->label->textColor(), QColor(Qt::white));
}

TEST(PLSegmentControl, AFourthSegmentGivesQuarterWidths) {
    Control t;
    t.control.resize(400, 24);
    t.control.addSegment(new PLSegment(QString("S3")));
    ASSERT_EQ(t.control.segments().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // A width of 400 split four ways gives 100 each, and each content view is inset 2 on every
        // side, giving 96 by 20.
        EXPECT_EQ(t.control.segments()[i]->geometry(), QRect(100 * i, 0, 100, 24)) << i;
        EXPECT_EQ(t.control.segments()[i]->contentView->geometry(), QRect(2, 2, 96, 20)) << i;
    }
}

TEST(PLSegmentControl, HoverTintsOnlyUnselectedLabels) {
    Control t;
    t.control.selectedSegmentAtIndex(0, false);
    auto* selected = t.control.segments()[0];
    auto* other = t.control.segments()[1];
    hover(selected, true);
    EXPECT_EQ(selected->label->textColor(), QColor(Qt::white));
    hover(other, true);
    // Hover tints only the unselected segment's label green.
    EXPECT_EQ(other->label->textColor(), kGreen);
    EXPECT_TRUE(other->isHovered());
    // Selected while hovered: the green label goes at once.
    click(other);
    EXPECT_EQ(other->label->textColor(), QColor(Qt::white));
    // Selecting the hovered segment clears its hover flag, so leaving afterwards keeps the label
    // white.
    EXPECT_FALSE(other->isHovered());
    hover(other, false);
    EXPECT_EQ(other->label->textColor(), QColor(Qt::white));
}
