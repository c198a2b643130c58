/*
 * Collects the helpers the uninstaller views share: turning a selection flag into a check box
 * state and image name, localised and size text, hex colours, and building and placing the start
 * of a row. Text comes either from the uninstall table or from the default table of
 * StringExtension.
 */
#include "KXPelorin/Main/Uninstall/Views/UninstallViewKit.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "KXPelorin/Main/Common/View/ViewKit.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/NSStringExtension.h"

namespace uninstallui {

SelectStatus statusOf(std::int64_t flag) {
    if (flag == 0) return SelectStatus::unselected;
    // For example, flag 1 or -1 gives all, and only 2 gives mix.
    return flag == 2 ? SelectStatus::mix : SelectStatus::all;
}

const char* checkboxImage(SelectStatus status) {
    switch (status) {
        case SelectStatus::unselected: return "icon_common_checkbox_off";
        case SelectStatus::all: return "icon_common_checkbox_on";
        case SelectStatus::mix: return "icon_common_checkbox_mix";
    }
    // Reached only for a value outside the enum.
    return "icon_common_checkbox_off";
}

const char* checkboxImage(bool on) { return checkboxImage(on ? SelectStatus::all : SelectStatus::unselected); }

QString text(const std::string& key) {
    return QString::fromStdString(StringExtension::localized(key, StringExtension::uninstall()));
}

QString defaultText(const std::string& key) { return QString::fromStdString(StringExtension::localized(key)); }

QString sizeText(std::uint64_t bytes) {
    return QString::fromStdString(NSStringExtension::pl_stringFromDiskSize(static_cast<double>(bytes)));
}

QColor hex(const char* text) { return PLColor::pl_color(QString::fromLatin1(text)); }

QColor hex(const char* text, double alpha) {
    QColor colour = hex(text);
    // The given alpha replaces any alpha in the text; hex("#00B743", 0) is fully transparent.
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

void setImage(QAbstractButton* button, const char* imageName) {
    viewkit::setImage(button, QString::fromLatin1(imageName));
}

// A button never given an image through setImage has no such property, so this returns an empty
// string.
QString imageOf(const QAbstractButton* button) { return button->property("imageName").toString(); }

QPushButton* checkButton(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    // The check box image is drawn at 16×16 inside the button.
    button->setIconSize(QSize(16, 16));
    setImage(button, checkboxImage(false));
    return button;
}

PLLabel* rowLabel(QWidget* parent, double fontSize, const char* colour) {
    auto* label = PLLabel::pl_label(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setTextFormat(Qt::PlainText);
    label->setFont(PLFont::systemFont(fontSize));
    label->setTextColor(hex(colour));
    return label;
}

void layoutRowStart(const QWidget* row, RoundedPanel* background, QPushButton* check, QLabel* icon) {
    // For a 300-wide row, the background sits at x 16 with width 268 and height 60. std::max keeps
    // the width at zero for rows narrower than 32.
    background->setGeometry(16, 4, std::max(0, row->width() - 32), 60);
    const int h = background->height();
    // The check box and icon are centred on the background's height: (60 − 32) / 2 puts them at y
    // 14. The check box spans x 4 to 44, and the icon starts at 44.
    check->setGeometry(4, (h - 32) / 2, 40, 32);
    icon->setGeometry(44, (h - 32) / 2, 32, 32);
}

}  // namespace uninstallui
