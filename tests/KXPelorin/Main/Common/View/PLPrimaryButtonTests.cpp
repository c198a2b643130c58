/*
 * Renders PLPrimaryButton presets into a fixed 200 by 48 host and checks sampled pixels against
 * expected colours for each user state, along with the title's size, position and colour. Each
 * test builds a Scene, which passes the host to a factory as parent, gives the button the host's
 * full size and shows the host. bringInto then drives the button into a state through the support
 * helpers before snapshot() captures the host. SetUp calls AnimationScale::set(0) before every
 * test in the fixture.
 */
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>

#include <functional>
#include <memory>
#include <string>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/View/ButtonTestSupport.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"

using namespace kxptest::buttons;

namespace {

// Host and button size shared by every Scene; the sample points and title search boxes below are
// worked out from these two values.
constexpr int kW = 200;
constexpr int kH = 48;

// States a case can put a button into; Normal leaves the freshly built button as it is.
enum class UserState { Normal, Hovered, Pressed, Disabled };

// Label for SCOPED_TRACE messages; the trailing empty return is reached only for a value outside
// the enum.
const char* name(UserState s) {
    switch (s) {
        case UserState::Normal: return "normal";
        case UserState::Hovered: return "hovered";
        case UserState::Pressed: return "pressed";
        case UserState::Disabled: return "disabled";
    }
    return "";
}

// Pressed sends only a press with no release, so the button is still held when it is captured.
// Every case starts from a new Scene, so states never stack.
void bringInto(PLPrimaryButton* b, UserState s) {
    switch (s) {
        case UserState::Normal: break;
        case UserState::Hovered: enter(b); break;
        case UserState::Pressed: mouse(b, QEvent::MouseButtonPress); break;
        case UserState::Disabled: b->setEnabled(false); break;
    }
}

// Shorthand for PLColor::pl_colorWithHexValue with alpha defaulting to opaque; the expectation
// tables pass their hex values through it.
QColor hex(std::int64_t v, double a = 1.0) { return PLColor::pl_colorWithHexValue(v, a); }

// The host is owned through unique_ptr, while the button is a raw pointer made with the host as
// its parent argument.
struct Scene {
    std::unique_ptr<QWidget> host{makeHost(kW, kH)};
    PLPrimaryButton* button = nullptr;

    // Geometry is set before the host is shown, so the button already covers the full 200 by 48
    // when it first appears.
    explicit Scene(const std::function<PLPrimaryButton*(QWidget*)>& make) {
        button = make(host.get());
        button->setGeometry(0, 0, kW, kH);
        host->show();
    }
    // Well inside the background, clear of the title.
    QColor fill() { return snapshot(host.get()).pixelColor(8, kH / 2); }
    // Outermost column at mid-height, clear of the rounded corners. Presets without a border are
    // expected to show the fill here.
    QColor border() { return snapshot(host.get()).pixelColor(0, kH / 2); }
};

// Factories in the shape Scene takes; each one titles the button "Scan".
PLPrimaryButton* green(QWidget* p) { return PLPrimaryButton::greenButtonWithTitle("Scan", p); }
PLPrimaryButton* grey(QWidget* p) { return PLPrimaryButton::greyButtonWithTitle("Scan", p); }
// Type 2 with border width 1. gradient() below differs only in leaving the border width alone, and
// BorderedPresetSwitchesLookWithTheBorder shows that the width alone switches between the two
// looks.
PLPrimaryButton* bordered(QWidget* p) {
    return new PLPrimaryButton(
        [](PLPrimaryButton* b) {
            b->setPrimaryButtonType(2);
            b->setText("Scan");
            b->setBorderWidth(1);
        },
        p);
}
// Same type 2 without setBorderWidth; the table expects no border colour and a gradient fill here.
PLPrimaryButton* gradient(QWidget* p) {
    return new PLPrimaryButton(
        [](PLPrimaryButton* b) {
            b->setPrimaryButtonType(2);
            b->setText("Scan");
        },
        p);
}

// One row of the look table: the factory, the state, and the colours expected at the fill sample
// (x = 8) and the border sample (x = 0).
struct LookCase {
    std::string preset;
    std::function<PLPrimaryButton*(QWidget*)> make;
    UserState state;
    QColor fill;
    QColor border;  // invalid: no border drawn, the fill reaches the edge
};

// The background at x = 8 of a 200-wide gradient lies 3.5 % of the way along it.
QColor gradientNearLeft(double alpha) {
    // t = 7 / 198, about 0.035. Each channel moves from the left value toward the right value by
    // t. For example, G = 0xDA + 0.035 * (0xCD - 0xDA) = 218 - 0.46, about 217.5, and B = 0x4A +
    // 0.035 * 144, about 79.1. R stays 0, and alpha is applied before over().
    const double t = 7.0 / 198.0;
    return over(QColor::fromRgbF(0, (0xDA + t * (0xCD - 0xDA)) / 255.0, (0x4A + t * (0xDA - 0x4A)) / 255.0, alpha));
}

// Sixteen rows: four presets in four states. Hovered and Pressed rows expect the same fill. The
// green and grey Disabled rows expect kHost, so no fill is seen there. QColor() in the gradient
// rows makes the border sample compare against the fill.
std::vector<LookCase> lookCases() {
    // Border expected on the green and grey presets in every state, Disabled included.
    const QColor dark = hex(0x1D2B40);
    const QColor clear = kHost;
    return {
        {"green", green, UserState::Normal, hex(0x00B743), dark},
        {"green", green, UserState::Hovered, hex(0x00DA4A), dark},
        {"green", green, UserState::Pressed, hex(0x00DA4A), dark},
        {"green", green, UserState::Disabled, clear, dark},
        {"grey", grey, UserState::Normal, hex(0x476380), dark},
        {"grey", grey, UserState::Hovered, hex(0x6886A1), dark},
        {"grey", grey, UserState::Pressed, hex(0x6886A1), dark},
        {"grey", grey, UserState::Disabled, clear, dark},
        {"bordered", bordered, UserState::Normal, clear, hex(0x00DA4A)},
        {"bordered", bordered, UserState::Hovered, over(hex(0x00DA4A, 0.1)), hex(0x00DA4A)},
        {"bordered", bordered, UserState::Pressed, over(hex(0x00DA4A, 0.1)), hex(0x00DA4A)},
        {"bordered", bordered, UserState::Disabled, clear, over(hex(0xFFFFFF, 0.2))},
        {"gradient", gradient, UserState::Normal, gradientNearLeft(1.0), QColor()},
        {"gradient", gradient, UserState::Hovered, gradientNearLeft(0.86), QColor()},
        {"gradient", gradient, UserState::Pressed, gradientNearLeft(0.86), QColor()},
        {"gradient", gradient, UserState::Disabled, over(hex(0xFFFFFF, 0.2)), QColor()},
    };
}

// The title pixel that stands out most from the background: fully covered by a glyph stem.
QColor strongestTitlePixel(const QImage& image, const QRect& area, const QColor& background) {
    // Starting from the background means an area with no title returns the background itself. Ties
    // keep the earlier pixel in the row-by-row scan from the top left.
    QColor best = background;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (distance(c, background) > distance(best, background)) best = c;
        }
    return best;
}

// The box around every pixel that differs from the background.
QRect inkBox(const QImage& image, const QRect& area, const QColor& background) {
    // Uniting a null QRect with a 1 by 1 rect yields that rect, so the box grows only from pixels
    // past the threshold of 40 and stays empty when there are none.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (distance(image.pixelColor(x, y), background) > 40) box |= QRect(x, y, 1, 1);
    return box;
}

class PLPrimaryButtonTest : public ::testing::Test {
protected:
    // Runs before every test of this fixture.
    void SetUp() override { AnimationScale::set(0); }
};

}  // namespace

// Each row gets its own Scene, so the state driven for one row cannot carry into the next.
TEST_F(PLPrimaryButtonTest, EachPresetShowsItsColoursInEachState) {
    for (const auto& c : lookCases()) {
        SCOPED_TRACE(c.preset + " " + name(c.state));
        Scene scene(c.make);
        bringInto(scene.button, c.state);
        EXPECT_LE(distance(scene.fill(), c.fill), 3) << scene.fill().name().toStdString() << " vs " << c.fill.name().toStdString();
        // With no border in the row, the edge pixel is expected to show the fill. The looser
        // tolerance of 6 allows for the edge differing slightly from the pixel at x = 8.
        const QColor edge = c.border.isValid() ? c.border : c.fill;
        EXPECT_LE(distance(scene.border(), edge), c.border.isValid() ? 3 : 6) << scene.border().name().toStdString();
    }
}

// Samples x = 1 and x = kW - 2 = 198, one pixel in from each side, against the same two end values
// that gradientNearLeft interpolates between.
TEST_F(PLPrimaryButtonTest, GradientRunsFromGreenOnTheLeftToCyanOnTheRight) {
    Scene scene(gradient);
    const QImage image = snapshot(scene.host.get());
    EXPECT_LE(distance(image.pixelColor(1, kH / 2), hex(0x00DA4A)), 3);
    EXPECT_LE(distance(image.pixelColor(kW - 2, kH / 2), hex(0x00CDDA)), 3);
}

// After leave(), both the flag must clear and the fill must return to the normal 0x00B743.
TEST_F(PLPrimaryButtonTest, LeavingEndsTheHoveredLook) {
    Scene scene(green);
    enter(scene.button);
    EXPECT_TRUE(scene.button->isMouseOver());
    leave(scene.button);
    EXPECT_FALSE(scene.button->isMouseOver());
    EXPECT_LE(distance(scene.fill(), hex(0x00B743)), 3);
}

// Checks the title properties through the getters first, then measures the title from pixels. ink
// is the box of pixels differing from the normal fill by more than 40.
TEST_F(PLPrimaryButtonTest, GreenButtonTitleIsSixteenPixelsWhiteAndCentred) {
    Scene scene(green);
    EXPECT_EQ(scene.button->normalTitle(), "Scan");
    EXPECT_EQ(scene.button->hlightTitle(), "Scan");
    EXPECT_EQ(scene.button->normalFont().pixelSize(), 16);
    EXPECT_EQ(scene.button->cornerRadius(), 8);
    EXPECT_EQ(scene.button->borderWidth(), 1);
    const QImage image = snapshot(scene.host.get());
    const QRect inner(12, 2, kW - 24, kH - 4);  // clear of the rounded corners
    const QRect ink = inkBox(image, inner, hex(0x00B743));
    ASSERT_FALSE(ink.isEmpty());
    // The ink centre must lie within 2 of x = 100 and within 3 of y = 24.
    EXPECT_NEAR(ink.center().x(), kW / 2.0, 2.0);
    EXPECT_NEAR(ink.center().y(), kH / 2.0, 3.0);
    const QFontMetricsF metrics(PLFont::systemFont(16));
    // Ink width must match the horizontal advance of "Scan" in the 16-pixel system font, within 3.
    EXPECT_NEAR(ink.width(), metrics.horizontalAdvance("Scan"), 3.0);
    // At least one pixel inside the ink must come within 8 of white, which needs a stroke that
    // fully covers a pixel.
    EXPECT_LE(distance(strongestTitlePixel(image, ink, hex(0x00B743)), Qt::white), 8);
}

// Row of the title colour table: type 0 builds the green preset, and any other value builds the
// grey one.
struct TitleCase {
    UserState state;
    int type;
    QColor background;  // the fill behind the title in that state
    QColor title;       // what the title's solid strokes show
};

TEST_F(PLPrimaryButtonTest, TitleColourFollowsTheStateAndDimsWhilePressed) {
    const QColor white(Qt::white);
    // Pressed rows expect white at 0.68 alpha over that state's fill. Disabled expects white at
    // 0.4 alpha passed through over() alone.
    const std::vector<TitleCase> cases = {
        {UserState::Normal, 0, hex(0x00B743), white},
        {UserState::Hovered, 0, hex(0x00DA4A), white},
        {UserState::Pressed, 0, hex(0x00DA4A), over(hex(0xFFFFFF, 0.68), hex(0x00DA4A))},
        {UserState::Pressed, 1, hex(0x6886A1), over(hex(0xFFFFFF, 0.68), hex(0x6886A1))},
        {UserState::Disabled, 0, kHost, over(hex(0xFFFFFF, 0.4))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name(c.state)) + " type " + std::to_string(c.type));
        Scene scene([&c](QWidget* p) {
            // A 40-pixel bold "H" has stems wide enough for strongestTitlePixel to find fully
            // covered pixels. The font is set for all three title states, so the disabled case
            // draws the large glyph too.
            auto* b = c.type == 0 ? PLPrimaryButton::greenButtonWithTitle("H", p) : PLPrimaryButton::greyButtonWithTitle("H", p);
            b->setNormalFont(PLFont::boldSystemFont(40));
            b->setHlightFont(PLFont::boldSystemFont(40));
            b->setDisableFont(PLFont::boldSystemFont(40));
            return b;
        });
        bringInto(scene.button, c.state);
        const QImage image = snapshot(scene.host.get());
        // The search box keeps 40 pixels from each side and 2 from the top and bottom, away from
        // the border and corners.
        const QColor strongest = strongestTitlePixel(image, QRect(40, 2, kW - 80, kH - 4), c.background);
        EXPECT_LE(distance(strongest, c.title), 6) << strongest.name().toStdString() << " vs " << c.title.name().toStdString();
    }
}

// Only the highlighted font is enlarged. The pressed title is expected within 6 of plain white,
// with none of the 0.68 dimming the filled presets show.
TEST_F(PLPrimaryButtonTest, BorderedTitleKeepsItsAlphaWhilePressed) {
    Scene scene([](QWidget* p) {
        auto* b = bordered(p);
        b->setText("H");
        b->setNormalTitle("H");
        b->setHlightTitle("H");
        b->setHlightFont(PLFont::boldSystemFont(40));
        return b;
    });
    mouse(scene.button, QEvent::MouseButtonPress);
    // Pressed background of the bordered preset, the same value the look table expects for that
    // state.
    const QColor background = over(hex(0x00DA4A, 0.1));
    const QImage image = snapshot(scene.host.get());
    EXPECT_LE(distance(strongestTitlePixel(image, QRect(40, 2, kW - 80, kH - 4), background), Qt::white), 6);
}

// A hovered button whose highlighted title is "Go" and whose highlighted background is the normal
// fill must capture identically to a plain normal button titled "Go".
TEST_F(PLPrimaryButtonTest, HoveredButtonShowsItsHighlightedTitle) {
    Scene hovered([](QWidget* p) {
        auto* b = PLPrimaryButton::greenButtonWithTitle("Scan", p);
        b->setHlightTitle("Go");
        b->setHlightBackgrond(hex(0x00B743));
        return b;
    });
    enter(hovered.button);
    Scene plain([](QWidget* p) { return PLPrimaryButton::greenButtonWithTitle("Go", p); });
    // QImage equality compares every pixel, so the hovered border and title colour must match the
    // normal ones as well.
    EXPECT_EQ(snapshot(hovered.host.get()), snapshot(plain.host.get()));
}

// The first click counts once; after setEnabled(false) a second click leaves the count at 1.
TEST_F(PLPrimaryButtonTest, ClickRunsTheActionOnceAndNotWhenDisabled) {
    Scene scene(green);
    int runs = 0;
    QObject::connect(scene.button, &QAbstractButton::clicked, [&runs] { ++runs; });
    click(scene.button);
    EXPECT_EQ(runs, 1);
    scene.button->setEnabled(false);
    click(scene.button);
    EXPECT_EQ(runs, 1);
}

// No new enter() follows re-enabling, so seeing the normal fill shows that the hover stayed
// cleared.
TEST_F(PLPrimaryButtonTest, DisablingClearsTheHover) {
    Scene scene(green);
    enter(scene.button);
    scene.button->setEnabled(false);
    EXPECT_FALSE(scene.button->isMouseOver());
    scene.button->setEnabled(true);
    EXPECT_LE(distance(scene.fill(), hex(0x00B743)), 3);
}

// With setCancelHoverState(true), enter() changes neither the flag nor any pixel. A press keeps
// the normal fill, border and drawing state, but the title still switches to the highlighted "Go".
TEST_F(PLPrimaryButtonTest, CancelledHoverIgnoresThePointerButPressShowsHighlightedTitle) {
    Scene scene([](QWidget* p) {
        auto* b = PLPrimaryButton::greenButtonWithTitle("Scan", p);
        b->setCancelHoverState(true);
        b->setHlightTitle("Go");
        return b;
    });
    const QImage before = snapshot(scene.host.get());
    enter(scene.button);
    EXPECT_FALSE(scene.button->isMouseOver());
    EXPECT_EQ(snapshot(scene.host.get()), before);

    mouse(scene.button, QEvent::MouseButtonPress);
    EXPECT_LE(distance(scene.fill(), hex(0x00B743)), 3);
    EXPECT_LE(distance(scene.border(), hex(0x1D2B40)), 3);
    EXPECT_EQ(scene.button->drawingState(), PLPrimaryButton::State::Normal);
    EXPECT_NE(snapshot(scene.host.get()), before);  // the title changed to "Go"
}

// Starting from gradient(), the border width alone toggles between the two type 2 looks, including
// their hovered fills.
TEST_F(PLPrimaryButtonTest, BorderedPresetSwitchesLookWithTheBorder) {
    Scene scene(gradient);
    EXPECT_LE(distance(scene.fill(), gradientNearLeft(1.0)), 3);

    scene.button->setBorderWidth(1);
    // repaint() is called after the first width change; the later change back to 0 is sampled
    // without one.
    scene.button->repaint();
    EXPECT_LE(distance(scene.fill(), kHost), 3);
    EXPECT_LE(distance(scene.border(), hex(0x00DA4A)), 3);
    enter(scene.button);
    EXPECT_LE(distance(scene.fill(), over(hex(0x00DA4A, 0.1))), 3);
    // leave() restores the normal look before the width returns to 0.
    leave(scene.button);

    scene.button->setBorderWidth(0);
    EXPECT_LE(distance(scene.fill(), gradientNearLeft(1.0)), 3);
    enter(scene.button);
    // The highlighted look takes the very same gradient back, not the translucent one.
    EXPECT_LE(distance(scene.fill(), gradientNearLeft(1.0)), 3);
    // Disabled without a border expects white at 0.2 alpha through over(), the same value as the
    // table's gradient Disabled row.
    scene.button->setEnabled(false);
    EXPECT_LE(distance(scene.fill(), over(hex(0xFFFFFF, 0.2))), 3);
}

// Setting the type after construction leaves the green preset's fill unchanged.
TEST_F(PLPrimaryButtonTest, ChangingTheTypeLaterChangesNoColour) {
    Scene scene(green);
    scene.button->setPrimaryButtonType(1);
    EXPECT_LE(distance(scene.fill(), hex(0x00B743)), 3);
}

// The constructor callback sets a red background, a blue border and width 2, and a later setup()
// must not overwrite them. The disabled border is expected to equal the normal blue, and the
// disabled title white at 0.4 alpha.
TEST_F(PLPrimaryButtonTest, SetupKeepsWhatTheCallbackSet) {
    Scene scene([](QWidget* p) {
        return new PLPrimaryButton(
            [](PLPrimaryButton* b) {
                b->setNormalBackgrond(PLPrimaryButton::Background(QColor(Qt::red)));
                b->setBorderNormalColor(Qt::blue);
                b->setBorderWidth(2);
            },
            p);
    });
    scene.button->setup();
    EXPECT_LE(distance(scene.fill(), QColor(Qt::red)), 3);
    EXPECT_LE(distance(scene.border(), QColor(Qt::blue)), 3);
    EXPECT_EQ(scene.button->borderDisableColor(), QColor(Qt::blue));
    EXPECT_EQ(scene.button->titleDisableColor(), hex(0xFFFFFF, 0.4));
}

TEST_F(PLPrimaryButtonTest, ImageBackgroundFillsTheInnerRectangle) {
    // A single-colour 10 by 10 image, so the x = 8 sample matches it no matter how the image is
    // scaled to the button.
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(QColor(0x12, 0x34, 0x56));
    Scene scene([&image](QWidget* p) {
        // Empty title, so the fill sample cannot land on a glyph.
        auto* b = PLPrimaryButton::greenButtonWithTitle("", p);
        b->setNormalBackgrond(PLPrimaryButton::Background(image));
        return b;
    });
    EXPECT_LE(distance(scene.fill(), QColor(0x12, 0x34, 0x56)), 3);
    EXPECT_LE(distance(scene.border(), hex(0x1D2B40)), 3);
    // Clipped to the rounded corners: the very corner shows what lies behind.
    EXPECT_LE(distance(snapshot(scene.host.get()).pixelColor(1, 1), kHost), 3);
}

// setCanDrawBackground(false) leaves kHost at the fill sample while the border stays 0x1D2B40.
TEST_F(PLPrimaryButtonTest, WithoutBackgroundOnlyBorderAndTitleShow) {
    Scene scene(green);
    scene.button->setCanDrawBackground(false);
    EXPECT_LE(distance(scene.fill(), kHost), 3);
    EXPECT_LE(distance(scene.border(), hex(0x1D2B40)), 3);
}

// For green and grey, a hovered and a pressed Scene are compared pixel by pixel outside the title
// box grown by 2, and none may differ. Inside the box, the hovered title peaks at white and the
// pressed one at white with 0.68 alpha over the hovered fill.
TEST_F(PLPrimaryButtonTest, PressedLooksLikeHoveredSaveTheDimmerTitle) {
    for (const auto& [preset, make] :
         std::vector<std::pair<std::string, std::function<PLPrimaryButton*(QWidget*)>>>{{"green", green}, {"grey", grey}}) {
        SCOPED_TRACE(preset);
        Scene hovered(make), pressed(make);
        bringInto(hovered.button, UserState::Hovered);
        bringInto(pressed.button, UserState::Pressed);
        const QImage a = snapshot(hovered.host.get()), b = snapshot(pressed.host.get());
        const QColor fill = hovered.fill();
        // The title box is found against the hovered fill, 4 pixels in from every side to keep the
        // border and corners out.
        const QRect title = inkBox(a, a.rect().adjusted(4, 4, -4, -4), fill);
        ASSERT_FALSE(title.isEmpty());
        // Background, border and corners are the same pixels; only the title differs.
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (!title.adjusted(-2, -2, 2, 2).contains(x, y) && a.pixelColor(x, y) != b.pixelColor(x, y)) ++differing;
        EXPECT_EQ(differing, 0);
        const QColor bright = strongestTitlePixel(a, title, fill), dim = strongestTitlePixel(b, title, fill);
        EXPECT_LE(distance(bright, Qt::white), 3);
        // 0.68 is the same pressed-title alpha used in
        // TitleColourFollowsTheStateAndDimsWhilePressed.
        EXPECT_LE(distance(dim, over(QColor::fromRgbF(1, 1, 1, 0.68f), fill)), 4);
    }
}
