/*
 * Gives the duplicate-file views their icons through FileIcon::pixmapFor.
 */
#include "PLDupFileIcon.h"

#include "KXPelorin/Main/Common/FileIcon.h"

namespace dupfile {

QPixmap iconFor(const PLFileInterface* file, QSize size) { return FileIcon::pixmapFor(file, size); }

}  // namespace dupfile
