/*
 * Paints a check box purely from images. Its int state (1, 0 or -1) is kept in step with
 * QAbstractButton's checked flag. setup fills only the images still empty, so images assigned
 * beforehand win. A click calls nextCheckState, which moves the state through setState. Hover
 * images are used only while isHoverEnable is set and the pointer is inside.
 */
#include "KXPelorin/Main/BigFile/View/PLCheckBoxButton.h"

#include <QPainter>

#include "PLLib/Appearance/PLImage.h"

PLCheckBoxButton::PLCheckBoxButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setup();
}

void PLCheckBoxButton::setup() {
    const auto fill = [](QImage& image, const char* name) {
        // Only empty images are loaded, so ones assigned earlier survive another setup call.
        if (image.isNull()) image = PLImage::named(QString::fromLatin1(name));
    };
    fill(imageChecked, "icon_common_checkbox_on");
    fill(imageUnChecked, "icon_common_checkbox_off");
    fill(imageMid, "icon_common_checkbox_mix");
    fill(imageCheckedHover, "icon_common_checkbox_on_hover");
    fill(imageUnCheckedHover, "icon_common_checkbox_off_hover");
    fill(imageMidHover, "icon_common_checkbox_mix");
    fill(imageCheckedDisable, "icon_common_checkbox_on_disable");
    fill(imageUnCheckedDisable, "icon_common_checkbox_off_disable");
    fill(imageMidDisable, "icon_common_checkbox_mix");
    // Hover starts off; callers enable it after setup.
    isHoverEnable = false;
    isMouseHover = false;
}

void PLCheckBoxButton::setState(int state) {
    // Anything but 1 or -1 becomes 0, and -1 becomes 0 unless the mixed state is allowed. For
    // example, setState(5) gives 0.
    state_ = state == 1 ? 1 : state == -1 && allowsMixedState_ ? -1 : 0;
    // Mixed counts as unchecked for QAbstractButton's flag.
    QAbstractButton::setChecked(state_ == 1);
    update();
}

void PLCheckBoxButton::nextCheckState() {
    // The platform's cycle: with the mixed state, off → mixed → on → off.
    if (state_ == 1) setState(0);
    else if (state_ == 0) setState(allowsMixedState_ ? -1 : 1);
    else setState(1);
}

QImage PLCheckBoxButton::imageToDraw() const {
    if (isHidden()) return {};
    const bool hover = isHoverEnable && isMouseHover;
    const auto pick = [hover](const QImage& hoverImage, const QImage& plain) {
        // A missing hover image falls back to the plain one.
        return hover && !hoverImage.isNull() ? hoverImage : plain;
    };
    if (state_ == 1) return pick(imageCheckedHover, imageChecked);
    if (state_ == -1) return pick(imageMidHover, imageMid);
    return pick(imageUnCheckedHover, imageUnChecked);
}

void PLCheckBoxButton::paintEvent(QPaintEvent*) {
    const QImage image = imageToDraw();
    // A hidden button, or a state with no image, paints nothing.
    if (image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), image);
}

void PLCheckBoxButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // The base class still gets every event; only the hover flag depends on isHoverEnable.
    if (!isHoverEnable) return;
    isMouseHover = true;
    update();
}

void PLCheckBoxButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    if (!isHoverEnable) return;
    isMouseHover = false;
    update();
}
