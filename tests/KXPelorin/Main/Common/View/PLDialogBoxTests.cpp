/*
 * Checks PLDialogBox, a static sheet presenter attached to the window held by MainWindowRegistry.
 * show() queues the sheet onto the main queue, where it is centred over the window behind an
 * overlay that dims the content and takes its clicks. Views shown while a sheet is up are laid
 * over it, a controller replaces the whole container, and dismiss() takes the sheet down but keeps
 * the container. The keyboard tests check that focus moves into the sheet, that Tab stays among
 * its controls and that Escape presses only the button marked as its Cancel.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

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
    // The dialog is static, so each test takes its sheet down to leave none up for the next.
    void TearDown() override { PLDialogBox::dismiss(); }

    // Fills the view with the colour through its palette so window grabs can read it.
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
    // show() only posts the work, so nothing is up until the queue drains.
    EXPECT_FALSE(PLDialogBox::dialog().isUp()) << "the sheet goes up later on the main queue";
    settle();
    ASSERT_TRUE(PLDialogBox::dialog().isUp());
    QWidget* overlay = PLDialogBox::dialog().sheetOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), &window);
    EXPECT_EQ(overlay->geometry(), window.rect()) << "the overlay covers the whole content";
    EXPECT_TRUE(view->isVisible());
    // Centred in the 1000 by 700 window: (1000 - 720) / 2 = 140 and (700 - 560) / 2 = 70.
    EXPECT_EQ(view->mapTo(&window, QPoint(0, 0)), QPoint(140, 70));
    EXPECT_EQ(view->size(), QSize(720, 560));
    EXPECT_EQ(PLDialogBox::dialog().container()->view(), view);
}

TEST_F(PLDialogBoxTest, DimsTheContentAroundTheSheet) {
    PLDialogBox::show(makeView(200, 100, "#ff0000"));
    settle();
    QImage shot = window.grab().toImage();
    QColor outside = shot.pixelColor(20, 20);
    // Outside the sheet the overlay darkens the window's background, while the window centre shows
    // the red sheet itself.
    EXPECT_LT(outside.lightness(), window.palette().color(QPalette::Window).lightness());
    EXPECT_EQ(shot.pixelColor(500, 350), QColor("#ff0000"));
}

TEST_F(PLDialogBoxTest, TheOverlayTakesClicksMeantForTheContentBeneath) {
    PLDialogBox::show(makeView(200, 100));
    settle();
    QWidget* overlay = PLDialogBox::dialog().sheetOverlay();
    ASSERT_NE(overlay, nullptr);
    // The overlay is the topmost child at a corner, so clicks there reach it and not the content.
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
    // The second view goes up at once, with no queue drain, as a child of the first.
    EXPECT_EQ(PLDialogBox::dialog().sheetOverlay(), overlay) << "nothing is presented anew";
    EXPECT_EQ(second->parentWidget(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->pos(), QPoint(5, 5)) << "a view of the same size keeps its own frame";
    // The first view's minimum size becomes the laid view's size, here the same 720 by 560.
    EXPECT_EQ(first->minimumSize(), QSize(720, 560));
    EXPECT_EQ(window.grab().toImage().pixelColor(500, 350), QColor("#00ff00"));
}

TEST_F(PLDialogBoxTest, AViewOfAnotherSizeFillsTheSheetAndSetsItsMinimumSize) {
    QWidget* first = makeView(720, 560);
    PLDialogBox::show(first);
    settle();
    QWidget* second = makeView(300, 200);
    PLDialogBox::show(second);
    // A 300 by 200 view laid on a 720 by 560 sheet sets the sheet's minimum to 300 by 200 and is
    // stretched to cover the sheet.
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
    // It occurs exactly once among the window's descendants, so the controller's view was not
    // added twice.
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
    // The container outlives dismissal; only the sheet and its overlay go.
    EXPECT_EQ(PLDialogBox::dialog().container(), container);
    // Every widget left under the window is hidden once the sheet is down.
    for (auto* child : window.findChildren<QWidget*>()) EXPECT_FALSE(child->isVisible());
}

TEST_F(PLDialogBoxTest, DismissThenShowOpensAFreshSheetWithOnlyTheNewView) {
    QWidget* first = makeView(720, 560);
    PLDialogBox::show(first);
    settle();
    PLDialogBox::show(makeView(720, 560));
    // Dismissing after a second view was laid on the first means the next show starts a new sheet.
    PLDialogBox::dismiss();
    QWidget* next = makeView(440, 300);
    PLDialogBox::show(next);
    settle();
    ASSERT_TRUE(PLDialogBox::dialog().isUp());
    EXPECT_EQ(PLDialogBox::dialog().container()->view(), next);
    // Having no child means the view laid on the earlier sheet was not carried over.
    EXPECT_TRUE(next->findChildren<QWidget*>().isEmpty());
    // (1000 - 440) / 2 = 280 and (700 - 300) / 2 = 200.
    EXPECT_EQ(next->mapTo(&window, QPoint(0, 0)), QPoint(280, 200));
}

TEST_F(PLDialogBoxTest, WaitsForAMainWindowBeforePuttingTheSheetUp) {
    // With no main window registered the queued sheet waits; registering one later lets a queue
    // run put it up.
    MainWindowRegistry::setMainWindow(nullptr);
    QWidget* view = makeView(200, 100);
    PLDialogBox::show(view);
    settle();
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    MainWindowRegistry::setMainWindow(&window);
    ASSERT_TRUE(kxptest::MainQueue::runUntil([] { return PLDialogBox::dialog().isUp(); }));
    EXPECT_EQ(view->window(), &window);
}

namespace {

// The main window's own controls beneath a sheet, and a sheet with two buttons, one its Cancel.
struct KeyboardFixture {
    explicit KeyboardFixture(QWidget& window) {
        clean = new QPushButton(QStringLiteral("Clean up now"), &window);
        clean->setGeometry(10, 600, 120, 30);
        rescan = new QPushButton(QStringLiteral("Rescan"), &window);
        rescan->setGeometry(140, 600, 120, 30);
        QObject::connect(clean, &QPushButton::clicked, [this] { ++cleanPresses; });
        QObject::connect(rescan, &QPushButton::clicked, [this] { ++rescanPresses; });
        clean->show();
        rescan->show();
        // The window is active with Clean focused, so a Space press that leaked beneath the sheet
        // would press Clean.
        QApplication::setActiveWindow(&window);
        clean->setFocus(Qt::MouseFocusReason);  // the button the user just pressed

        sheet = new QWidget;
        sheet->resize(400, 200);
        sure = new QPushButton(QStringLiteral("Move to Trash"), sheet);
        sure->setGeometry(220, 150, 160, 30);
        cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
        cancel->setGeometry(20, 150, 160, 30);
        // Marks Cancel as the sheet's Cancel, the button Escape presses.
        PLDialogBox::setCancelButton(cancel);
        QObject::connect(sure, &QPushButton::clicked, [this] { ++surePresses; });
        QObject::connect(cancel, &QPushButton::clicked, [this] { ++cancelPresses; });
    }

    QPushButton* clean = nullptr;
    QPushButton* rescan = nullptr;
    QWidget* sheet = nullptr;
    // Guarded pointers, because these buttons live in the sheet, which the dialog box can release
    // along with its container.
    QPointer<QPushButton> sure;
    QPointer<QPushButton> cancel;
    int cleanPresses = 0;
    int rescanPresses = 0;
    int surePresses = 0;
    int cancelPresses = 0;
};

}  // namespace

TEST_F(PLDialogBoxTest, TheKeyboardStaysInTheSheetAndTabCyclesItsOwnControls) {
    KeyboardFixture f(window);
    ASSERT_EQ(QApplication::focusWidget(), f.clean);
    PLDialogBox::show(f.sheet);
    settle();
    ASSERT_TRUE(PLDialogBox::dialog().isUp());
    QWindow* handle = window.windowHandle();
    ASSERT_NE(handle, nullptr);

    // The focus went into the sheet: Space does not press the button beneath that opened it.
    EXPECT_TRUE(f.sheet->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(handle, Qt::Key_Space);
    EXPECT_EQ(f.cleanPresses, 0);
    // Space pressed exactly one of the sheet's buttons, whichever had the focus.
    EXPECT_EQ(f.surePresses + f.cancelPresses, 1);

    // Tab goes round the sheet's two buttons and never reaches the window's controls.
    std::vector<QWidget*> visited;
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(handle, Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    for (QWidget* w : visited) {
        EXPECT_TRUE(f.sheet->isAncestorOf(w)) << (w ? w->metaObject()->className() : "no focus");
        EXPECT_NE(w, f.rescan);
    }
    // With only two buttons, Tab alternates: the first and third stops match, while the first and
    // second differ.
    EXPECT_NE(visited[0], visited[1]);
    EXPECT_EQ(visited[0], visited[2]);
    // Shift+Tab goes the other way round.
    QWidget* before = QApplication::focusWidget();
    QTest::keyClick(handle, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), before);
    EXPECT_TRUE(f.sheet->isAncestorOf(QApplication::focusWidget()));

    // Space presses the sheet's own focused button, nothing beneath.
    const QWidget* focused = QApplication::focusWidget();
    // Counts are read for whichever sheet button holds the focus, since the test does not fix
    // which one it is.
    const int pressedBefore = focused == f.sure ? f.surePresses : f.cancelPresses;
    QTest::keyClick(handle, Qt::Key_Space);
    EXPECT_EQ(f.surePresses + f.cancelPresses, 2);
    EXPECT_EQ(focused == f.sure ? f.surePresses : f.cancelPresses, pressedBefore + 1);
    EXPECT_EQ(f.cleanPresses + f.rescanPresses, 0);
}

TEST_F(PLDialogBoxTest, EscapePressesTheSheetsCancelAndOnlyIt) {
    KeyboardFixture f(window);
    PLDialogBox::show(f.sheet);
    settle();
    ASSERT_TRUE(PLDialogBox::dialog().isUp());
    // Even with the focus pulled beneath the sheet by the program.
    f.rescan->setFocus();
    // Escape still goes to the sheet's Cancel, not to Rescan, which holds the focus.
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(f.cancelPresses, 1);
    EXPECT_EQ(f.surePresses + f.cleanPresses + f.rescanPresses, 0);
    // A key typed there goes nowhere beneath, and the focus returns into the sheet.
    f.rescan->setFocus();
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(f.rescanPresses, 0);
    EXPECT_TRUE(f.sheet->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(PLDialogBoxTest, EscapeDoesNothingInASheetWithoutCancelAndTheKeysStayInIt) {
    KeyboardFixture f(window);
    // Setting the property to false takes the Cancel role back from the button the fixture marked.
    f.cancel->setProperty(PLDialogBox::kCancelButton, false);
    PLDialogBox::show(f.sheet);
    settle();
    // Neither key presses anything; Tab may move the focus, but it stays within the sheet.
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(f.cancelPresses + f.surePresses + f.cleanPresses + f.rescanPresses, 0);
    EXPECT_TRUE(PLDialogBox::dialog().isUp());
    EXPECT_TRUE(f.sheet->isAncestorOf(QApplication::focusWidget()));
}
