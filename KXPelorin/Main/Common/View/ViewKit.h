#pragma once

#include <QColor>
#include <QIcon>
#include <QSize>
#include <QString>

#include <string>

class QAbstractButton;
class QPushButton;
class QWidget;
struct PLFileIcon;

// Small pieces the pages' views share. Main thread.
namespace viewkit {

QColor white(double alpha);
// Paints the view's background in `colour`.
void fill(QWidget* view, const QColor& colour);
// A flat button showing only the named image.
QPushButton* imageButton(QWidget* parent, const QString& imageName, int side);
void setImage(QAbstractButton* button, const QString& imageName);
QIcon imageIcon(const QString& imageName);

// The size a row delegate of a top-to-bottom list answers: `height`, and no width of its own, so
// the list gives the row its viewport's width at every size. The list keeps a width measured when
// it lays out (the viewport's before the scroll bar shows, or the whole list's), and the row then
// reaches past the viewport once the list shows its scroll bar or narrows.
QSize listRowSize(int height);

// The icon of an item: its own file, else the theme's, else our own file or folder picture.
QIcon itemIcon(const PLFileIcon& icon);
// Shows the item in the file manager, off the main thread (the file manager may be slow to answer).
void reveal(const std::string& path);

}  // namespace viewkit
