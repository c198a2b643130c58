/*
 * A flat, borderless, unfocusable button with a 16-point icon. setOn stores the state and swaps in
 * the named on or off image, and the constructor starts it off.
 */
#include "KXPelorin/Main/Common/View/CheckBox.h"

#include <QPixmap>

#include "PLLib/Appearance/PLImage.h"

CheckBox::CheckBox(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(16, 16));
    setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    setOn(false);
}

const char* CheckBox::imageName(bool on) { return on ? "icon_common_checkbox_on" : "icon_common_checkbox_off"; }

QIcon CheckBox::iconFor(bool on) { return QIcon(QPixmap::fromImage(PLImage::named(imageName(on)))); }

void CheckBox::setOn(bool on) {
    on_ = on;
    setIcon(iconFor(on));
}
