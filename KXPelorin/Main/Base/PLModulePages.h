#pragma once

#include <memory>

class PLViewController;

// The one place where each page of the main window is made, with its plain initialiser. Until a
// page exists, its entry makes an empty page of the same name.
class PLModulePages {
public:
    PLModulePages() = delete;

    static std::shared_ptr<PLViewController> makeOverviewController();
    static std::shared_ptr<PLViewController> makeCleanerPageViewController();
    static std::shared_ptr<PLViewController> makeAppUninstallerController();
    static std::shared_ptr<PLViewController> makeBigFileController();
    static std::shared_ptr<PLViewController> makeDuplicatedFileVC();
};
