#include "MainWindowRegistry.h"

namespace {

QPointer<QWidget>& registered() {
    static QPointer<QWidget> window;
    return window;
}

}  // namespace

void MainWindowRegistry::setMainWindow(QWidget* window) { registered() = window; }

QWidget* MainWindowRegistry::mainWindow() { return registered().data(); }
