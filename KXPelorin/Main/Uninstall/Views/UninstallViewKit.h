#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "PLLib/Extension/StringExtension.h"

class PLLabel;
class QAbstractButton;
class QLabel;
class QPushButton;
class QWidget;
class RoundedPanel;

// Small pieces the views of the uninstaller page share. Main thread.
namespace uninstallui {

// The three looks of an application's or a group's check box.
enum class SelectStatus { unselected, all, mix };
// 0 none, 2 mixed, anything else all.
SelectStatus statusOf(std::int64_t flag);
const char* checkboxImage(SelectStatus status);
const char* checkboxImage(bool on);

// A text of the "Uninstall" table, and one of the default table.
QString text(const std::string& key);
QString defaultText(const std::string& key);
// The "Uninstall" table's entry used as a format; the arguments are filled in once, never read
// as a format themselves.
template <class... Args>
QString format(const std::string& key, Args&&... arguments) {
    return QString::fromStdString(StringExtension::localizedFormat(
        key, std::vector<PLFormatArgument>{PLFormatArgument(std::forward<Args>(arguments))...},
        StringExtension::uninstall()));
}
QString sizeText(std::uint64_t bytes);
QColor hex(const char* text);
// A hex colour with the alpha given apart.
QColor hex(const char* text, double alpha);

// The named image on a borderless image-only button, remembered under the property "imageName".
void setImage(QAbstractButton* button, const char* imageName);
QString imageOf(const QAbstractButton* button);

// The borderless check box of a row, showing the unchecked image.
QPushButton* checkButton(QWidget* parent);
// A row's label: plain text that leaves clicks to the row.
PLLabel* rowLabel(QWidget* parent, double fontSize, const char* colour);
// The 60-point rounded background inset in a row, then its check box and icon from the left.
void layoutRowStart(const QWidget* row, RoundedPanel* background, QPushButton* check, QLabel* icon);

}  // namespace uninstallui
