/*
 * Checks the tip view's layout for each tip type on an 800 by 600 view. That covers the image's
 * vertical offset, and the title, button and progress bar placed below the image, with only the
 * type's own extra element visible. It also checks that setting the same type again does no
 * layout, and that the button does nothing until `didBtnClicked` is set.
 */
#include "KXPelorin/Main/BigFile/View/PLBigTipView.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "PLLib/Appearance/PLLabel.h"

namespace {

using Type = PLBigTipView::TipViewType;

// A shown 800 by 600 tip with a plain widget as its image, so the image's geometry can be read
// directly.
struct Placed {
    PLBigTipView tip;
    QWidget* image = new QWidget;
    Placed() {
        tip.resize(800, 600);
        tip.setImageView(image);
        tip.show();
    }
};

}  // namespace

// The image is 240 by 220, centered at (400, 300 + offset). For the title-only type, the offset of
// -17 puts it from y 173 to 392. The title then sits 14 below, at y 407, spanning x 100 to 700.
// The 116-wide button centers at x 342, and the 380-wide bar at x 210.
TEST(PLBigTipView, EachTypePlacesTheImageAtItsOffsetAndShowsItsOneElement) {
    struct Case {
        Type type;
        int offset;
        bool button, bar;
    };
    for (const Case& c : {Case{Type::iconTitleWithButton, -39, true, false}, Case{Type::iconTitleWithProgress, -40, false, true},
                          Case{Type::iconWithTitle, -17, false, false}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        Placed p;
        // Passing through another type first shows that the previous type's element is hidden
        // again.
        p.tip.setTipType(Type::iconTitleWithButton);  // passes through another type first
        p.tip.setTipType(c.type);
        EXPECT_EQ(p.tip.imageViewYOffset(), c.offset);
        EXPECT_EQ(p.image->geometry(), QRect(400 - 120, 300 + c.offset - 110, 240, 220));
        const QRect title = p.tip.title()->geometry();
        EXPECT_EQ(title, QRect(100, p.image->geometry().bottom() + 1 + 14, 600, 18));
        EXPECT_EQ(p.tip.button()->isVisible(), c.button);
        EXPECT_EQ(p.tip.progressBar()->isVisible(), c.bar);
        if (c.button) {
            EXPECT_EQ(p.tip.button()->geometry(), QRect(342, title.bottom() + 1 + 14, 116, 32));
        }
        if (c.bar) {
            EXPECT_EQ(p.tip.progressBar()->geometry(), QRect(210, title.bottom() + 1 + 34, 380, 22));
        }
    }
}

TEST(PLBigTipView, TheSameTypeAgainRebuildsNothingAndAnUnsetButtonDoesNothing) {
    Placed p;
    // `Placed` starts on the title-only type, so setting that type again leaves the layout count
    // unchanged, while a new type adds exactly one layout.
    const int before = p.tip.layoutCount();
    p.tip.setTipType(Type::iconWithTitle);
    EXPECT_EQ(p.tip.layoutCount(), before);
    p.tip.setTipType(Type::iconTitleWithButton);
    EXPECT_EQ(p.tip.layoutCount(), before + 1);
    p.tip.button()->click();  // no callback: nothing
    int pressed = 0;
    p.tip.didBtnClicked = [&] { ++pressed; };
    p.tip.button()->click();
    EXPECT_EQ(pressed, 1);
}
