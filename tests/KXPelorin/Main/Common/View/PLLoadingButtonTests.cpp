/*
 * These tests cover a button that, while loading, slides a dark panel over itself, disables itself
 * and draws a 20 by 20 ring with an optional loading title centred beside it. The fixture sets the
 * animation scale to zero so that start and stop reach their end state at once. It builds a 240 by
 * 48 button through a configuration lambda inside a host widget. Checks read panelOffset, the ring
 * and text frames, and pixels from host snapshots, and compare colours with a small distance
 * tolerance.
 */
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>

#include <cmath>
#include <memory>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/View/ButtonTestSupport.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"

using namespace kxptest::buttons;

namespace {

// Button size, used both for its geometry and by expectedRing, so changing it moves every expected
// position.
constexpr int kW = 240;
constexpr int kH = 48;

// Fill colour the loading panel is expected to show, sampled away from the ring and the text.
const QColor kPanel(0x29, 0x3D, 0x57);
// Panel border colour, expected on the button's top pixel row while the panel covers it.
const QColor kPanelBorder(0x1D, 0x2B, 0x40);
// Colour at the sample point while no panel covers the button.
const QColor kGreen(0x00, 0xB7, 0x43);

class PLLoadingButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With scale zero the tests expect startAnimation to leave panelOffset at 0 at once, and
        // stopAnimation to leave it at kH.
        AnimationScale::set(0);
        // The lambda configures the new button before it is placed; the host is passed as parent,
        // so the host owns the button and deletes it.
        button = new PLLoadingButton(
            [](PLLoadingButton* b) {
                b->setText("Scan");
                b->setBorderWidth(1);
                b->setFont(PLFont::systemFont(16));
            },
            host.get());
        button->setGeometry(0, 0, kW, kH);
        host->show();
    }
    // Reset in case a test raised the scale to one, so the next test starts unanimated again.
    void TearDown() override { AnimationScale::set(0); }

    QImage look() { return snapshot(host.get()); }
    // Right of centre and low enough to miss the ring and a short text.
    QColor panelArea() { return look().pixelColor(kW - 12, kH - 6); }

    // The host is built before the fixture body runs and deletes the button, its child, when it is
    // destroyed.
    std::unique_ptr<QWidget> host{makeHost(kW, kH)};
    PLLoadingButton* button = nullptr;
};

// Centres the 20 by 20 ring plus the text advance across the width; the 4 pixel gap to the text is
// not in the centred width. For an 80 pixel advance, x = (240 − 80 − 20) / 2 = 70 and y = (48 −
// 20) / 2 = 14.
QRectF expectedRing(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    return QRectF((kW - metrics.horizontalAdvance(text) - 20) / 2, (kH - 20) / 2.0, 20, 20);
}

}  // namespace

TEST_F(PLLoadingButtonTest, StartsWithWhiteTextSixteenPixelFontAndNoPanel) {
    EXPECT_EQ(button->textColor(), QColor(Qt::white));
    EXPECT_FALSE(button->loadingTitle().has_value());
    EXPECT_EQ(button->loadingTextFont().pixelSize(), 16);
    EXPECT_FALSE(button->isPanelVisible());
    // A tolerance of 3 absorbs small rounding differences in the rendered colour.
    EXPECT_LE(distance(panelArea(), kGreen), 3);
    EXPECT_EQ(button->text(), "Scan");
}

TEST_F(PLLoadingButtonTest, LoadingCoversTheButtonAndDisablesIt) {
    button->setLoadingTitle(QString("Scanning"));
    button->startAnimation();
    EXPECT_TRUE(button->isLoading());
    EXPECT_FALSE(button->isEnabled());
    // Offset 0 means the panel sits fully over the button.
    EXPECT_EQ(button->panelOffset(), 0);
    const QImage image = look();
    EXPECT_LE(distance(image.pixelColor(kW - 12, kH - 6), kPanel), 3);
    EXPECT_LE(distance(image.pixelColor(kW / 2, 0), kPanelBorder), 3);

    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    // The click lands on the panel area of a disabled button, so clicked must not fire.
    click(button, {kW - 12.0, kH - 6.0});
    EXPECT_EQ(clicks, 0);
}

TEST_F(PLLoadingButtonTest, RingAndTextAreCentredTogetherFourPixelsApart) {
    button->setLoadingTitle(QString("Scanning"));
    button->startAnimation();
    const QRectF ring = button->loadingImageFrame();
    const QRectF expected = expectedRing("Scanning", button->loadingTextFont());
    EXPECT_NEAR(ring.x(), expected.x(), 0.01);
    EXPECT_NEAR(ring.y(), expected.y(), 0.01);
    EXPECT_EQ(ring.size(), QSizeF(20, 20));
    const QRectF text = button->textFrame();
    const QFontMetricsF metrics(button->loadingTextFont());
    EXPECT_NEAR(text.x(), ring.right() + 4, 0.01);
    EXPECT_NEAR(text.y(), (kH - metrics.height()) / 2, 0.01);
    // The text frame width is the advance rounded up to whole pixels.
    EXPECT_EQ(text.width(), std::ceil(metrics.horizontalAdvance("Scanning")));

    // The ring shows in green at its bottom; the text shows in white.
    const QImage image = look();
    // Ten pixels right of the ring's left edge is its horizontal middle, and 17.5 down is near its
    // bottom arc.
    const QPoint arc(static_cast<int>(ring.x() + 10), static_cast<int>(ring.y() + 17.5));
    const QColor ringPixel = image.pixelColor(arc);
    // The panel colour has more blue than green, so green exceeding blue by 60 shows the ring and
    // not the panel.
    EXPECT_GT(ringPixel.green(), ringPixel.blue() + 60) << ringPixel.name().toStdString();
    // Counts near-white pixels inside the text frame; more than 10 shows text was drawn without
    // depending on glyph shapes.
    int whiteish = 0;
    for (int x = static_cast<int>(text.left()); x < static_cast<int>(text.right()); ++x)
        for (int y = static_cast<int>(text.top()); y < static_cast<int>(text.bottom()); ++y)
            if (distance(image.pixelColor(x, y), Qt::white) < 30) ++whiteish;
    EXPECT_GT(whiteish, 10);
}

TEST_F(PLLoadingButtonTest, StoppingSlidesThePanelOutAndEnablesTheButton) {
    button->startAnimation();
    button->stopAnimation();
    EXPECT_FALSE(button->isLoading());
    EXPECT_TRUE(button->isEnabled());
    // An offset equal to the height, 48, means the panel has moved fully out.
    EXPECT_EQ(button->panelOffset(), kH);
    EXPECT_LE(distance(panelArea(), kGreen), 3);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    click(button);
    EXPECT_EQ(clicks, 1);
}

TEST_F(PLLoadingButtonTest, StartingAgainRestartsAndStoppingWhileIdleEnables) {
    button->startAnimation();
    // A second start while loading restarts the panel at offset 0 and is not ignored.
    button->startAnimation();
    EXPECT_EQ(button->panelOffset(), 0);
    EXPECT_LE(distance(panelArea(), kPanel), 3);

    // A bare button with no host and no configuration, disabled by the caller.
    auto idle = std::make_unique<PLLoadingButton>();
    idle->setEnabled(false);
    // Stopping a button that never loaded still enables it and shows no panel.
    idle->stopAnimation();
    EXPECT_TRUE(idle->isEnabled());
    EXPECT_FALSE(idle->isPanelVisible());
}

TEST_F(PLLoadingButtonTest, SlideStartsFromTheFullHeightWhenAnimated) {
    // With scale one, start reads kH straight away, the slide's starting point, and a stop right
    // after reads 0, so the slide out begins fully covered.
    AnimationScale::set(1);
    button->startAnimation();
    EXPECT_EQ(button->panelOffset(), kH);
    button->stopAnimation();
    EXPECT_EQ(button->panelOffset(), 0);
}

TEST_F(PLLoadingButtonTest, WithoutTextTheRingStaysAtTheOrigin) {
    button->startAnimation();
    // With no loading title the ring frame keeps its default origin.
    EXPECT_EQ(button->loadingImageFrame(), QRectF(0, 0, 20, 20));
    button->setLoadingTitle(QString("Wait"));
    const QRectF placed = button->loadingImageFrame();
    // Clearing the title leaves the ring where the last title put it instead of returning it to
    // the origin.
    button->setLoadingTitle(std::nullopt);
    EXPECT_EQ(button->loadingImageFrame(), placed);
}

TEST_F(PLLoadingButtonTest, ChangingTheTextWhileLoadingRecentres) {
    button->setLoadingTitle(QString("Scan"));
    button->startAnimation();
    button->setLoadingTitle(QString("Scanning the whole disk"));
    EXPECT_NEAR(button->loadingImageFrame().x(), expectedRing("Scanning the whole disk", button->loadingTextFont()).x(), 0.01);
}

// No animation is started here: setting a title alone places the ring. Text wider than 240 makes
// (240 − advance − 20) / 2 negative, and nothing clamps it.
TEST_F(PLLoadingButtonTest, TooWideTextPutsTheRingAtNegativeX) {
    button->setLoadingTitle(QString("A loading text far wider than the whole button can hold"));
    EXPECT_LT(button->loadingImageFrame().x(), 0);
}

TEST_F(PLLoadingButtonTest, NewFontSizeMovesTheText) {
    button->setLoadingTitle(QString("Scanning"));
    const double before = button->textFrame().height();
    // A 30 pixel font makes the text frame taller and moves the ring to the new centred position.
    button->setLoadingTextFont(PLFont::systemFont(30));
    EXPECT_GT(button->textFrame().height(), before);
    EXPECT_NEAR(button->loadingImageFrame().x(), expectedRing("Scanning", PLFont::systemFont(30)).x(), 0.01);
}

TEST_F(PLLoadingButtonTest, PanelCornersFollowTheCornerRadius) {
    // With radius 12 the pixel at (0, 0) falls outside the rounded panel and shows the host
    // colour; with radius 0 it shows the panel border.
    button->setCornerRadius(12);
    button->startAnimation();
    EXPECT_LE(distance(look().pixelColor(0, 0), kHost), 3);
    button->setCornerRadius(0);
    EXPECT_LE(distance(look().pixelColor(0, 0), kPanelBorder), 3);
}

TEST_F(PLLoadingButtonTest, TitleIsUntouchedByLoading) {
    const QImage before = look();
    button->startAnimation();
    button->stopAnimation();
    EXPECT_EQ(button->text(), "Scan");
    // Starting and then stopping leaves the whole rendering identical to the image taken before,
    // which is compared exactly.
    EXPECT_EQ(look(), before);
}
