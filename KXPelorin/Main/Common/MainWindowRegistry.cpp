/*
 * Holds the main window and root controller in function-local static QPointers, so each getter
 * returns null once its object is destroyed, and a second set replaces the first.
 */
#include "MainWindowRegistry.h"

#include "PLViewController.h"

namespace {

QPointer<QWidget>& registered() {
    static QPointer<QWidget> window;
    return window;
}

QPointer<PLViewController>& registeredRoot() {
    static QPointer<PLViewController> controller;
    return controller;
}

}  // namespace

void MainWindowRegistry::setMainWindow(QWidget* window) { registered() = window; }

QWidget* MainWindowRegistry::mainWindow() { return registered().data(); }

void MainWindowRegistry::setRootController(PLViewController* controller) { registeredRoot() = controller; }

PLViewController* MainWindowRegistry::rootController() { return registeredRoot().data(); }
