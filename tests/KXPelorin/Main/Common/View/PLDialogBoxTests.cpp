#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "support/MainQueue.h"

namespace {

class PLDialogBoxTest : public testing::Test {
protected:
    void SetUp() override {
        window.resize(1000, 700);
        window.show();
        MainWindowRegistry::setMainWindow(&window);
    }
    void TearDown() override { PLDialogBox::dismiss(); }

    static QWidget* makeView(int w, int h, const char* colour = "#3366cc") {
        auto* view = new QWidget;
        view->resize(w, h);
        view->setAutoFillBackground(true);
        QPalette p = view->palette();
        p.setColor(QPalette::Window, QColor(colour));
        view->setPalette(p);
        return view;
    }
    static void settle() { kxptest::MainQueue::drain(); }

    QWidget window;
};

class Controller : public PLViewController {
protected:
    QWidget* loadView() override {
        auto* view = new QWidget;
        view->resize(400, 294);
        return view;
    }
};

}  // namespace

TEST_F(PLDialogBoxTest, ShowsAViewAsASheetCentredOverTheMainWindowContentAfterTheMainQueueRuns) {
    QWidget* view = makeView(720, 560);
    PLDialogBox::show(view);
    EXPECT_FALSE(PLDialogBox::dialog().isUp()) << "the sheet goes up later on the main queue";
    settle();
    ASSERT_TRUE(PLDialogBox::dialog().isUp());
    QWidget* overlay = PLDialogBox::dialog().sheetOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), &window);
    EXPECT_EQ(overlay->geometry(), window.rect()) << "the overlay covers the whole content";
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->mapTo(&window, QPoint(0, 0)), QPoint(140, 70));
    EXPECT_EQ(view->size(), QSize(720, 560));
    EXPECT_EQ(PLDialogBox::dialog().container()->view(), view);
}

TEST_F(PLDialogBoxTest, DimsTheContentAroundTheSheet) {
    PLDialogBox::show(makeView(200, 100, "#ff0000"));
    settle();
    QImage shot = window.grab().toImage();
    QColor outside = shot.pixelColor(20, 20);
    EXPECT_LT(outside.lightness(), window.palette().color(QPalette::Window).lightness());
    EXPECT_EQ(shot.pixelColor(500, 350), QColor("#ff0000"));
}

TEST_F(PLDialogBoxTest, TheOverlayTakesClicksMeantForTheContentBeneath) {
    PLDialogBox::show(makeView(200, 100));
    settle();
    QWidget* overlay = PLDialogBox::dialog().sheetOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(window.childAt(10, 10), overlay);
    EXPECT_TRUE(overlay->isVisible());
}

TEST_F(PLDialogBoxTest, AViewShownWhileUpIsLaidOverTheSameSheet) {
    QWidget* first = makeView(720, 560, "#112233");
    PLDialogBox::show(first);
    settle();
    QWidget* overlay = PLDialogBox::dialog().sheetOverlay();
    QWidget* second = makeView(720, 560, "#00ff00");
    second->move(5, 5);
    PLDialogBox::show(second);
    EXPECT_EQ(PLDialogBox::dialog().sheetOverlay(), overlay) << "nothing is presented anew";
    EXPECT_EQ(second->parentWidget(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->pos(), QPoint(5, 5)) << "a view of the same size keeps its own frame";
    EXPECT_EQ(first->minimumSize(), QSize(720, 560));
    EXPECT_EQ(window.grab().toImage().pixelColor(500, 350), QColor("#00ff00"));
}

TEST_F(PLDialogBoxTest, AViewOfAnotherSizeFillsTheSheetAndSetsItsMinimumSize) {
    QWidget* first = makeView(720, 560);
    PLDialogBox::show(first);
    settle();
    QWidget* second = makeView(300, 200);
    PLDialogBox::show(second);
    EXPECT_EQ(first->minimumSize(), QSize(300, 200));
    EXPECT_EQ(second->geometry(), first->rect());
    first->resize(800, 600);
    EXPECT_EQ(second->geometry(), first->rect()) << "it follows the sheet's size";
}

TEST_F(PLDialogBoxTest, AControllerShownWhileUpReplacesTheWholeSheet) {
    QPointer<QWidget> first = makeView(720, 560);
    PLDialogBox::show(first);
    settle();
    QPointer<QWidget> laid = makeView(720, 560);
    PLDialogBox::show(laid);
    auto controller = std::make_shared<Controller>();
    PLDialogBox::show(controller);
    // The former container is released, and its view with everything laid over it.
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(laid.isNull());
    settle();
    ASSERT_TRUE(PLDialogBox::dialog().isUp());
    EXPECT_EQ(PLDialogBox::dialog().container(), controller);
    EXPECT_TRUE(controller->view()->isVisible());
    EXPECT_EQ(controller->view()->size(), QSize(400, 294));
    EXPECT_EQ(window.findChildren<QWidget*>().count(controller->view()), 1);
}

TEST_F(PLDialogBoxTest, DismissBeforeAnyShowDoesNothing) {
    PLDialogBox::dismiss();
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_EQ(PLDialogBox::dialog().container(), nullptr);
}

TEST_F(PLDialogBoxTest, DismissTakesTheSheetDownAndKeepsTheContainer) {
    PLDialogBox::show(makeView(720, 560));
    settle();
    auto container = PLDialogBox::dialog().container();
    PLDialogBox::dismiss();
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_EQ(PLDialogBox::dialog().sheetOverlay(), nullptr);
    EXPECT_EQ(PLDialogBox::dialog().container(), container);
    for (auto* child : window.findChildren<QWidget*>()) EXPECT_FALSE(child->isVisible());
}

TEST_F(PLDialogBoxTest, DismissThenShowOpensAFreshSheetWithOnlyTheNewView) {
    QWidget* first = makeView(720, 560);
    PLDialogBox::show(first);
    settle();
    PLDialogBox::show(makeView(720, 560));
    PLDialogBox::dismiss();
    QWidget* next = makeView(440, 300);
    PLDialogBox::show(next);
    settle();
    ASSERT_TRUE(PLDialogBox::dialog().isUp());
    EXPECT_EQ(PLDialogBox::dialog().container()->view(), next);
    EXPECT_TRUE(next->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(next->mapTo(&window, QPoint(0, 0)), QPoint(280, 200));
}

TEST_F(PLDialogBoxTest, WaitsForAMainWindowBeforePuttingTheSheetUp) {
    MainWindowRegistry::setMainWindow(nullptr);
    QWidget* view = makeView(200, 100);
    PLDialogBox::show(view);
    settle();
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    MainWindowRegistry::setMainWindow(&window);
    ASSERT_TRUE(kxptest::MainQueue::runUntil([] { return PLDialogBox::dialog().isUp(); }));
    EXPECT_EQ(view->window(), &window);
}
