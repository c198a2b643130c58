#pragma once

#include <QPixmap>
#include <QSize>

class PLFileInterface;

namespace dupfile {

// The file's own icon, else our picture for its kind; never a null pixmap.
QPixmap iconFor(const PLFileInterface* file, QSize size);

}  // namespace dupfile
