/*
 * Builds a module-list row, moving the name and both image names into place; the key and index are
 * stored as given.
 */
#include "PLModuleInfo.h"

#include <utility>

PLModuleInfo::PLModuleInfo(PLModule key, int index, QString name, bool selected, QString hlightImage,
                           QString normalImage)
    : index(index),
      key(key),
      name(std::move(name)),
      selected(selected),
      hlightImage(std::move(hlightImage)),
      normalImage(std::move(normalImage)) {}
