/*
 * Owns the main window and the controller chain inside it. window() makes the MainWindow on its
 * first call and then runs windowDidLoad. That sets up the layout, installs the initial root
 * controller through setContentViewController, registers the window and subscribes to language
 * changes. A language change replaces the whole chain with a new PLMainViewController, and the old
 * chain is destroyed. The window asks this controller before closing and moves when its background
 * is pressed.
 */
#include "PLMainWindowController.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "PLContentViewController.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "PLMainViewController.h"

namespace {

// The window: asks its controller before closing and can be dragged by its background.
class MainWindow : public QWidget {
public:
    explicit MainWindow(PLMainWindowController* controller) : controller_(controller) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // Once the controller is destroyed the pointer is null, and the window then closes without
        // asking.
        if (controller_ && !controller_->windowShouldClose(this)) {
            event->ignore();
            return;
        }
        event->accept();
    }
    // Only presses no control took reach the window.
    void mousePressEvent(QMouseEvent* event) override {
        // A left press hands the drag to the window system. Another button, or a window with no
        // native handle yet, gets the default handling.
        if (event->button() == Qt::LeftButton && windowHandle()) {
            windowHandle()->startSystemMove();
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }

private:
    QPointer<PLMainWindowController> controller_;
};

}  // namespace

PLMainWindowController::PLMainWindowController(QObject* parent)
    : QObject(parent), mainViewCtrl_(std::make_unique<PLMainViewController>()) {}

PLMainWindowController::~PLMainWindowController() {
    // The language observer goes first, so no change can rebuild the chain during teardown. If
    // window_ is already null, the delete does nothing.
    languageObserver_.reset();
    mainViewCtrl_.reset();
    delete window_.data();
}

QWidget* PLMainWindowController::window() {
    if (!window_) {
        // The window is made once; windowDidLoad runs only on this first call.
        window_ = new MainWindow(this);
        windowDidLoad();
    }
    return window_;
}

void PLMainWindowController::windowDidLoad() {
    setupUI();
    languageNotification();
}

void PLMainWindowController::setupUI() {
    QWidget* window = window_;
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    window->setWindowTitle(QString());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Passing mainViewCtrl_ by value empties the member before the swap. There is then no old
    // chain, and the controller made in the constructor becomes the root.
    setContentViewController(std::move(mainViewCtrl_));
    // The minimum and the initial size are both 1152x702, placed at the origin.
    window->setMinimumSize(windowWidth, windowHeight);
    window->setGeometry(0, 0, windowWidth, windowHeight);
    MainWindowRegistry::setMainWindow(window);
}

void PLMainWindowController::setContentViewController(std::unique_ptr<PLMainViewController> controller) {
    auto* layout = window_->layout();
    // The old chain goes at once, with every page and observer below it.
    std::unique_ptr<PLMainViewController> old = std::move(mainViewCtrl_);
    // An old view that was never loaded was never added to the layout, so only a loaded one is
    // taken out.
    if (old && old->isViewLoaded()) {
        QWidget* oldView = old->view();
        layout->removeWidget(oldView);
        oldView->hide();
    }
    mainViewCtrl_ = std::move(controller);
    // The old chain is destroyed only after the new one has taken the member.
    if (old && old.get() != mainViewCtrl_.get()) old.reset();
    QWidget* content = mainViewCtrl_->view();
    content->setParent(window_);
    layout->addWidget(content);
    content->setGeometry(window_->rect());
    content->show();
    MainWindowRegistry::setRootController(mainViewCtrl_.get());
}

void PLMainWindowController::languageNotification() {
    auto& center = platform::NotificationCenter::defaultCenter();
    QPointer<PLMainWindowController> weakSelf = this;
    // Notifications may arrive on any thread. On the main thread the rebuild runs at once;
    // elsewhere it is queued to qApp, and the controller is checked again when it runs.
    const auto token = center.addObserver(PLMacroDefines::NotificationName().LanguageChange,
                                          [weakSelf](const platform::Notification&) {
                                              if (QThread::currentThread() == qApp->thread()) {
                                                  if (weakSelf) weakSelf->languageChanged();
                                                  return;
                                              }
                                              QMetaObject::invokeMethod(
                                                  qApp, [weakSelf] { if (weakSelf) weakSelf->languageChanged(); },
                                                  Qt::QueuedConnection);
                                          });
    languageObserver_ = platform::ObserverToken(center, token);
}

void PLMainWindowController::languageChanged() {
    // Without a window nothing is shown yet, so the new root is only stored; it is installed when
    // the window is made.
    if (!window_) {
        mainViewCtrl_ = std::make_unique<PLMainViewController>();
        return;
    }
    setContentViewController(std::make_unique<PLMainViewController>());
}

void PLMainWindowController::navigateToContentCtrlForKey(PLModule key) {
    // If the first-run page is showing, this makes the module view's controller without showing
    // it.
    mainViewCtrl_->contentViewController()->showModuleFor(key);
}

void PLMainWindowController::navigateToContentCtrlForKeyWithKey(int key) {
    // A key of 3 opens the uninstall page; 7 or -1 give nullopt and nothing happens.
    if (auto module = PLModuleFromRawValue(key)) navigateToContentCtrlForKey(*module);
}

bool PLMainWindowController::windowShouldClose(QWidget*) { return true; }

PLMainWindowController* PLMainWindowController::mainWndCtrl() {
    // Made on the first call, as a function-local static with thread-safe initialisation, and
    // never deleted.
    static PLMainWindowController* controller = new PLMainWindowController;  // kept for the process
    return controller;
}
