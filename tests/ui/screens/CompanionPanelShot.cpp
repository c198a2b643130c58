// Shows the companion's low-disk-space notice as the scene pops it (a rule that switches the scene
// on, a disk almost full, Chinese) and saves a picture of the screen's top right once it has slid
// in: kxp-companion-panel-shot OUTPUT.png. Run under Xvfb with KXP_BUNDLE_DIR set.
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfig.h"
#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "KXPelorinMenu/CoreServices/PLSceneLowDiskSpace.h"
#include "KXPelorinMenu/CoreServices/PLSceneNotificationCenter.h"
#include "KXPelorinMenu/CoreServices/PLSceneSupport.h"
#include "KXPelorinMenu/CustomViews/PLNotification.h"
#include "KXPelorinMenu/CustomViews/PLNotificationContainer.h"
#include "PLLib/Utility/PLLibStartup.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"

namespace dispatch = platform::dispatch;

// Exits with 2 when the output path or KXP_BUNDLE_DIR is missing, 1 when no picture was saved, and
// 0 once the picture is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const char* dir = std::getenv("KXP_BUNDLE_DIR");
    if (!dir || !*dir) {
        std::fprintf(stderr, "companion-panel-shot: KXP_BUNDLE_DIR is not set\n");
        return 2;
    }
    // Points the main bundle at the menu item nested inside the main application, not at the
    // application itself as startShot does elsewhere.
    platform::Bundle::setMainForTesting(std::filesystem::path(dir) /
                                        "KXPelorin.app/Contents/Library/LoginItems/KXPelorinMenu.app");
    ::setenv("LANG", "zh_CN.UTF-8", 1);
    // The application is made after LANG is set, so it starts with the Chinese locale.
    QApplication app(argc, argv);
    QApplication::setFont(QFont("WenQuanYi Micro Hei", 13));
    // The main queue must run on Qt's loop before any runUntil below; the default driver is put
    // back at the end.
    dispatch::setMainLoopDriver(std::make_shared<QtMainLoopDriver>());
    pllib::startUp();

    // One enabled low-disk-space popup rule is what switches the scene on. It reaches the scene
    // only through the main config built next.
    PLBasePopConfig rule;
    rule.setType(PLBasePopConfig::PopType::lowDiskSpace);
    rule.setEnable(true);
    rule.setTitle("电脑空间不足");
    rule.setOvertime(5);
    rule.setPopInterval(1440);
    rule.setPercent(20.0f);
    rule.setMemrate(1.5f);
    auto config = std::make_shared<PLMainConfig>();
    config->setPopupArray({rule});
    config->setTotalPopInterval(10);
    // The request function never calls its completion, so no network result arrives, and the id
    // callback always returns the same string. Only the config map set below supplies settings.
    PLCloudConfig cloud([](const std::string&, const PLNetworkUtil::Parameters&, PLNetworkUtil::Completion) {},
                        [] { return std::string("mid"); });
    cloud.setConfigMap({{PLCloudConfig::ConfigType::main, std::shared_ptr<const PLMainConfig>(config)}});
    // Scene support keeps a pointer to this stack object, so it is cleared again before the object
    // goes out of scope.
    PLSceneSupport::setCloudConfig(&cloud);
    // Replaces the disk reading with the fixed pair 500'000'000'000 and 1, the almost full disk
    // the scene checks against.
    PLSceneLowDiskSpace::setDiskForTesting([] { return std::make_pair(std::int64_t{500'000'000'000}, std::int64_t{1}); });

    PLSceneNotificationCenter::registerNotifation(PLSceneType::lowDiskSpace);
    QWidget* panel = nullptr;
    // Polls for up to 40 s until the shared container's window is visible and fully opaque. On
    // timeout, panel still holds the last window seen, which is why it is checked again before
    // grabbing.
    dispatch::mainLoopDriver()->runUntil(
        [&] {
            panel = PLNotification::sharedContainer().window();
            return panel && panel->isVisible() && panel->windowOpacity() >= 1.0;
        },
        std::chrono::seconds(40));
    // The slide-in's last frames.
    dispatch::mainLoopDriver()->runUntil([] { return false; }, std::chrono::milliseconds(800));
    bool saved = false;
    if (panel && panel->isVisible()) {
        // The frame is grown by 16 pixels on each side and grabbed from the whole screen (window
        // id 0). For example, a 360×100 frame at (1540, 40) becomes 392×132 at (1524, 24).
        const QRect frame = panel->frameGeometry().adjusted(-16, -16, 16, 16);
        saved = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                    .save(QString::fromLocal8Bit(argv[1]));
    }
    // Tear-down order matters. The notice is hidden, then the cloud pointer is cleared while the
    // object still exists, the library is shut down, and the Qt driver is replaced before the
    // application is destroyed.
    PLNotification::hideNotification();
    PLSceneSupport::setCloudConfig(nullptr);
    pllib::shutDown();
    dispatch::setMainLoopDriver(std::make_shared<dispatch::RunLoopDriver>());
    // saved stays false whether the notice never appeared or the file could not be written.
    if (!saved) {
        std::fprintf(stderr, "companion-panel-shot: the notice did not show\n");
        return 1;
    }
    return 0;
}
