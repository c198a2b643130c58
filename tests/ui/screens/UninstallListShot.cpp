// Shows the uninstaller's application list and detail over the applications of this home (the
// engine's own discovery and related-file search), as the page shows them once scanned, and
// saves a picture: kxp-uninstall-shot OUTPUT.png
#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUContentView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppListView.h"
#include "PLLib/Appearance/PLImage.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "tests/ui/screens/ShotSupport.h"

namespace dispatch = platform::dispatch;

namespace {

bool allLoaded(const PLAUViewModel& model) {
    const auto& apps = model.originApps();
    return apps && !apps->empty() &&
           std::all_of(apps->begin(), apps->end(), [](const auto& app) { return app->isLoaded(); });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    startShot();

    auto model = PLAUViewModel::create(nullptr, nullptr);
    model->startLoadTask();
    dispatch::mainLoopDriver()->runUntil(
        [&] { return model->pageStatus() == PLAUViewModel::PageStatus::scanned && allLoaded(*model); },
        std::chrono::seconds(60));
    if (!allLoaded(*model) || !model->apps() || model->apps()->empty()) {
        std::fprintf(stderr, "uninstall-shot: no applications found\n");
        return 1;
    }

    // The application with the most kinds of files is the one detailed, part of it chosen.
    const auto& found = *model->apps();
    const auto richest = *std::max_element(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a->fileGroups().size() < b->fileGroups().size();
    });
    richest->setIsHlight(true);
    if (richest->fileGroups().size() > 1) richest->fileGroups().back()->setSelectFlag(1);

    Backdrop window;
    window.resize(960, 620);
    PLAUContentView content(model, &window);
    content.setGeometry(window.rect());
    window.show();
    content.setApps(model->apps());
    dispatch::mainLoopDriver()->runUntil([] { return false; }, std::chrono::milliseconds(500));
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "uninstall-shot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
