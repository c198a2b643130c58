/*
 * Drives a PLSearchBar inside a real host window and checks its look and its two callbacks. The
 * Scene fixture builds the host, the bar, a second line edit and a plain widget, and records every
 * textDidChange and textDidEndEditing call. It sends keystrokes to the text field directly, but
 * sends Return and mouse clicks through the window handle, as the window system would. Tests then
 * read the bar's state, the focus widget and pixels from host snapshots. TwoBars and the last test
 * check that a bar answers only input meant for it and its own window.
 */
#include "KXPelorin/Main/Common/View/PLSearchBar.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

#include "KXPelorin/Main/Common/View/ButtonTestSupport.h"
#include "PLLib/Utility/Localize.h"

using namespace kxptest::buttons;

namespace {

// The default border colour; hover and editing tests compare border pixels against it.
const QColor kGreen(0x00, 0xDA, 0x4A);

struct Scene {
    // Before the host: the bar may report while it goes.
    std::vector<QString> changes;
    std::vector<QString> ends;
    // Owns the host window; the bar, line edit and widget below are its children and are destroyed
    // with it, so they are held as raw pointers.
    std::unique_ptr<QWidget> host{makeHost(300, 120)};
    // Declared after the host, so it exists when host.get() is passed as the parent.
    PLSearchBar* bar = new PLSearchBar(host.get());
    QLineEdit* other = new QLineEdit(host.get());
    QWidget* elsewhere = new QWidget(host.get());

    // Lays out and shows the host and makes it the active window, so focus and window events
    // behave as in use. The callbacks are hooked last, so only reports caused by a test are
    // recorded.
    Scene() {
        bar->setGeometry(10, 10, 200, 40);
        bar->setCornerRadius(8);
        other->setGeometry(10, 70, 100, 30);
        elsewhere->setGeometry(220, 70, 60, 30);
        host->show();
        QApplication::setActiveWindow(host.get());
        // The window hands its first focus to the field; the tests start with none.
        if (QWidget* focus = host->focusWidget()) focus->clearFocus();
        bar->textDidChange = [this](const QString& t) { changes.push_back(t); };
        bar->textDidEndEditing = [this](const QString& t) { ends.push_back(t); };
    }

    // One KeyPress per character goes straight to the text field, with key code 0 and the
    // character as the event text, so the field inserts it as typed input.
    void type(const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(bar->textField(), &press);
        }
    }
    void backspace() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(bar->textField(), &press);
    }
    // Input as the window system delivers it: to the window first, which passes it on.
    void pressReturn() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(host->windowHandle(), &press);
    }
    // A press then a release at a host-local point, sent to the window handle. The press carries
    // the left button in its button state and the release carries none, as a real click does.
    void clickWindowAt(QPoint at) {
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent event(type, QPointF(at), host->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(host->windowHandle(), &event);
        }
    }
    // Reads one pixel from a fresh snapshot of the whole host, so the coordinates are host-local.
    QColor pixel(QPoint at) { return QColor(snapshot(host.get()).pixel(at)); }
    // The middle of the bar's left edge, in host coordinates: where the border shows.
    QColor borderPixel() { return pixel(QPoint(10, 30)); }
    // True when only the expected button shows: the clear button when clear is true, otherwise the
    // search button.
    bool oneButtonShows(bool clear) {
        return bar->clearButton()->isVisible() == clear && bar->searchButton()->isVisible() == !clear;
    }
};

}  // namespace

TEST(PLSearchBar, StartsWithPlaceholderAndSearchButton) {
    Scene s;
    EXPECT_EQ(s.bar->textField()->text(), QString());
    EXPECT_EQ(s.bar->textField()->placeholderText().toStdString(), Localize::localizedString("please enter..."));
    // Guards against the raw key being shown untranslated.
    EXPECT_NE(s.bar->textField()->placeholderText(), QStringLiteral("please enter..."));
    EXPECT_TRUE(s.oneButtonShows(false));
    EXPECT_FALSE(s.bar->isHovered());
    EXPECT_FALSE(s.bar->shownBorderColor().has_value());
    EXPECT_DOUBLE_EQ(s.bar->cornerRadius(), 8.0);
    EXPECT_EQ(s.bar->borderColor(), kGreen);
    EXPECT_DOUBLE_EQ(s.bar->borderWidth(), 1.0);
    const QColor placeholder = s.bar->textField()->palette().color(QPalette::PlaceholderText);
    // rgb() always reports an opaque alpha byte, so the mask compares only the colour, and the
    // real alpha is checked on the next line.
    EXPECT_EQ(placeholder.rgb() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NEAR(placeholder.alphaF(), 0.52, 0.01);
}

TEST(PLSearchBar, ButtonsSitAtTheRightEdge) {
    Scene s;
    // The bar is 200 by 40. The search button starts at 200 - 32 = 168 and is centred vertically
    // at (40 - 32) / 2 = 4. The clear button sits 6 further left, at 162.
    EXPECT_EQ(s.bar->searchButton()->geometry(), QRect(168, 4, 32, 32));
    EXPECT_EQ(s.bar->clearButton()->geometry(), QRect(162, 4, 32, 32));
    const QRect field = s.bar->textField()->geometry();
    EXPECT_EQ(field.left(), 6);
    // The field runs from x 6 to a right edge 6 short of the search button, 168 - 6 = 162.
    EXPECT_EQ(field.right() + 1, 168 - 6);
}

TEST(PLSearchBar, DrawsTranslucentBackgroundWithoutBorderWhenIdle) {
    Scene s;
    // While idle, the fill colour is expected both inside the bar and at the border sample, which
    // shows that no border is drawn.
    const QColor expected = over(QColor::fromRgbF(1, 1, 1, 0.1));
    EXPECT_LE(distance(s.pixel(QPoint(40, 12)), expected), 2);
    EXPECT_LE(distance(s.borderPixel(), expected), 2);
    // Outside the rounded corner the host shows.
    EXPECT_LE(distance(s.pixel(QPoint(10, 10)), kHost), 2);
}

// Each keystroke reports the whole text, not the change. The fourth report is the empty text after
// the second backspace, and only then does the clear button give way to the search button.
TEST(PLSearchBar, TypingReportsWholeTextAndSwapsButtons) {
    Scene s;
    s.type(QStringLiteral("ab"));
    EXPECT_EQ(s.changes, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("ab")}));
    EXPECT_TRUE(s.oneButtonShows(true));
    EXPECT_EQ(s.bar->value(), QStringLiteral("ab"));
    s.backspace();
    EXPECT_TRUE(s.oneButtonShows(true));
    s.backspace();
    EXPECT_EQ(s.changes.back(), QString());
    EXPECT_EQ(s.changes.size(), 4u);
    EXPECT_TRUE(s.oneButtonShows(false));
}

// Text with percent placeholders must arrive unchanged, so no formatting may be applied to it on
// the way.
TEST(PLSearchBar, TextWithFormatCharactersIsReportedVerbatim) {
    Scene s;
    s.type(QStringLiteral("%@ %1 %s"));
    ASSERT_FALSE(s.changes.empty());
    EXPECT_EQ(s.changes.back(), QStringLiteral("%@ %1 %s"));
}

// Clicking clear reports exactly one empty text and keeps focus in the field. It does not count as
// the end of editing.
TEST(PLSearchBar, ClearButtonEmptiesKeepsFocusAndReportsEmptyText) {
    Scene s;
    s.bar->textField()->setFocus();
    s.type(QStringLiteral("log"));
    ASSERT_TRUE(s.bar->clearButton()->isVisible());
    s.changes.clear();
    // {16, 16} is the centre of the 32 by 32 button.
    click(s.bar->clearButton(), {16, 16});
    EXPECT_EQ(s.bar->value(), QString());
    EXPECT_EQ(s.changes, (std::vector<QString>{QString()}));
    EXPECT_TRUE(s.oneButtonShows(false));
    EXPECT_EQ(s.host->focusWidget(), s.bar->textField());
    EXPECT_TRUE(s.ends.empty());
}

// Within 8 allows for antialiasing at the border; over 100 means the pixel is plainly not green.
TEST(PLSearchBar, HoverShowsGreenBorderAndLeavingRemovesIt) {
    Scene s;
    enter(s.bar);
    EXPECT_TRUE(s.bar->isHovered());
    EXPECT_LE(distance(s.borderPixel(), kGreen), 8);
    leave(s.bar);
    EXPECT_FALSE(s.bar->isHovered());
    EXPECT_GT(distance(s.borderPixel(), kGreen), 100);
}

// Border settings made while idle take effect on the next enter. The sample at x 12 lies inside a
// 3-wide border that starts at x 10.
TEST(PLSearchBar, BorderColourAndWidthApplyAtTheNextHover) {
    Scene s;
    s.bar->setBorderColor(QColor(255, 0, 0));
    s.bar->setBorderWidth(3);
    enter(s.bar);
    EXPECT_LE(distance(s.pixel(QPoint(12, 30)), QColor(255, 0, 0)), 8);
    EXPECT_EQ(s.bar->shownBorderColor(), QColor(255, 0, 0));
}

// A background set after construction is stored, but the painted fill stays as it was.
TEST(PLSearchBar, BackgroundColourSetLaterIsOnlyStored) {
    Scene s;
    const QColor before = s.pixel(QPoint(40, 12));
    s.bar->setBgColor(QColor(255, 0, 0));
    EXPECT_EQ(s.bar->bgColor(), QColor(255, 0, 0));
    EXPECT_EQ(s.pixel(QPoint(40, 12)), before);
}

// The bar is hovered first, then the click goes through the window; the field takes focus and the
// border stays green.
TEST(PLSearchBar, ClickWhileHoveredStartsEditingWithBorder) {
    Scene s;
    enter(s.bar);
    s.clickWindowAt(QPoint(40, 30));
    EXPECT_EQ(s.host->focusWidget(), s.bar->textField());
    EXPECT_EQ(s.bar->shownBorderColor(), kGreen);
}

// Once editing has started, leaving the bar keeps the border.
TEST(PLSearchBar, LeavingWhileTypingKeepsTheBorder) {
    Scene s;
    enter(s.bar);
    s.clickWindowAt(QPoint(40, 30));
    s.type(QStringLiteral("x"));
    leave(s.bar);
    EXPECT_LE(distance(s.borderPixel(), kGreen), 8);
    EXPECT_EQ(s.bar->value(), QStringLiteral("x"));
}

// A click on the plain widget ends editing. Focus goes to no widget, the border goes, the text is
// reported once, and the clear button stays because text remains.
TEST(PLSearchBar, ClickElsewhereEndsEditingAndReportsText) {
    Scene s;
    enter(s.bar);
    s.clickWindowAt(QPoint(40, 30));
    s.type(QStringLiteral("cache"));
    leave(s.bar);
    s.clickWindowAt(QPoint(240, 80));
    EXPECT_EQ(s.host->focusWidget(), nullptr);
    EXPECT_FALSE(s.bar->shownBorderColor().has_value());
    EXPECT_GT(distance(s.borderPixel(), kGreen), 100);
    EXPECT_EQ(s.ends, (std::vector<QString>{QStringLiteral("cache")}));
    EXPECT_TRUE(s.oneButtonShows(true));
}

// The click elsewhere clears focus even when the focused control is not the bar.
TEST(PLSearchBar, ClickElsewhereRemovesFocusFromAnyControl) {
    Scene s;
    s.other->setFocus();
    ASSERT_EQ(s.host->focusWidget(), s.other);
    s.clickWindowAt(QPoint(240, 80));
    EXPECT_EQ(s.host->focusWidget(), nullptr);
}

// Return sent to the window ends editing and reports the text, as a click elsewhere does.
TEST(PLSearchBar, ReturnEndsEditingAndKeepsClearButtonForText) {
    Scene s;
    enter(s.bar);
    s.clickWindowAt(QPoint(40, 30));
    s.type(QStringLiteral("mov"));
    s.pressReturn();
    EXPECT_EQ(s.host->focusWidget(), nullptr);
    EXPECT_FALSE(s.bar->shownBorderColor().has_value());
    EXPECT_EQ(s.ends, (std::vector<QString>{QStringLiteral("mov")}));
    EXPECT_TRUE(s.oneButtonShows(true));
}

// Return clears focus and the hover border even while another control holds focus. With no text,
// the search button shows.
TEST(PLSearchBar, ReturnInAnotherControlStillEndsEditingAndClearsBorder) {
    Scene s;
    enter(s.bar);
    ASSERT_TRUE(s.bar->shownBorderColor().has_value());
    s.other->setFocus();
    s.pressReturn();
    EXPECT_EQ(s.host->focusWidget(), nullptr);
    EXPECT_FALSE(s.bar->shownBorderColor().has_value());
    EXPECT_TRUE(s.oneButtonShows(false));
}

// Only Return ends editing; Escape leaves focus where it was.
TEST(PLSearchBar, OtherKeysLeaveTheFocusAlone) {
    Scene s;
    s.other->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(s.host->windowHandle(), &press);
    EXPECT_EQ(s.host->focusWidget(), s.other);
}

// resetSearBar empties the text and drops focus without calling textDidChange.
TEST(PLSearchBar, ResetEmptiesWithoutReportingAChange) {
    Scene s;
    s.bar->textField()->setFocus();
    s.type(QStringLiteral("abc"));
    s.changes.clear();
    s.bar->resetSearBar();
    EXPECT_EQ(s.bar->value(), QString());
    EXPECT_TRUE(s.changes.empty());
    EXPECT_TRUE(s.oneButtonShows(false));
    EXPECT_EQ(s.host->focusWidget(), nullptr);
}

// setValue fills the field and value() with the exact text, placeholders included, without calling
// textDidChange.
TEST(PLSearchBar, SetValueShowsTextWithoutReportingIt) {
    Scene s;
    s.bar->setValue(QStringLiteral("%1 name"));
    EXPECT_EQ(s.bar->textField()->text(), QStringLiteral("%1 name"));
    EXPECT_EQ(s.bar->value(), QStringLiteral("%1 name"));
    EXPECT_TRUE(s.changes.empty());
}

// The new clear image shows only on the clear button. With the clear button hidden, the search
// button shows in nearly the same place and must not be red.
TEST(PLSearchBar, NewClearImageShowsOnClearButtonOnly) {
    Scene s;
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    s.bar->setClearImage(red);
    s.bar->clearButtonHidden(false);
    EXPECT_EQ(s.bar->clearImage(), red);
    const QPoint clearCentre = s.bar->clearButton()->geometry().center() + s.bar->pos();
    EXPECT_LE(distance(s.pixel(clearCentre), QColor(255, 0, 0)), 8);
    s.bar->clearButtonHidden(true);
    const QPoint searchCentre = s.bar->searchButton()->geometry().center() + s.bar->pos();
    EXPECT_GT(distance(s.pixel(searchCentre), QColor(255, 0, 0)), 100);
}

TEST(PLSearchBar, NewSearchImageShowsOnSearchButton) {
    Scene s;
    QImage blue(16, 16, QImage::Format_ARGB32);
    blue.fill(QColor(0, 0, 255));
    s.bar->setSearchImage(blue);
    const QPoint centre = s.bar->searchButton()->geometry().center() + s.bar->pos();
    EXPECT_LE(distance(s.pixel(centre), QColor(0, 0, 255)), 8);
}

TEST(PLSearchBar, StockImagesAreDrawn) {
    Scene s;
    EXPECT_FALSE(s.bar->searchButton()->icon().isNull());
    EXPECT_FALSE(s.bar->clearButton()->icon().isNull());
}

// Hiding the bar counts as the end of the hover, removing the border without a leave event.
TEST(PLSearchBar, HidingEndsTheHover) {
    Scene s;
    enter(s.bar);
    s.bar->hide();
    EXPECT_FALSE(s.bar->isHovered());
    EXPECT_FALSE(s.bar->shownBorderColor().has_value());
}

// Deleting the bar removes it from the host's children, so the host does not delete it again.
// Afterwards Return and a click elsewhere must leave focus on the other field and report nothing.
TEST(PLSearchBar, StopsWatchingInputOnceDestroyed) {
    Scene s;
    delete s.bar;
    s.other->setFocus();
    s.pressReturn();
    s.clickWindowAt(QPoint(240, 80));
    EXPECT_EQ(s.host->focusWidget(), s.other);
    EXPECT_TRUE(s.ends.empty());
}

namespace {

// Two bars side by side (the first made first, so it hears input last) and a bar of another window.
struct TwoBars : Scene {
    // Both bars share the host; the geometry the base constructor gave the first bar is overridden
    // below so the two sit side by side.
    PLSearchBar* second = new PLSearchBar(host.get());
    std::vector<QString> secondEnds;
    TwoBars() {
        bar->setGeometry(10, 10, 130, 40);
        second->setGeometry(160, 10, 130, 40);
        second->show();  // made after its window was shown
        second->textDidEndEditing = [this](const QString& t) { secondEnds.push_back(t); };
    }
    // Enter, click at the centre through the window, then leave, as a pointer moves through a
    // click. geometry() is in host coordinates because the bar's parent is the host.
    void clickInto(PLSearchBar* target) {
        enter(target);
        clickWindowAt(target->geometry().center());
        leave(target);
    }
};

}  // namespace

// The user types in one bar and clicks into it again: the other bar leaves that click alone, so
// the editing goes on without an end being reported.
TEST(PLSearchBar, AClickOnABarIsThatBarsAlone) {
    TwoBars s;
    s.clickInto(s.bar);
    ASSERT_EQ(s.host->focusWidget(), s.bar->textField());
    s.type(QStringLiteral("mo"));
    // A second click into the same bar must not end its editing.
    s.clickInto(s.bar);
    s.type(QStringLiteral("v"));
    EXPECT_EQ(s.host->focusWidget(), s.bar->textField());
    EXPECT_EQ(s.bar->value(), QStringLiteral("mov"));
    EXPECT_TRUE(s.ends.empty());
    EXPECT_TRUE(s.bar->shownBorderColor().has_value());

    // Into the other bar: the first ends once, the second edits.
    s.clickInto(s.second);
    EXPECT_EQ(s.host->focusWidget(), s.second->textField());
    EXPECT_EQ(s.ends, (std::vector<QString>{QStringLiteral("mov")}));
    EXPECT_FALSE(s.bar->shownBorderColor().has_value());
    EXPECT_TRUE(s.secondEnds.empty());
    // A click on neither ends it as before.
    s.clickWindowAt(QPoint(240, 80));
    EXPECT_EQ(s.host->focusWidget(), nullptr);
    // The second bar reports its own end exactly once.
    EXPECT_EQ(s.secondEnds.size(), 1u);
}

// A bar answers the input of its own window only: clicks and Return elsewhere leave its editing.
TEST(PLSearchBar, InputInAnotherWindowLeavesTheBarAlone) {
    // The far bar gets focus from a press sent to its own window. The click and Return then go to
    // the first window, and the far bar must keep focus and border and report nothing.
    Scene s;
    std::unique_ptr<QWidget> otherHost{makeHost(300, 120)};
    auto* far = new PLSearchBar(otherHost.get());
    far->setGeometry(10, 10, 200, 40);
    std::vector<QString> farEnds;
    far->textDidEndEditing = [&](const QString& t) { farEnds.push_back(t); };
    otherHost->show();
    enter(far);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 30), otherHost->mapToGlobal(QPointF(40, 30)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(otherHost->windowHandle(), &press);
    leave(far);
    ASSERT_EQ(otherHost->focusWidget(), far->textField());

    s.clickWindowAt(QPoint(240, 80));
    s.pressReturn();
    EXPECT_EQ(otherHost->focusWidget(), far->textField());
    EXPECT_TRUE(far->shownBorderColor().has_value());
    EXPECT_TRUE(farEnds.empty());
}
