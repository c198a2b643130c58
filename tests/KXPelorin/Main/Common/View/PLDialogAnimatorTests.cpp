/*
 * Checks PLDialogAnimator. Presenting a view controller shows its view in a child window centred
 * over the presenting view, with a PLDialogView laid over that view to dim it. A press on the dim
 * dismisses the dialog and removes the dim. The dim reports a press of any mouse button through
 * mouseDown, and dismissing with nothing presented leaves the animator empty.
 */
#include "KXPelorin/Main/Common/View/PLDialogAnimator.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

namespace {

class Plain : public PLViewController {
public:
    Plain(QSize size, QColor colour) : size_(size), colour_(colour) {}

protected:
    QWidget* loadView() override {
        auto* view = new QWidget;
        view->resize(size_);
        // A plain QWidget paints a style sheet background only with this attribute, so grabs show
        // the colour.
        view->setAttribute(Qt::WA_StyledBackground);
        view->setStyleSheet(QStringLiteral("background: %1;").arg(colour_.name()));
        return view;
    }

private:
    QSize size_;
    QColor colour_;
};

}  // namespace

TEST(PLDialogAnimator, PresentsOverADimmedViewAndAPressOnTheDimGoesBack) {
    Plain presenting(QSize(800, 500), QColor("#ffffff"));
    presenting.view()->setGeometry(100, 100, 800, 500);
    presenting.view()->show();
    PLDialogAnimator animator;
    auto dialog = std::make_shared<Plain>(QSize(300, 200), QColor("#00b743"));
    animator.animatePresentation(dialog, presenting);

    EXPECT_EQ(animator.toViewController(), dialog.get());
    QWidget* window = animator.childWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    EXPECT_EQ(window->size(), QSize(300, 200));
    // Allows the two centres to differ by at most 2 px, summed over x and y.
    EXPECT_LE((window->geometry().center() - presenting.view()->frameGeometry().center()).manhattanLength(), 2);
    EXPECT_EQ(window->grab().toImage().pixelColor(150, 100), QColor("#00b743"));
    // The presenting view under 30 % black: white becomes a grey of about 179.
    PLDialogView* dim = animator.dimissingView();
    EXPECT_EQ(dim->parentWidget(), presenting.view());
    EXPECT_EQ(dim->geometry(), presenting.view()->rect());
    const QColor dimmed = presenting.view()->grab().toImage().pixelColor(20, 20);
    EXPECT_NEAR(dimmed.red(), 179, 3);

    // Dismissal hides the window, detaches the dim from the presenting view and leaves that view
    // white again.
    QTest::mouseClick(dim, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dim->parentWidget(), nullptr);
    EXPECT_EQ(presenting.view()->grab().toImage().pixelColor(20, 20), QColor("#ffffff"));
}

TEST(PLDialogAnimator, TheDimTakesEveryMouseEvent) {
    PLDialogView dim;
    int downs = 0;
    dim.mouseDown = [&] { ++downs; };
    dim.resize(100, 100);
    dim.show();
    QTest::mouseMove(&dim, QPoint(10, 10));
    QTest::mousePress(&dim, Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&dim, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(downs, 1) << "a press of any button";
    QTest::mouseClick(&dim, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(downs, 2);
}

TEST(PLDialogAnimator, DismissingWithNothingPresentedDoesNothing) {
    PLDialogAnimator animator;
    // With nothing presented, no controller is set and the child window stays hidden.
    animator.animateDismissal();
    EXPECT_EQ(animator.toViewController(), nullptr);
    EXPECT_FALSE(animator.childWindow()->isVisible());
}
