/*
 * Checks PLNotification's panel through the shared container: heights, buttons, where it sits on
 * screen, clicks, timed and replaced dismissal, literal text and the shadow. SceneTest supplies
 * the clock and shownPanel(). Under a compositor the window is the 440-wide card plus margins of
 * 30 left, 16 top and right, and 46 bottom for the shadow, and only the card takes input. Without
 * one, the window is the card alone, cut to its rounded shape by a mask. TearDown clears any
 * forced compositing state so it cannot reach later tests.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QGraphicsEffect>
#include <QScreen>

#include <optional>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorinMenu/CustomViews/PLNotificationContainer.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

namespace {

class PLNotificationTest : public menutest::SceneTest {
protected:
    void TearDown() override {
        SceneTest::TearDown();
        PLNotificationContainer::setCompositingForTesting(std::nullopt);
    }
};

// The window's pixels as the screen would show them: its own over an opaque backdrop.
QImage shown(QWidget* window) {
    QImage image(window->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // An empty mask means no shape, so it is drawn as QRegion() over the whole window. Otherwise
    // only the masked pixels are rendered and the rest stay transparent, as a shaped window would
    // show them.
    window->render(&image, QPoint(), window->mask().isEmpty() ? QRegion() : window->mask(), QWidget::DrawChildren);
    return image;
}

int rightInset(const PLNotificationContainerView* panel, const QString& title) {
    const auto* button = panel->buttonForTitle(title);
    // QRect::right() is left + width − 1, hence the extra −1. A missing button gives −1, which no
    // expected inset uses.
    return button ? panel->width() - button->geometry().right() - 1 : -1;
}

}  // namespace

// Title and detail alone give a height of 108, and a button row raises it to 176. The third
// addButton is ignored, so only two titles are kept and "第三" has no button.
TEST_F(PLNotificationTest, HeightsAndAtMostTwoButtonsKeyedByTitle) {
    PLNotification notification;
    notification.setTitle(PLAttributedText::plain(QStringLiteral("深度清理")));
    notification.setDetail(PLAttributedText::plain(QStringLiteral("短")));
    EXPECT_EQ(notification.contentView()->panelHeight(), 108);
    notification.addButton(QStringLiteral("去检查"), PLNotificationButtonType::primary);
    EXPECT_EQ(notification.contentView()->panelHeight(), 176);
    int clicked = 0;
    notification.addButton(QStringLiteral("忽略"), PLNotificationButtonType::normal, [&] { ++clicked; });
    notification.addButton(QStringLiteral("第三"), PLNotificationButtonType::normal, [&] { clicked += 10; });
    auto* panel = notification.contentView();
    EXPECT_EQ(panel->buttonMap().size(), 2);
    EXPECT_EQ(panel->buttonForTitle(QStringLiteral("第三")), nullptr);
    ASSERT_TRUE(PLNotification::showNotification(notification));
    EXPECT_EQ(panel->height(), 176);
    // The primary button sits 24 from the right edge. The second sits 185 from it, to the left of
    // the first, and both rows end 24 above the bottom.
    EXPECT_EQ(rightInset(panel, QStringLiteral("去检查")), 24);
    EXPECT_EQ(rightInset(panel, QStringLiteral("忽略")), 185);
    EXPECT_EQ(panel->buttonForTitle(QStringLiteral("忽略"))->geometry().bottom() + 1 + 24, 176);
    // A click runs only its own handler and hides nothing.
    panel->buttonForTitle(QStringLiteral("忽略"))->click();
    panel->buttonForTitle(QStringLiteral("去检查"))->click();
    // The primary button was added without a handler, so 1 rather than 11 shows that only the
    // clicked button's own handler ran.
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(menutest::shownPanel(), panel);
}

TEST_F(PLNotificationTest, SitsAtTheTopRightOfTheAvailableArea) {
    PLNotification notification;
    notification.addButton(QStringLiteral("忽略"), PLNotificationButtonType::normal);
    ASSERT_TRUE(PLNotification::showNotification(notification));
    QWidget* window = PLNotification::sharedContainer().window();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The panel 16 inside the area's top right; the window around it leaves room for the shadow.
    QWidget* panel = notification.contentView();
    // 456 is the card's 440 plus the 16-pixel right margin, so the card sits 16 inside the top
    // right corner of the available area.
    EXPECT_EQ(QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()),
              QRect(available.right() + 1 - 456, available.top() + 16, 440, 176));
    EXPECT_EQ(window->geometry().right(), available.right());
    EXPECT_EQ(window->geometry().top(), available.top());
    // The window reaches at least 16+176+16+20 below the top, leaving room under the card for its
    // shadow.
    EXPECT_GE(window->geometry().bottom(), available.top() + 16 + 176 + 16 + 20);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

TEST_F(PLNotificationTest, UnderACompositorOnlyTheCardTakesClicks) {
    PLNotificationContainer::setCompositingForTesting(true);
    PLNotification notification;
    notification.addButton(QStringLiteral("忽略"), PLNotificationButtonType::normal);
    ASSERT_TRUE(PLNotification::showNotification(notification));
    const PLNotificationContainer& container = PLNotification::sharedContainer();
    QWidget* window = container.window();
    const QRect card = notification.contentView()->geometry();
    EXPECT_EQ(card, QRect(30, 16, 440, 176));
    EXPECT_EQ(window->size(), QSize(30 + 440 + 16, 16 + 176 + 46)) << "room for the shadow";
    EXPECT_EQ(container.inputRegion(), card);
    // The sample points lie in the left margin, 20 below the card's bottom, 4 from the window's
    // top and 4 past the card's right edge. None of them may take input.
    for (const QPoint margin : {QPoint(5, 100), QPoint(200, 16 + 176 + 20), QPoint(200, 4), QPoint(30 + 440 + 4, 50)})
        EXPECT_FALSE(container.inputRegion().contains(margin)) << margin.x() << "," << margin.y();
    EXPECT_TRUE(notification.contentView()->graphicsEffect()->isEnabled());
}

TEST_F(PLNotificationTest, WithoutACompositorTheWindowIsTheCardAlone) {
    PLNotificationContainer::setCompositingForTesting(false);
    // With animation at full scale, the geometry check below proves the panel is placed without a
    // slide.
    AnimationScale::set(1);
    PLNotification notification;
    notification.addButton(QStringLiteral("忽略"), PLNotificationButtonType::normal);
    ASSERT_TRUE(PLNotification::showNotification(notification));
    QWidget* window = PLNotification::sharedContainer().window();
    QWidget* panel = notification.contentView();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // In the same place on the screen as with a shadow, and nothing around it.
    EXPECT_EQ(window->geometry(), QRect(available.right() + 1 - 456, available.top() + 16, 440, 176));
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 440, 176)) << "in place at once: a slide would uncover black";
    EXPECT_EQ(PLNotification::sharedContainer().inputRegion(), QRect(0, 0, 440, 176));
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    EXPECT_FALSE(panel->graphicsEffect()->isEnabled()) << "no shadow to draw";

    // Every pixel the window keeps is the card's: the rounded corners are cut away, not drawn.
    const QImage image = shown(window);
    // The opposite corner pixels, (0,0) and (439,175), are outside the mask. The edge midpoints,
    // one pixel in, are inside it and fully opaque.
    EXPECT_FALSE(window->mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(window->mask().contains(QPoint(439, 175)));
    for (const QPoint inside : {QPoint(220, 88), QPoint(1, 88), QPoint(438, 88), QPoint(220, 1), QPoint(220, 174)}) {
        ASSERT_TRUE(window->mask().contains(inside)) << inside.x() << "," << inside.y();
        EXPECT_EQ(qAlpha(image.pixel(inside)), 255) << inside.x() << "," << inside.y();
    }

    // A compositor that starts later gets the shadow back with the next panel.
    PLNotificationContainer::setCompositingForTesting(true);
    // With compositing switched on, the next show puts the panel back at the margin offset,
    // regrows the window and clears the mask, all on the same window object.
    AnimationScale::set(0);
    PLNotification next;
    ASSERT_TRUE(PLNotification::showNotification(next));
    EXPECT_EQ(next.contentView()->pos(), QPoint(30, 16));
    EXPECT_EQ(window->size(), QSize(30 + 440 + 16, 16 + next.contentView()->height() + 46));
    EXPECT_TRUE(window->mask().isEmpty());
}

TEST_F(PLNotificationTest, ASecondShowReplacesTheFirstWithoutAFade) {
    AnimationScale::set(1);
    bool firstDismissed = false;
    PLNotification first;
    first.setDismissed([&] { firstDismissed = true; });
    // Animation stays at full scale, yet the first notification's dismissed handler has already
    // run when the second show returns, so the first is replaced without waiting for a fade.
    ASSERT_TRUE(PLNotification::showNotification(first));
    QPointer<PLNotificationContainerView> firstPanel = first.contentView();
    PLNotification second;
    ASSERT_TRUE(PLNotification::showNotification(second));
    EXPECT_TRUE(firstDismissed);
    // The first panel still exists but is no longer a child of the window, so only the second one
    // is on screen.
    ASSERT_TRUE(firstPanel);
    EXPECT_NE(firstPanel->parent(), PLNotification::sharedContainer().window());
    EXPECT_EQ(menutest::shownPanel(), second.contentView());
}

TEST_F(PLNotificationTest, HiddenAfterDismissOvertime) {
    bool presented = false;
    bool dismissed = false;
    PLNotification notification;
    // The overtime is 20 clock seconds. The panel is still shown at 19 and dismissed at 20.
    notification.setDismissOvertime(20);
    notification.setPresented([&] { presented = true; });
    notification.setDismissed([&] { dismissed = true; });
    ASSERT_TRUE(PLNotification::showNotification(notification));
    // presented runs before showNotification returns.
    EXPECT_TRUE(presented);
    advance(19);
    EXPECT_NE(menutest::shownPanel(), nullptr);
    advance(1);
    EXPECT_TRUE(dismissed);
    // Hidden, not merely transparent: nothing is left to catch clicks.
    EXPECT_FALSE(PLNotification::sharedContainer().window()->isVisible());
}

TEST_F(PLNotificationTest, WithoutOvertimeItStaysUntilHidden) {
    PLNotification notification;
    ASSERT_TRUE(PLNotification::showNotification(notification));
    advance(3600);
    EXPECT_NE(menutest::shownPanel(), nullptr);
    PLNotification::hideNotification();
    // hideNotification takes effect only once the main queue runs, so the panel is still shown
    // until the drain.
    kxptest::MainQueue::drain();
    EXPECT_EQ(menutest::shownPanel(), nullptr);
}

TEST_F(PLNotificationTest, MarkupInTextsShowsLiterally) {
    PLNotification notification;
    PLAttributedText detail;
    // The coloured first segment must not switch the label to rich text: the tags come out as
    // typed characters.
    detail.append(QStringLiteral("<b>x</b>"), QColor(0x00B743)).append(QStringLiteral(" 已被移除"));
    notification.setDetail(detail);
    EXPECT_EQ(menutest::plainText(notification.contentView()->detailLabel()), QStringLiteral("<b>x</b> 已被移除"));
}

TEST_F(PLNotificationTest, TheCardCastsASoftShadowBelowIt) {
    PLNotification notification;
    notification.addButton(QStringLiteral("忽略"), PLNotificationButtonType::normal);
    ASSERT_TRUE(PLNotification::showNotification(notification));
    QWidget* window = PLNotification::sharedContainer().window();
    QWidget* panel = notification.contentView();
    QImage image(window->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Rendered without a mask, so the shadow around the card is visible in the image.
    window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRect card = panel->geometry();
    // Inside the card: its colour #1D2B40, opaque.
    EXPECT_EQ(QColor(image.pixel(card.center())).name(), QStringLiteral("#1d2b40"));
    // Just below it, the shadow: dark and partly transparent; further away, nothing.
    const QRgb below = image.pixel(card.center().x(), card.bottom() + 12);
    EXPECT_GT(qAlpha(below), 5);
    EXPECT_LT(qAlpha(below), 80);
    EXPECT_LT(qRed(below), 40);
    EXPECT_GT(qAlpha(image.pixel(card.left() - 6, card.center().y())), 0) << "the blur spreads to the sides";
    EXPECT_EQ(qAlpha(image.pixel(card.center().x(), 2)), 0) << "nothing above the card's top margin";
}
