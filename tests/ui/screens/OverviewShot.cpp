// Shows the overview page over the window background, fed by the sampling loop of this machine,
// and saves a picture of it once a few cycles have reported: kxp-overview-shot OUTPUT.png
#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "KXPelorin/Main/Home/Controllers/PLOverviewController.h"
#include "KXPelorinLib/Hardware/Observer.h"
#include "PLLib/Appearance/PLImage.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "tests/ui/screens/ShotSupport.h"
#include "Platform/NotificationCenter.h"

namespace dispatch = platform::dispatch;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    startShot();

    Backdrop window;
    window.resize(960, 702);
    PLOverviewController page;
    page.view()->setParent(&window);
    page.view()->setGeometry(window.rect());
    window.show();

    int cycles = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ObserverToken counting(
        center, center.addObserver(Observer::processStatsNotification, [&](const platform::Notification&) { ++cycles; }));
    Observer::sharedInstance().startObservation();
    // The loop's sleeps grow to 1.5 s; four cycles give rates and process shares.
    dispatch::mainLoopDriver()->runUntil([&] { return cycles >= 4 && page.headerFilled(); }, std::chrono::seconds(30));
    QApplication::processEvents();
    const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]));
    Observer::sharedInstance().stopObservation();
    if (!saved) {
        std::fprintf(stderr, "overview-shot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
