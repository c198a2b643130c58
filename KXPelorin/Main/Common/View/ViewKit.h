#pragma once

#include <QColor>
#include <QIcon>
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

// The icon of an item: its own file, else the theme's, else our own file or folder picture.
QIcon itemIcon(const PLFileIcon& icon);
// Shows the item in the file manager, off the main thread (the file manager may be slow to answer).
void reveal(const std::string& path);

}  // namespace viewkit
