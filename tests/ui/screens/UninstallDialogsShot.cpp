// Runs an uninstall on the uninstaller page over the applications of this home (the engine's own
// discovery, related-file search and removal) and saves a picture of each dialog on the way:
// kxp-uninstall-dialogs-shot OUTPUT-FOLDER BUNDLE-ID... (the applications to select).
#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Uninstall/PLAppUninstallerController.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUBottomView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUConfirmView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUContentView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemoveExceptionView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemovedView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemovingView.h"
#include "PLLib/Appearance/PLImage.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "tests/ui/screens/ShotSupport.h"

namespace dispatch = platform::dispatch;

namespace {

// Turns the loop until the dialog box's top content casts to View, or until limit passes (60 s by
// default). Returns null on timeout, and each caller then exits with 1.
template <class View>
View* waitFor(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    View* found = nullptr;
    dispatch::mainLoopDriver()->runUntil([&] { return (found = qobject_cast<View*>(PLDialogBox::dialog().topContent())) != nullptr; }, limit);
    return found;
}

// The condition is never true, so this always runs the loop for the whole time, letting animations
// and queued work finish.
void settle(std::chrono::milliseconds time) { dispatch::mainLoopDriver()->runUntil([] { return false; }, time); }

// Pending events are processed first so the last changes are painted. The folder is not created
// here, so a missing folder makes the save fail and the function return false.
bool shot(QWidget& window, const std::filesystem::path& folder, const char* name) {
    QApplication::processEvents();
    const auto file = folder / (std::string(name) + ".png");
    if (!window.grab().save(QString::fromStdString(file.string()))) {
        std::fprintf(stderr, "uninstall-dialogs-shot: cannot write %s\n", file.c_str());
        return false;
    }
    std::printf("screenshots: %s\n", name);
    return true;
}

}  // namespace

// Exits with 2 on bad arguments, 1 when any step or picture fails, and 0 after all four pictures
// are saved.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER BUNDLE-ID...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    // The set drops duplicate bundle IDs given on the command line.
    const std::set<std::string> chosen(argv + 2, argv + argc);
    QApplication app(argc, argv);
    startShot();

    Backdrop window;
    window.resize(932, 702);
    MainWindowRegistry::setMainWindow(&window);
    auto controller = std::make_shared<PLAppUninstallerController>(PLAUViewModel::create(nullptr, nullptr));
    controller->view()->setParent(&window);
    controller->view()->setGeometry(window.rect());
    window.show();

    auto model = controller->viewModel();
    model->startLoadTask();
    // True only once the page reports scanned, the list is non-empty and every app is loaded. It
    // is called again after the wait, because runUntil returns even when the limit passes.
    auto loaded = [&] {
        const auto& apps = model->originApps();
        return model->pageStatus() == PLAUViewModel::PageStatus::scanned && apps && !apps->empty() &&
               std::all_of(apps->begin(), apps->end(), [](const auto& a) { return a->isLoaded(); });
    };
    dispatch::mainLoopDriver()->runUntil(loaded, std::chrono::seconds(60));
    int selected = 0;
    // value_or gives an empty list when there are no apps. Unknown IDs are skipped silently; the
    // run fails only when none of them matched.
    for (const auto& each : model->originApps().value_or(PLAUViewModel::AppList{}))
        if (chosen.count(each->bundleID())) {
            each->setSelectFlag(1);
            ++selected;
        }
    if (!loaded() || selected == 0) {
        std::fprintf(stderr, "uninstall-dialogs-shot: the chosen applications were not found\n");
        return 1;
    }
    // The select flags were set directly on the apps, so the model is told afterwards that the
    // selected size changed.
    model->selectedSizeChanged();
    settle(std::chrono::seconds(2));

    // The bottom bar's right button opens the confirmation dialog waited for next.
    controller->bottomView()->rightButton->click();
    auto* confirm = waitFor<PLAUConfirmView>();
    if (!confirm) return 1;
    settle(std::chrono::seconds(1));
    if (!shot(window, out, "uninstall-confirm")) return 1;

    // Confirming starts the engine's real removal of the selected applications' files.
    confirm->confirmButton()->click();
    auto* removing = waitFor<PLAURemovingView>();
    if (!removing) return 1;
    // Half way through the bar's last run, once the removal is over.
    dispatch::mainLoopDriver()->runUntil(
        [&] { return removing->progressBar()->valueText() != QStringLiteral("0%"); }, std::chrono::seconds(30));
    settle(std::chrono::milliseconds(900));
    if (!shot(window, out, "uninstall-removing")) return 1;

    // This dialog appears only when some files stayed behind. If every file was removed, the wait
    // runs its full 60 s and the run fails.
    auto* exception = waitFor<PLAURemoveExceptionView>();
    if (!exception) {
        std::fprintf(stderr, "uninstall-dialogs-shot: every file went; nothing left to show\n");
        return 1;
    }
    settle(std::chrono::seconds(1));
    if (!shot(window, out, "uninstall-exception")) return 1;

    // Finishing the exception dialog leads on to the removed dialog.
    exception->finishButton()->click();
    auto* removed = waitFor<PLAURemovedView>();
    if (!removed) return 1;
    settle(std::chrono::milliseconds(2500));
    if (!shot(window, out, "uninstall-removed")) return 1;
    // Closes the last dialog, and the short settle lets that close be handled before main returns.
    removed->finishButton()->click();
    settle(std::chrono::milliseconds(300));
    return 0;
}
