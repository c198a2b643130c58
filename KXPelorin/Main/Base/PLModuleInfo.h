#pragma once

#include <QString>

#include "PLModule.h"

// One row of the module list, shared (not copied) by the list, the module view and the page host.
class PLModuleInfo {
public:
    PLModuleInfo(PLModule key, int index, QString name, bool selected, QString hlightImage, QString normalImage);

    void setSelected(bool flag) { selected = flag; }

    int index;
    PLModule key;
    QString name;
    bool selected;
    QString hlightImage;
    QString normalImage;
};
