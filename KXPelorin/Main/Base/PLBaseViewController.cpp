/*
 * Gives pages a light-or-dark test based on the application palette, and a helper that colours a
 * label's text by that test.
 */
#include "PLBaseViewController.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

#include "PLLib/Appearance/PLColor.h"

PLBaseViewController::PLBaseViewController(QObject* parent) : PLViewController(parent) {}

bool PLBaseViewController::isDarkMode() {
    const QPalette palette = QApplication::palette();
    // Dark when the window background is less light than the window text, for example lightness 30
    // against 220.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void PLBaseViewController::setTitleColorForTextField(QLabel* textField) const {
    if (!textField) return;
    // "title_color": light text on dark ground, dark text on light ground.
    QPalette palette = textField->palette();
    palette.setColor(QPalette::WindowText, isDarkMode() ? PLColor::pl_color("#FFFFFF") : PLColor::pl_color("#1D2B40"));
    textField->setPalette(palette);
}
