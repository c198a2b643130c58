#pragma once

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "PLLib/Appearance/PLImage.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"

// The main window's background behind a page shown on its own.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QImage background = PLImage::named("bg_common_window");
        if (background.isNull())
            painter.fillRect(rect(), QColor(0x0B, 0x1C, 0x33));
        else
            painter.drawImage(rect(), background);
    }
};

// After the application is made: the bundle named by KXP_BUNDLE_DIR, the pictures' font, and the
// main queue on Qt's loop.
inline void startShot() {
    if (const char* dir = std::getenv("KXP_BUNDLE_DIR"); dir && *dir)
        platform::Bundle::setMainForTesting(std::filesystem::path(dir) / "KXPelorin.app");
    QApplication::setFont(QFont("WenQuanYi Micro Hei", 13));
    platform::dispatch::setMainLoopDriver(std::make_shared<QtMainLoopDriver>());
}
