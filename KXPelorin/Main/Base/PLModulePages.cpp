#include "PLModulePages.h"

#include "KXPelorin/Main/Cleaner/PLCleanerPageViewController.h"
#include "KXPelorin/Main/DuplicatedFile/PLDuplicatedFileVC.h"
#include "KXPelorin/Main/Home/Controllers/PLOverviewController.h"
#include "KXPelorin/Main/Uninstall/PLAppUninstallerController.h"
#include "PLBaseViewController.h"

#include "KXPelorin/Main/BigFile/Controller/PLBigFileController.h"

std::shared_ptr<PLViewController> PLModulePages::makeOverviewController() {
    return std::make_shared<PLOverviewController>();
}

std::shared_ptr<PLViewController> PLModulePages::makeCleanerPageViewController() {
    return std::make_shared<PLCleanerPageViewController>();
}

std::shared_ptr<PLViewController> PLModulePages::makeAppUninstallerController() {
    // The one view model of the program's uninstaller page, over the shared tasks: a page made
    // again finds the scan where it was.
    static const auto viewModel = PLAUViewModel::create(nullptr, nullptr);
    return std::make_shared<PLAppUninstallerController>(viewModel);
}

std::shared_ptr<PLViewController> PLModulePages::makeBigFileController() { return std::make_shared<PLBigFileController>(); }

std::shared_ptr<PLViewController> PLModulePages::makeDuplicatedFileVC() { return std::make_shared<PLDuplicatedFileVC>(); }
