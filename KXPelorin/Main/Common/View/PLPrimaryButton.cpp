/*
 * Paints a push button by hand from per-state slots: background, border colour, title, title
 * colour and font. The slots stay unset until setup() fills the gaps from the preset in
 * primaryButtonType_: 1 is grey, 2 is the gradient or outlined look depending on border width, and
 * any other value is green. Construction runs init(), then the optional callback, then setup(), so
 * anything the callback sets wins over the preset; the DeferSetup constructor stops after init().
 * paintEvent chooses slots through drawingState() and draws the border, then the background inside
 * it, then the centred title.
 */
#include "PLPrimaryButton.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"

namespace {

constexpr std::int64_t kGreen = 0x00B743;
constexpr std::int64_t kBrightGreen = 0x00DA4A;
constexpr std::int64_t kCyan = 0x00CDDA;
constexpr std::int64_t kGrey = 0x476380;
constexpr std::int64_t kLightGrey = 0x6886A1;
constexpr std::int64_t kDarkBorder = 0x1D2B40;

// Both ends share one alpha; the presets use 1.0 for the normal gradient and 0.86 for the
// highlighted one.
PLPrimaryButton::Gradient brandGradient(double alpha) {
    return {PLColor::pl_colorWithHexValue(kBrightGreen, alpha), PLColor::pl_colorWithHexValue(kCyan, alpha)};
}

// Monostate marks a slot nobody has set, so setup() only writes into such slots; a slot explicitly
// set to transparent counts as set.
bool isUnset(const PLPrimaryButton::Background& b) { return std::holds_alternative<std::monostate>(b); }

// A gradient laid along `degrees` (counter-clockwise from the x axis, as the eye sees it) so that
// its ends touch the rectangle's far corners.
QLinearGradient gradientAcross(const QRectF& rect, double degrees, const PLPrimaryButton::Gradient& g) {
    // Screen y grows downward, so dy is negated to make the angle turn counter-clockwise on
    // screen.
    const double radians = degrees * std::numbers::pi / 180.0;
    const double dx = std::cos(radians), dy = -std::sin(radians);
    // Half the rectangle projected onto the direction: for a 100x40 rect at 0 degrees half is 50,
    // so the gradient runs from the left edge to the right edge; at 90 degrees half is 20 and it
    // runs from the bottom edge up to the top edge.
    const double half = std::abs(rect.width() / 2 * dx) + std::abs(rect.height() / 2 * dy);
    const QPointF c = rect.center();
    QLinearGradient gradient(c - QPointF(dx, dy) * half, c + QPointF(dx, dy) * half);
    gradient.setColorAt(0.0, g.from);
    gradient.setColorAt(1.0, g.to);
    return gradient;
}

}  // namespace

// No callback, so every slot comes from preset 0 (green), since primaryButtonType_ starts at 0.
PLPrimaryButton::PLPrimaryButton(QWidget* parent) : QAbstractButton(parent) {
    init();
    setup();
}

PLPrimaryButton::PLPrimaryButton(const std::function<void(PLPrimaryButton*)>& block, QWidget* parent)
    : QAbstractButton(parent) {
    init();
    // The callback runs after init() but before setup(), so what it sets is kept and only the rest
    // gets preset defaults; an empty std::function is skipped.
    if (block) block(this);
    setup();
}

// Only init(): the derived class has to call setup() itself, otherwise the getters fall back
// through value_or to the widget's text, font and invalid colours.
PLPrimaryButton::PLPrimaryButton(DeferSetup, QWidget* parent) : QAbstractButton(parent) { init(); }

void PLPrimaryButton::init() {
    canDrawBackground_ = true;
    // WA_Hover makes Qt repaint the widget when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
}

// The callback runs inside the constructor, so the by-reference capture of title is used before
// this function returns.
PLPrimaryButton* PLPrimaryButton::greenButtonWithTitle(const QString& title, QWidget* parent) {
    return new PLPrimaryButton(
        [&title](PLPrimaryButton* b) {
            b->setPrimaryButtonType(0);
            b->setText(title);
            b->setFont(PLFont::systemFont(16));
            b->setBorderWidth(1);
            b->setCornerRadius(8);
        },
        parent);
}

PLPrimaryButton* PLPrimaryButton::greyButtonWithTitle(const QString& title, QWidget* parent) {
    return new PLPrimaryButton(
        [&title](PLPrimaryButton* b) {
            // Type 1 selects the grey preset in setup().
            b->setPrimaryButtonType(1);
            b->setText(title);
            b->setFont(PLFont::systemFont(16));
            b->setBorderWidth(1);
            b->setCornerRadius(8);
        },
        parent);
}

// Besides the type, preset 2 also depends on borderWidth_, so for the outlined look the border
// width must already be positive here (for example, set in the callback).
void PLPrimaryButton::setup() {
    const auto fill = [](Background& slot, const Background& value) {
        if (isUnset(slot)) slot = value;
    };
    const QColor clear(Qt::transparent);
    if (primaryButtonType_ == 1) {
        fill(normalBackgrond_, PLColor::pl_colorWithHexValue(kGrey));
        fill(hlightBackgrond_, PLColor::pl_colorWithHexValue(kLightGrey));
        fill(disableBackground_, clear);
    } else if (primaryButtonType_ == 2 && borderWidth_ > 0) {
        fill(normalBackgrond_, clear);
        fill(hlightBackgrond_, PLColor::pl_colorWithHexValue(kBrightGreen, 0.1));
        fill(disableBackground_, clear);
    } else if (primaryButtonType_ == 2) {
        fill(normalBackgrond_, brandGradient(1.0));
        fill(hlightBackgrond_, brandGradient(0.86));
        fill(disableBackground_, PLColor::pl_colorWithHexValue(0xFFFFFF, 0.2));
    } else {
        fill(normalBackgrond_, PLColor::pl_colorWithHexValue(kGreen));
        fill(hlightBackgrond_, PLColor::pl_colorWithHexValue(kBrightGreen));
        fill(disableBackground_, clear);
    }
    // Preset 2 border colours are filled before the generic ones below, so they win; the generic
    // lines then only fill what is still unset.
    if (primaryButtonType_ == 2) {
        if (!borderNormalColor_) borderNormalColor_ = PLColor::pl_colorWithHexValue(kBrightGreen);
        if (!borderDisableColor_) borderDisableColor_ = PLColor::pl_colorWithHexValue(0xFFFFFF, 0.2);
    }
    // normalTitle_ snapshots text() at this moment, so a later setText() no longer changes the
    // drawn title; setNormalTitle() does.
    if (!normalTitle_) normalTitle_ = text();
    // Highlighted and disabled values copy the normal ones as they are now, not as they may change
    // later.
    if (!hlightTitle_) hlightTitle_ = *normalTitle_;
    if (!normalFont_) normalFont_ = font();
    if (!hlightFont_) hlightFont_ = *normalFont_;
    if (!disableFont_) disableFont_ = *normalFont_;
    if (!titleNormalColor_) titleNormalColor_ = QColor(Qt::white);
    if (!titleHlightColor_) titleHlightColor_ = *titleNormalColor_;
    if (!titleDisableColor_) titleDisableColor_ = PLColor::pl_colorWithHexValue(0xFFFFFF, 0.4);
    if (!borderNormalColor_) borderNormalColor_ = PLColor::pl_colorWithHexValue(kDarkBorder);
    if (!borderHlightColor_) borderHlightColor_ = *borderNormalColor_;
    if (!borderDisableColor_) borderDisableColor_ = *borderNormalColor_;
    isMouseOver_ = false;
}

void PLPrimaryButton::setIsMouseOver(bool over) {
    if (isMouseOver_ == over) return;
    isMouseOver_ = over;
    update();
}

void PLPrimaryButton::setCanDrawBackground(bool can) {
    if (canDrawBackground_ == can) return;
    canDrawBackground_ = can;
    update();
}

// Variant equality compares the active alternative first and then the value, so swapping a colour
// for an equal-looking gradient still counts as a change.
void PLPrimaryButton::setNormalBackgrond(const Background& background) {
    if (normalBackgrond_ == background) return;
    normalBackgrond_ = background;
    update();
}

void PLPrimaryButton::setHlightBackgrond(const Background& background) {
    if (hlightBackgrond_ == background) return;
    hlightBackgrond_ = background;
    update();
}

void PLPrimaryButton::setGrandientAngle(double degrees) {
    if (grandientAngle_ == degrees) return;
    grandientAngle_ = degrees;
    update();
}

namespace {

// An unset slot always counts as changed, even when the value equals what the getter's fallback
// returned.
template <typename T>
bool storeChanged(std::optional<T>& slot, const T& value) {
    if (slot && *slot == value) return false;
    slot = value;
    return true;
}

}  // namespace

void PLPrimaryButton::setTitleNormalColor(const QColor& color) {
    if (storeChanged(titleNormalColor_, color)) update();
}

void PLPrimaryButton::setTitleHlightColor(const QColor& color) {
    if (storeChanged(titleHlightColor_, color)) update();
}

void PLPrimaryButton::setNormalFont(const QFont& f) {
    if (storeChanged(normalFont_, f)) update();
}

void PLPrimaryButton::setHlightFont(const QFont& f) {
    if (storeChanged(hlightFont_, f)) update();
}

void PLPrimaryButton::setBorderNormalColor(const QColor& color) {
    if (storeChanged(borderNormalColor_, color)) update();
}

void PLPrimaryButton::setBorderHlightColor(const QColor& color) {
    if (storeChanged(borderHlightColor_, color)) update();
}

void PLPrimaryButton::setNormalTitle(const QString& title) {
    if (storeChanged(normalTitle_, title)) update();
}

void PLPrimaryButton::setHlightTitle(const QString& title) {
    if (storeChanged(hlightTitle_, title)) update();
}

void PLPrimaryButton::setCornerRadius(double radius) {
    if (cornerRadius_ == radius) return;
    cornerRadius_ = radius;
    update();
}

// Widths at or below zero all count as no border.
void PLPrimaryButton::setBorderWidth(double width) {
    if (width == borderWidth_) return;
    const bool switchesOn = borderWidth_ <= 0 && width > 0;
    const bool switchesOff = borderWidth_ > 0 && width <= 0;
    // Only preset 2, and only when the width crosses zero, replaces the backgrounds, overwriting
    // even explicitly set ones; going from 1 to 2 leaves them alone.
    if (primaryButtonType_ == 2 && (switchesOn || switchesOff)) {
        if (width > 0) {
            normalBackgrond_ = QColor(Qt::transparent);
            hlightBackgrond_ = PLColor::pl_colorWithHexValue(kBrightGreen, 0.1);
            disableBackground_ = QColor(Qt::transparent);
        } else {
            normalBackgrond_ = brandGradient(1.0);
            hlightBackgrond_ = normalBackgrond_;
            disableBackground_ = PLColor::pl_colorWithHexValue(0xFFFFFF, 0.2);
        }
    }
    borderWidth_ = width;
}

PLPrimaryButton::State PLPrimaryButton::drawingState() const {
    if (!isEnabled()) return State::Disabled;
    // cancelHoverState_ keeps the highlighted state out of the background and border choice,
    // including while pressed.
    if (isHighlighted() && !cancelHoverState_) return State::Highlighted;
    return State::Normal;
}

QSize PLPrimaryButton::sizeHint() const {
    const QFontMetricsF metrics(normalFont());
    const double inset = 2 * std::max(0.0, borderWidth_);
    // Width is title advance + 2*border + 2*radius + 16; a green button with border 1, radius 8
    // and a 60 px title gives 60+2+16+16 = 94.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(normalTitle()) + inset + 2 * cornerRadius_ + 16)),
                 static_cast<int>(std::ceil(metrics.height() + inset + 12)));
}

void PLPrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const double border = std::max(0.0, borderWidth_);
    // The background fills the rect inset by the whole border width, so it never overlaps the
    // border stroke.
    const QRectF inner = bounds.adjusted(border, border, -border, -border);
    QPainterPath backgroundPath;
    backgroundPath.addRoundedRect(inner, cornerRadius_, cornerRadius_);

    const State state = drawingState();
    // Unlike state, lit ignores disabling and cancelHoverState_, so a pressed button with hover
    // cancelled still shows the highlighted title and colour over the normal background.
    const bool lit = isHighlighted();

    const std::optional<QColor>& borderColor = state == State::Disabled      ? borderDisableColor_
                                               : state == State::Highlighted ? borderHlightColor_
                                                                             : borderNormalColor_;
    // No border is drawn when the width is not positive or the state's colour is unset.
    if (borderWidth_ > 0 && borderColor) {
        const double half = borderWidth_ / 2;
        QPainterPath borderPath;
        // The stroke path sits half a width in, so a centred pen of the full width has its outer
        // edge on the widget edge and its inner edge on the inner rect.
        borderPath.addRoundedRect(bounds.adjusted(half, half, -half, -half), cornerRadius_, cornerRadius_);
        painter.strokePath(borderPath, QPen(*borderColor, borderWidth_));
    }

    // With drawing off, or an unset slot, the inner area stays transparent.
    if (canDrawBackground_) {
        const Background& background = state == State::Disabled      ? disableBackground_
                                       : state == State::Highlighted ? hlightBackgrond_
                                                                     : normalBackgrond_;
        if (const auto* color = std::get_if<QColor>(&background)) {
            painter.fillPath(backgroundPath, *color);
        } else if (const auto* gradient = std::get_if<Gradient>(&background)) {
            painter.fillPath(backgroundPath, gradientAcross(inner, grandientAngle_, *gradient));
        } else if (const auto* image = std::get_if<QImage>(&background)) {
            painter.save();
            painter.setClipPath(backgroundPath);
            // The image is scaled into the inner rect and clipped to its rounded shape; restore()
            // drops the clip before the title is drawn.
            painter.drawImage(inner, *image);
            painter.restore();
        }
    }

    const QString title = lit ? hlightTitle() : normalTitle();
    QColor color = state == State::Disabled ? titleDisableColor() : lit ? titleHlightColor() : titleNormalColor();
    // Pressing dims the title to 68% of its alpha, except in preset 2; an opaque white becomes
    // alpha 0.68.
    if (primaryButtonType_ != 2 && isDown()) color.setAlphaF(color.alphaF() * 0.68f);
    const QFont titleFont = state == State::Disabled ? disableFont() : lit ? hlightFont() : normalFont();
    const QFontMetricsF metrics(titleFont);
    const QSizeF textSize(metrics.horizontalAdvance(title), metrics.height());
    // Centred by hand on the inner rect; TextDontClip lets a title wider than the button spill
    // over rather than be cut.
    const QRectF textRect(inner.x() + (inner.width() - textSize.width()) / 2,
                          inner.y() + (inner.height() - textSize.height()) / 2, textSize.width(), textSize.height());
    painter.setFont(titleFont);
    painter.setPen(color);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextDontClip, title);
}

void PLPrimaryButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // With hover cancelled, the hover flag is left untouched, so only pressing can light the
    // title.
    if (!cancelHoverState_) setIsMouseOver(true);
}

void PLPrimaryButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    if (!cancelHoverState_) setIsMouseOver(false);
}

void PLPrimaryButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Clearing the flag on disable means enabling the button again does not bring back a hover
    // that may have ended meanwhile.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) isMouseOver_ = false;
}
