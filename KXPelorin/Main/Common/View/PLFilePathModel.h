#pragma once

#include <optional>
#include <string>

#include "KXPelorin/Utils/Extension/PLFilePathType.h"

// One entry of the scan-location picker.
struct PLFilePathModel {
    std::string icon;  // image shown for the start-up disk
    std::string path;
    std::string title;  // the menu title
    std::optional<std::string> selectTitle;  // the title of a folder chosen in the open panel
    int checked = 0;  // the menu item's initial check mark: 0 off, 1 on
    PLFilePathType type = PLFilePathType::root;

    bool operator==(const PLFilePathModel&) const = default;
};

// The same entry as an object, for callers that keep objects. Made only from a model.
class PLFilePathModelClass {
public:
    PLFilePathModelClass() = delete;
    explicit PLFilePathModelClass(const PLFilePathModel& model)
        : icon(model.icon),
          path(model.path),
          title(model.title),
          selectTitle(model.selectTitle),
          checked(model.checked),
          type(model.type) {}

    std::string icon;
    std::string path;
    std::string title;
    std::optional<std::string> selectTitle;
    int checked;
    PLFilePathType type;
};
