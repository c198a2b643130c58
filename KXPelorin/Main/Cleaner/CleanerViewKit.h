#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLJunkScanner.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/Error.h"

class QAbstractButton;
class QPushButton;
class QWidget;
struct PLFileIcon;

// Small pieces every view of the junk page uses. Main thread.
namespace cleanerui {

// A text of the "CleanUp" table.
QString text(const std::string& key);
template <class... Args>
QString format(const std::string& key, Args&&... arguments) {
    return QString::fromStdString(StringExtension::localizedFormat(
        key, std::vector<PLFormatArgument>{PLFormatArgument(std::forward<Args>(arguments))...},
        StringExtension::cleanUp()));
}
// "1.23 MB": decimal units, two decimals.
QString diskSize(std::uint64_t bytes);

QColor white(double alpha);
// Paints the view's background in `colour`.
void fill(QWidget* view, const QColor& colour);
// A flat button showing only the named image.
QPushButton* imageButton(QWidget* parent, const QString& imageName, int side);
void setImage(QAbstractButton* button, const QString& imageName);
QIcon imageIcon(const QString& imageName);

// The icon of a junk item: its own file, else the theme's, else our own file or folder picture.
QIcon itemIcon(const PLFileIcon& icon);
// A tooltip that shows `text` exactly as written, markup included.
QString plainToolTip(const std::string& text);

// Why a removal failed, in the interface language, with the error's domain and code.
QString removeFailText(const platform::Error& error);
// Each place a scanner could not read with why, one a line; empty without any.
QString unreadablePlacesText(const PLUnreadablePlaces& places);
// Shows the item in the file manager, off the main thread (the file manager may be slow to answer).
void reveal(const std::string& path);

}  // namespace cleanerui
