/*
 * Checks which image the checkbox button draws for each state, hover setting and pointer position.
 * It checks that disabling changes nothing drawn, that a missing hover image falls back, and that
 * a hidden box draws nothing. It also checks the click cycle with and without the mixed state.
 * Hover is simulated by sending enter and leave events straight to the box.
 */
#include "KXPelorin/Main/BigFile/View/PLCheckBoxButton.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>

#include "PLLib/Appearance/PLImage.h"
#include "support/ui/RenderImage.h"

namespace {

QImage named(const char* name) { return PLImage::named(name); }

// Enter and leave are sent directly to the box, so `isMouseHover` changes without moving a real
// pointer.
void hover(PLCheckBoxButton& box, bool in) {
    if (in) {
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QCoreApplication::sendEvent(&box, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&box, &leave);
    }
}

}  // namespace

// States 1, 0 and -1 are on, off and mixed. A hover image is used only when `isHoverEnable` is set
// and the pointer is inside. Mixed draws the same image either way.
TEST(PLCheckBoxButton, DrawsTheImageOfItsStateAndTheHoverImageOnlyWhenHoverIsEnabled) {
    struct Case {
        int state;
        bool hoverEnabled, inside;
        const char* image;
    };
    for (const Case& c : {Case{1, false, true, "icon_common_checkbox_on"}, Case{0, false, true, "icon_common_checkbox_off"},
                          Case{-1, false, false, "icon_common_checkbox_mix"}, Case{1, true, true, "icon_common_checkbox_on_hover"},
                          Case{0, true, true, "icon_common_checkbox_off_hover"}, Case{0, true, false, "icon_common_checkbox_off"},
                          Case{-1, true, true, "icon_common_checkbox_mix"}}) {
        SCOPED_TRACE(c.image);
        PLCheckBoxButton box;
        box.setAllowsMixedState(true);
        box.resize(16, 16);
        box.show();
        box.isHoverEnable = c.hoverEnabled;
        box.setState(c.state);
        hover(box, c.inside);
        EXPECT_EQ(box.isMouseHover, c.hoverEnabled && c.inside);
        EXPECT_EQ(box.imageToDraw(), named(c.image));
    }
}

// A disabled box renders the same pixels as an enabled one. With its checked hover image emptied,
// a hovered checked box draws the plain on image. Once hidden, it returns a null image.
TEST(PLCheckBoxButton, HiddenDrawsNothingDisabledDrawsTheSameAndAnEmptyHoverImageFallsBack) {
    PLCheckBoxButton box;
    box.resize(16, 16);
    box.show();
    box.setState(1);
    const QImage shown = kxptest::grab(box);
    box.setEnabled(false);
    EXPECT_EQ(kxptest::grab(box), shown) << "the disabled images are never drawn";
    box.isHoverEnable = true;
    box.imageCheckedHover = QImage();
    hover(box, true);
    EXPECT_EQ(box.imageToDraw(), named("icon_common_checkbox_on"));
    box.hide();
    EXPECT_TRUE(box.imageToDraw().isNull());
}

// Starting from off, a plain box alternates 1, 0, 1. A box that allows mixed goes -1, 1, 0, so
// mixed comes between off and on.
TEST(PLCheckBoxButton, ClicksCycleOffMixedOnWhenMixedIsAllowedElseOffOn) {
    PLCheckBoxButton plain, tri;
    tri.setAllowsMixedState(true);
    std::vector<int> plainStates, triStates;
    for (int k = 0; k < 3; ++k) {
        plain.click();
        tri.click();
        plainStates.push_back(plain.state());
        triStates.push_back(tri.state());
    }
    EXPECT_EQ(plainStates, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(triStates, (std::vector<int>{-1, 1, 0}));
}
