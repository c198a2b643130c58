#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class PLLabel;
class PLPrimaryButton;
class QHBoxLayout;
class QVBoxLayout;
class QWidget;

// Pieces shared by the uninstaller page's views and dialogs. Main thread.
namespace auflow {

// A text of the "Uninstall" table.
QString text(const std::string& key);
// A format of the "Uninstall" table with one integer.
QString format(const std::string& key, std::int64_t value);
// The page's size text ("1.23 MB"); empty when there is none.
QString sizeText(std::uint64_t bytes);
// "#RRGGBB" or "#RRGGBBAA".
QColor colour(const char* hex);
// A text run in its own colour and size, for the labels' rich texts.
QString run(const QString& text, const char* hex, int pointSize, bool bold = false);

PLLabel* label(QWidget* parent, const QFont& font, const char* hex, Qt::Alignment alignment);
// Paints the view's background.
void fill(QWidget* view, const char* hex);

// The 720 x 560 dialog: a content area with its title at 24, 24 and the 76-point button bar.
struct DialogParts {
    QWidget* content = nullptr;
    PLLabel* title = nullptr;
    QVBoxLayout* body = nullptr;  // under the title
    QWidget* bar = nullptr;
    QHBoxLayout* barLayout = nullptr;
};
DialogParts dialogFrame(QWidget* dialog, const char* contentHex, const std::string& titleKey);
// The dialogs' grey or green 240 x 44 button.
PLPrimaryButton* dialogButton(bool green, const std::string& titleKey, QWidget* parent);

// Shows a path in the file manager; tests put a recorder in place.
std::function<void(const std::string&)>& revealer();

}  // namespace auflow
