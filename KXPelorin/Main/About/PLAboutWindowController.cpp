/*
 * Builds the About window: a frameless, fixed-size window painted dark blue, showing a logo, the
 * product title, the version line and a close cross. show() first closes every window that carries
 * a controller in its "windowController" property, then deletes the previous controller in gAbout
 * (its destructor deletes its window) and stores a fresh one. window() builds the widgets lazily
 * through loadWindow, windowDidLoad and setupUI, and presentCentred centres the window and brings
 * it to the front. The close cross calls the static close(), so it closes every About window among
 * the top-level widgets, not only its own.
 */
#include "KXPelorin/Main/About/PLAboutWindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <utility>

#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "Platform/BuildVersion.h"

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 240;
// The strip where a title bar would be: the only place that moves the window.
constexpr int kTitleBarHeight = 28;
// loadWindow stores the owning controller on its window under this name. close() reads it back
// with qobject_cast, so any top-level widget without it is skipped.
const char* const kControllerProperty = "windowController";

// Never destroyed at exit: its window must not outlive the application object.
PLAboutWindowController* gAbout = nullptr;

// No title text and no title-bar controls; dragging the background does not move it, the
// title-bar strip does.
class AboutWindow : public QWidget {
public:
    AboutWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // A move starts only for a left press in the top 28 pixels, and only once a native window
        // handle exists. Every other press goes to the base class, so dragging the background does
        // nothing.
        if (event->button() == Qt::LeftButton && event->position().y() < kTitleBarHeight && windowHandle()) {
            windowHandle()->startSystemMove();
            return;
        }
        QWidget::mousePressEvent(event);
    }
};

}  // namespace

PLAboutWindowController* PLAboutWindowController::shareInstance() {
    // Made once on the first call and never deleted. show() and about() use gAbout, never this
    // instance.
    static PLAboutWindowController* const instance = new PLAboutWindowController();
    return instance;
}

PLAboutWindowController* PLAboutWindowController::about() { return gAbout; }

std::string PLAboutWindowController::versionText() { return platform::BuildVersion::full(); }

void PLAboutWindowController::show() {
    // Closing runs before the controller is swapped. On the first call gAbout is null, and
    // deleting null does nothing.
    close();
    // The previous controller, and its window, go here.
    delete std::exchange(gAbout, new PLAboutWindowController());
    // The first call to window() builds all the widgets.
    QWidget* window = gAbout->window();

    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, PLColor::pl_color(QStringLiteral("#293d57")));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    presentCentred(window);
}

QWidget* PLAboutWindowController::makeTitleLessWindow() { return new AboutWindow(); }

void PLAboutWindowController::presentCentred(QWidget* window) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame, decorations included, is centred on the available area. Example: a 360×240
        // window on a 1920×1080 area at the origin gets the top-left corner (780, 420).
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    // In front even while another application is active; activating the window activates us.
    window->show();
    window->raise();
    window->activateWindow();
}

QPushButton* PLAboutWindowController::makeCloseButton(QWidget* window, int windowWidth) {
    auto* button = new QPushButton(window);
    button->setFlat(true);
    button->setIcon(QIcon(QPixmap::fromImage(PLImage::named(QStringLiteral("icon_common_close")))));
    button->setIconSize(QSize(16, 16));
    // The button is 22×22, placed 30 px left of the right edge and 8 px from the top. For a width
    // of 360 it spans x 330–351, which leaves an 8 px margin.
    button->setGeometry(windowWidth - 30, 8, 22, 22);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return button;
}

void PLAboutWindowController::close() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* controller = qobject_cast<PLAboutWindowController*>(widget->property(kControllerProperty).value<QObject*>());
        if (controller) controller->closeWindow();
    }
}

PLAboutWindowController::PLAboutWindowController() = default;

// window_ is a QPointer: if the window is already gone, data() is null and the delete does
// nothing.
PLAboutWindowController::~PLAboutWindowController() { delete window_.data(); }

QWidget* PLAboutWindowController::window() {
    // The window is built on first use; later calls return the same widget until it is destroyed.
    if (!window_) loadWindow();
    return window_;
}

void PLAboutWindowController::closeWindow() {
    if (window_) window_->close();
}

void PLAboutWindowController::clickCloseBtn() { close(); }

void PLAboutWindowController::loadWindow() {
    QWidget* window = makeTitleLessWindow();
    // close() uses this property to find the window again.
    window->setProperty(kControllerProperty, QVariant::fromValue<QObject*>(this));
    window->setFixedSize(kWidth, kHeight);
    window->setWindowTitle(QStringLiteral("KXPelorin"));

    auto* logo = new QLabel(window);
    logo->setPixmap(QPixmap::fromImage(PLImage::named(QStringLiteral("first_logo"))));
    logo->setAlignment(Qt::AlignCenter);
    logo->setGeometry(0, 44, kWidth, 72);

    titleLabel = PLLabel::pl_label(window);
    titleLabel->setText(QStringLiteral("KXPelorin"));
    titleLabel->setTextColor(Qt::white);
    titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    titleLabel->setGeometry(20, 128, kWidth - 40, 28);

    versionLabel = PLLabel::pl_label(window);
    versionLabel->setTextColor(PLColor::pl_color(QStringLiteral("#FFFFFF99")));
    versionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    versionLabel->setGeometry(20, 162, kWidth - 40, 22);

    closeBtn = makeCloseButton(window, kWidth);
    connect(closeBtn, &QPushButton::clicked, this, &PLAboutWindowController::clickCloseBtn);

    // window_ is assigned only after every child exists, because setupUI, reached through
    // windowDidLoad, uses the labels and the button.
    window_ = window;
    windowDidLoad();
}

void PLAboutWindowController::windowDidLoad() { setupUI(); }

void PLAboutWindowController::setupUI() {
    // Runs after loadWindow: the title font, the button's focus policy and the version text are
    // applied here.
    titleLabel->setFont(PLFont::kstFont(16));
    closeBtn->setFocusPolicy(Qt::NoFocus);
    versionLabel->setText(QString::fromStdString(versionText()));
}
