#pragma once

#include <QPointer>
#include <QWidget>

class PLViewController;

// The application's main window, as the shell registers it; sheets and popups go on it. Main
// thread only. Empty until the shell (or a test) sets one, and again once that window is gone.
class MainWindowRegistry {
public:
    MainWindowRegistry() = delete;

    static void setMainWindow(QWidget* window);
    static QWidget* mainWindow();
    // The window's root (content) controller, over which whole-window pages are laid.
    static void setRootController(PLViewController* controller);
    static PLViewController* rootController();
};
