#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "PLModule.h"
#include "Platform/NotificationCenter.h"

class PLMainViewController;
class QWidget;

// The main application's one window and the controller chain inside it. The window is made on
// first use of window(), registered as the main window, and kept when the user closes it.
// Main thread only.
class PLMainWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int windowWidth = 1152;
    static constexpr int windowHeight = 702;

    explicit PLMainWindowController(QObject* parent = nullptr);
    ~PLMainWindowController() override;

    QWidget* window();
    bool isWindowLoaded() const { return !window_.isNull(); }
    PLMainViewController* mainViewCtrl() const { return mainViewCtrl_.get(); }

    void navigateToContentCtrlForKey(PLModule key);
    // The message form: a raw value without a row (0, or anything outside 1 to 5) changes nothing.
    void navigateToContentCtrlForKeyWithKey(int key);

    // Closing only orders the window out.
    bool windowShouldClose(QWidget* sender);
    // Rebuilds everything below the window: a new root, module view and pages.
    void languageChanged();

    // A second controller, made on first access and kept; nothing reads it.
    static PLMainWindowController* mainWndCtrl();

protected:
    virtual void windowDidLoad();

private:
    void setupUI();
    void languageNotification();
    void setContentViewController(std::unique_ptr<PLMainViewController> controller);

    std::unique_ptr<PLMainViewController> mainViewCtrl_;
    QPointer<QWidget> window_;
    platform::ObserverToken languageObserver_;
};
