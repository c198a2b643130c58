/*
 * Runs one shared window that shows one of four boxes at a time. initView builds every box once as
 * a hidden child of the window and wires its buttons. showBox reloads the texts, hides any other
 * box, sets the window's flags, size and dragging for the chosen box, centres it on the primary
 * screen when it was not showing, and brings it forward. Every close of the window, by a button or
 * by the system, passes through willClose to closeBox, which hides all boxes and marks none shown.
 * The static show functions all act on popBox's single controller.
 */
#include "PLPopBoxWndController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "KXPelorin/Main/Home/Views/PLCardLabels.h"
#include "KXPelorinMenu/PopupBox/PLUpdateInfoCell.h"
#include "KXPelorinMenu/Views/PlainWindows.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Extension/NSBundleExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLAppHandleUtil.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/Workspace.h"

namespace {

// Empty when the bundle gives no main app name; the titles and the about box then show no name.
QString mainAppName() { return QString::fromStdString(NSBundleExtension::pl_mainAppName().value_or("")); }

// The grey and green factory buttons with their normal backgrounds replaced: a flat grey for
// cancel, a two-stop gradient for confirm.
PLPrimaryButton* cancelButton(const QString& title, QWidget* parent) {
    auto* button = PLPrimaryButton::greyButtonWithTitle(title, parent);
    button->setNormalBackgrond(PLColor::pl_color(0x6E6D70));
    return button;
}

PLPrimaryButton* confirmButton(const QString& title, QWidget* parent) {
    auto* button = PLPrimaryButton::greenButtonWithTitle(title, parent);
    button->setNormalBackgrond(PLPrimaryButton::Gradient{PLColor::pl_color(0x00DA4A), PLColor::pl_color(0x00B743)});
    return button;
}

// A confirmation box: a question over a cancel and a confirm button.
QWidget* confirmationView(QLabel*& title, PLPrimaryButton*& cancel, PLPrimaryButton*& sure) {
    // Made without a parent; initView parents it to the window. The layout fits a 260 wide box,
    // and the out-parameters hand back the title and buttons so the caller can wire and fill them.
    auto* view = new QWidget;
    title = PLCardLabels::label(view, PLFont::boldSystemFont(16), PLColor::pl_color(0xFFFFFF));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setGeometry(20, 60, 220, 60);
    cancel = cancelButton(QStringLiteral("取消"), view);
    cancel->setGeometry(20, 160, 100, 36);
    sure = confirmButton(QStringLiteral("确定"), view);
    sure->setGeometry(140, 160, 100, 36);
    return view;
}

}  // namespace

// The box window: its own background colour, and dragging by the background where the box allows.
class PLPopBoxWndController::Window : public QWidget {
public:
    // Runs on every close of the window, before QWidget handles it; the controller points it at
    // closeBox.
    std::function<void()> willClose;
    bool movableByBackground = false;
    QColor background = PLColor::pl_color(0x282828);

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // A fully transparent colour paints nothing, so on the translucent window only the box's
        // own panels show; the update box relies on this.
        if (background.alpha() == 0) return;
        painter.fillRect(rect(), background);
    }
    void closeEvent(QCloseEvent* event) override {
        if (willClose) willClose();
        QWidget::closeEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Only left presses start a drag, and only once a native window exists; the window system
        // then runs the move. The press still reaches QWidget afterwards.
        if (movableByBackground && event->button() == Qt::LeftButton && windowHandle())
            windowHandle()->startSystemMove();
        QWidget::mousePressEvent(event);
    }
};

PLPopBoxWndController& PLPopBoxWndController::popBox() {
    // Lives for the program's life; made on the main thread after the application object.
    static auto* controller = new PLPopBoxWndController;
    return *controller;
}

PLPopBoxWndController::PLPopBoxWndController() : window_(std::make_unique<Window>()) {
    // Needed so that paintEvent alone decides the background: without it the transparent colour of
    // the update box would not leave its corners clear.
    window_->setAttribute(Qt::WA_TranslucentBackground);
    // Closing by the title bar button also goes through here, so the boxes are reset however the
    // window closes.
    window_->willClose = [this] { closeBox(); };
    initView();
}

PLPopBoxWndController::~PLPopBoxWndController() = default;

QWidget* PLPopBoxWndController::window() const { return window_.get(); }

void PLPopBoxWndController::initView() {
    // About: the name and the version.
    aboutView_ = new QWidget(window_.get());
    auto* icon = new QLabel(aboutView_);
    // Scaled to fit 96x96 with its aspect kept, then centred in the 280 wide label.
    icon->setPixmap(QPixmap::fromImage(PLImage::named("first_logo")).scaled(96, 96, Qt::KeepAspectRatio,
                                                                          Qt::SmoothTransformation));
    icon->setAlignment(Qt::AlignCenter);
    icon->setGeometry(0, 44, 280, 100);
    aboutNameLabel_ = PLCardLabels::label(aboutView_, PLFont::boldSystemFont(18), PLColor::pl_color(0xFFFFFF));
    aboutNameLabel_->setAlignment(Qt::AlignCenter);
    aboutNameLabel_->setGeometry(0, 160, 280, 26);
    versionLabel_ = PLCardLabels::label(aboutView_, PLFont::systemFont(12), PLColor::pl_color(0xFFFFFF, 0.68));
    versionLabel_->setAlignment(Qt::AlignCenter);
    versionLabel_->setGeometry(0, 194, 280, 18);

    uninstallView_ = confirmationView(uninstallTitle_, uninstallCancelBtn_, uninstallSureBtn_);
    quitAppView_ = confirmationView(quitTitle_, quitAppCancelBtn_, quitAppSureBtn_);
    connect(uninstallCancelBtn_, &QAbstractButton::clicked, this, [this] { uninstallCancel(); });
    connect(uninstallSureBtn_, &QAbstractButton::clicked, this, [this] { uninstallCofirm(); });
    connect(quitAppCancelBtn_, &QAbstractButton::clicked, this, [this] { quitAppCancel(); });
    connect(quitAppSureBtn_, &QAbstractButton::clicked, this, [this] { quitConfirm(); });

    // Automatic update: a rounded panel with the version, the (empty) release notes and two buttons.
    updateView_ = new QWidget(window_.get());
    auto* content = new RoundedPanel(updateView_, PLColor::pl_color(0x282828), 10);
    content->setGeometry(0, 0, 580, 403);
    updateVersionLabel_ = PLCardLabels::label(content, PLFont::boldSystemFont(18), PLColor::pl_color(0xFFFFFF));
    updateVersionLabel_->setGeometry(24, 24, 532, 26);
    auto* notesGround = new RoundedPanel(content, PLColor::pl_color(0x1B2532), 10);
    notesGround->setGeometry(24, 66, 532, 260);
    updateTableVIew_ = new QListWidget(notesGround);
    updateTableVIew_->setFrameShape(QFrame::NoFrame);
    updateTableVIew_->setAttribute(Qt::WA_TranslucentBackground);
    updateTableVIew_->viewport()->setAutoFillBackground(false);
    updateTableVIew_->setSelectionMode(QAbstractItemView::NoSelection);
    // Insets the list 4 points on each side of its panel: 532x260 gives a 524x252 list at (4, 4).
    updateTableVIew_->setGeometry(notesGround->rect().adjusted(4, 4, -4, -4));
    updateLaterBtn_ = cancelButton(QStringLiteral("稍后"), content);
    updateLaterBtn_->setGeometry(316, 347, 110, 36);
    updateNowBtn_ = confirmButton(QStringLiteral("立即更新"), content);
    updateNowBtn_->setGeometry(446, 347, 110, 36);
    connect(updateLaterBtn_, &QAbstractButton::clicked, this, [this] { updateLater(); });
    connect(updateNowBtn_, &QAbstractButton::clicked, this, [this] { updateNow(); });

    // The about and update views already belong to the window; the two confirmation views get it
    // here. All start hidden, so only showBox reveals one.
    for (QWidget* view : {aboutView_.data(), uninstallView_.data(), quitAppView_.data(), updateView_.data()}) {
        view->setParent(window_.get());
        view->hide();
    }
    // Runs last because it fills labels made above.
    loadTexts();
}

QWidget* PLPopBoxWndController::tableViewRowViewForRow(int row) {
    // item returns null for a row outside the list; the new view is then made hidden and attached
    // to no row, and is still returned.
    QListWidgetItem* item = updateTableVIew_->item(row);
    if (item) {
        QWidget* shown = updateTableVIew_->itemWidget(item);
        // A row's widget is reused only when its object name marks it as one of these row views.
        if (shown && shown->objectName() == QLatin1String(kRowViewIdentifier)) return shown;
    }
    auto* rowView = new QWidget(updateTableVIew_->viewport());
    rowView->setObjectName(QLatin1String(kRowViewIdentifier));
    auto* layout = new QVBoxLayout(rowView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new PLUpdateInfoCell(rowView));
    if (item) {
        // The size hint makes the row as tall as its cell.
        item->setSizeHint(rowView->sizeHint());
        updateTableVIew_->setItemWidget(item, rowView);
    } else {
        rowView->hide();
    }
    return rowView;
}

void PLPopBoxWndController::loadTexts() {
    const QString appName = mainAppName();
    window_->setWindowTitle(appName);
    aboutNameLabel_->setText(appName);
    const auto version = platform::Bundle::main()->objectForInfoDictionaryKey("Product Version String");
    // Double quotes are stripped, so a quoted value in the bundle shows bare.
    versionLabel_->setText(QString::fromStdString(version.toString()).remove(QLatin1Char('"')));
    uninstallTitle_->setText(QStringLiteral("确定卸载%1吗？").arg(appName));
    quitTitle_->setText(QStringLiteral("确定退出%1吗？").arg(appName));
}

void PLPopBoxWndController::showBox(Box box) {
    menu::closePlainWindows(window_.get());
    // The bundle may have been replaced (an update) since the last box.
    loadTexts();
    // Switching boxes hides every box first; asking again for the box already shown leaves it as
    // it is.
    if (shown_ != box && shown_ != Box::none) closeBox();

    struct Chrome {
        QWidget* view;
        QSize size;
        Qt::WindowFlags flags;
        bool movable;
    };
    const Qt::WindowFlags bare = Qt::Window | Qt::FramelessWindowHint;
    // Only the about box gets a title bar and close button. The update and none cases share the
    // return after the switch: the update view, 580 x 403, frameless and draggable.
    const Chrome chrome = [&]() -> Chrome {
        switch (box) {
        case Box::about:
            return {aboutView_, {280, 280},
                    Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint, true};
        case Box::uninstall: return {uninstallView_, {260, 226}, bare, false};
        case Box::quitApp: return {quitAppView_, {260, 226}, bare, false};
        case Box::update:
        case Box::none: break;
        }
        return {updateView_, {580, 403}, bare, true};
    }();

    // Read before setWindowFlags, because changing a window's flags in Qt hides the window.
    const bool wasVisible = window_->isVisible();
    if (window_->windowFlags() != chrome.flags) window_->setWindowFlags(chrome.flags);
    // Reset to opaque on every show, since the update box turns it transparent after showBox
    // returns.
    window_->background = PLColor::pl_color(0x282828);
    window_->movableByBackground = chrome.movable;
    window_->setFixedSize(chrome.size);
    chrome.view->setGeometry(QRect(QPoint(0, 0), chrome.size));
    chrome.view->show();
    shown_ = box;
    // Recentred when the window was hidden, or when a flag change just hid it; a box shown again
    // with the same flags keeps its position.
    if (!wasVisible || !window_->isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), chrome.size);
            // A 580x403 box on a 1920x1040 available area at the origin gets its top left at (670,
            // 318). With no primary screen the window keeps its position.
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    window_->show();
    // raise and activateWindow bring the window in front and give it focus, even when it was
    // already showing.
    window_->raise();
    window_->activateWindow();
}

void PLPopBoxWndController::closeBox() {
    // The next box starts from an empty window.
    for (QWidget* view : {aboutView_.data(), uninstallView_.data(), quitAppView_.data(), updateView_.data()})
        if (view) view->hide();
    // Lets the next showBox see no box shown, so it does not call closeBox again.
    shown_ = Box::none;
}

bool PLPopBoxWndController::showAboutBox() {
    popBox().showBox(Box::about);
    // Always reports success.
    PLLog::info("about box shown");
    return true;
}

void PLPopBoxWndController::showUninstallBox() { popBox().showBox(Box::uninstall); }

void PLPopBoxWndController::showQuitAppBox() { popBox().showBox(Box::quitApp); }

void PLPopBoxWndController::showAutoUpdateBoxWithUpdater(PLUpdateManager*) {
    auto& controller = popBox();
    // A repeat request while the update box is showing is ignored, so its position and state are
    // kept.
    if (controller.shown_ == Box::update && controller.window_->isVisible()) return;
    controller.showBox(Box::update);
    // Transparent after showBox made it opaque, so only the rounded panel shows; update repaints
    // with the new colour.
    controller.window_->background = Qt::transparent;
    controller.window_->update();
}

void PLPopBoxWndController::openInstaller(const QString& path) {
    platform::Workspace::openURL(platform::Workspace::fileURL(path.toStdString()));
}

// Each of these closes the window, and the close reaches closeBox through willClose.
void PLPopBoxWndController::quitAppCancel() { window_->close(); }
void PLPopBoxWndController::closeAction() { window_->close(); }
void PLPopBoxWndController::updateLater() { window_->close(); }

void PLPopBoxWndController::quitConfirm() {
    // The box closes only after the termination call returns.
    PLAppHandleUtil::terminateWithBundleIdentifer(PLMacroDefines::trayBundleIdentifer());
    window_->close();
}

// Neither button uninstalls anything; the popover they would dismiss is never shown.
void PLPopBoxWndController::uninstallCancel() { window_->close(); }
void PLPopBoxWndController::uninstallCofirm() { window_->close(); }
