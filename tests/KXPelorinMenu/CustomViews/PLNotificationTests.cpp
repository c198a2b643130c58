#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

namespace {

class PLNotificationTest : public menutest::SceneTest {};

int rightInset(const PLNotificationContainerView* panel, const QString& title) {
    const auto* button = panel->buttonForTitle(title);
    return button ? panel->width() - button->geometry().right() - 1 : -1;
}

}  // namespace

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
    EXPECT_EQ(rightInset(panel, QStringLiteral("去检查")), 24);
    EXPECT_EQ(rightInset(panel, QStringLiteral("忽略")), 185);
    EXPECT_EQ(panel->buttonForTitle(QStringLiteral("忽略"))->geometry().bottom() + 1 + 24, 176);
    // A click runs only its own handler and hides nothing.
    panel->buttonForTitle(QStringLiteral("忽略"))->click();
    panel->buttonForTitle(QStringLiteral("去检查"))->click();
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
    EXPECT_EQ(QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()),
              QRect(available.right() + 1 - 456, available.top() + 16, 440, 176));
    EXPECT_EQ(window->geometry().right(), available.right());
    EXPECT_EQ(window->geometry().top(), available.top());
    EXPECT_GE(window->geometry().bottom(), available.top() + 16 + 176 + 16 + 20);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

TEST_F(PLNotificationTest, ASecondShowReplacesTheFirstWithoutAFade) {
    AnimationScale::set(1);
    bool firstDismissed = false;
    PLNotification first;
    first.setDismissed([&] { firstDismissed = true; });
    ASSERT_TRUE(PLNotification::showNotification(first));
    QPointer<PLNotificationContainerView> firstPanel = first.contentView();
    PLNotification second;
    ASSERT_TRUE(PLNotification::showNotification(second));
    EXPECT_TRUE(firstDismissed);
    ASSERT_TRUE(firstPanel);
    EXPECT_NE(firstPanel->parent(), PLNotification::sharedContainer().window());
    EXPECT_EQ(menutest::shownPanel(), second.contentView());
}

TEST_F(PLNotificationTest, HiddenAfterDismissOvertime) {
    bool presented = false;
    bool dismissed = false;
    PLNotification notification;
    notification.setDismissOvertime(20);
    notification.setPresented([&] { presented = true; });
    notification.setDismissed([&] { dismissed = true; });
    ASSERT_TRUE(PLNotification::showNotification(notification));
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
    kxptest::MainQueue::drain();
    EXPECT_EQ(menutest::shownPanel(), nullptr);
}

TEST_F(PLNotificationTest, MarkupInTextsShowsLiterally) {
    PLNotification notification;
    PLAttributedText detail;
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
