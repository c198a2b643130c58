/*
 * Derives a file's type from its path and folder flag, at each call.
 */
#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"

PLFileType PLFileInterface::computedFileType() const { return PLComputedFileType(filePath(), isDirectory()); }
