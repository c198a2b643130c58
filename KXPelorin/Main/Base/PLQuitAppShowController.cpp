/*
 * Builds the quit dialog that asks whether the app should start at login. loadView lays out a
 * title, a checkbox row and three buttons on one line. viewDidLoad styles the buttons and hides
 * the full-width exit button, leaving the cancel and sure pair. It also fills the title with the
 * product name and sets the checkbox from autoStartStatus_. The checkbox only flips
 * autoStartStatus_. Exit applies that flag; cancel and sure ask the login item for off or on. All
 * three then call clExit.
 */
#include "PLQuitAppShowController.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "KXPelorin/Main/Base/PLCompanionLoginItem.h"
#include "KXPelorin/Main/Common/View/CheckBox.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Extension/StringExtension.h"

namespace {

// The localisation table that every string of this dialog is read from.
const char* const kTable = "PLQuitAppShowController";

QString text(const char* key) { return QString::fromStdString(NSStringExtension::localized(key, kTable)); }

}  // namespace

QWidget* PLQuitAppShowController::loadView() {
    auto* view = new QWidget;
    // 420 wide, so the 32 side margins leave the 356 used by the title, option row and exit
    // button. 170 + 16 + 170 also makes 356 for the pair.
    view->resize(420, 268);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    contentView_ = new RoundedPanel(view, PLColor::pl_color("0x2D3A53"), 8);
    layout->addWidget(contentView_);

    titleLabel_ = PLLabel::pl_label(contentView_);
    titleLabel_->setGeometry(32, 32, 356, 72);
    titleLabel_->setWordWrap(true);
    titleLabel_->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setFont(PLFont::boldSystemFont(16));
    titleLabel_->setTextColor(Qt::white);

    startupBackgroudView_ =
        new RoundedPanel(contentView_, PLColor::pl_color("0x3B5470"), 12, PLColor::pl_color("0x1D2B40"), 1);
    startupBackgroudView_->setGeometry(32, 116, 356, 48);
    autoSelectBtn_ = new CheckBox(startupBackgroudView_);
    autoSelectBtn_->setGeometry(12, 12, 24, 24);
    PLLabel* option = PLLabel::pl_label(startupBackgroudView_);
    option->setGeometry(44, 12, 300, 24);
    option->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    option->setFont(PLFont::systemFont(13));
    option->setTextColor(QColor(255, 255, 255, 224));
    option->setText(text("quit.startAtLogin"));
    // A click flips autoStartStatus_ and the checkbox icon through clickSelect.
    connect(autoSelectBtn_, &QPushButton::clicked, this, [this] { clickSelect(autoSelectBtn_); });

    // `key` is always a string literal, so capturing the pointer stays valid whenever the closure
    // runs.
    const auto makeButton = [this](const char* key) {
        return new PLPrimaryButton(
            [key](PLPrimaryButton* b) {
                b->setText(text(key));
                b->setFont(PLFont::systemFont(14));
            },
            contentView_);
    };
    exitBtn_ = makeButton("quit.exit");
    // The exit button lies over the cancel and sure buttons on the same row. viewDidLoad hides it,
    // so only the pair shows.
    exitBtn_->setGeometry(32, 192, 356, 44);
    cancelBtn_ = makeButton("quit.cancel");
    cancelBtn_->setGeometry(32, 192, 170, 44);
    sureBtn_ = makeButton("quit.sure");
    sureBtn_->setGeometry(218, 192, 170, 44);
    connect(exitBtn_, &PLPrimaryButton::clicked, this, [this] { clickExit(); });
    connect(cancelBtn_, &PLPrimaryButton::clicked, this, [this] { clickCancelBtn(); });
    connect(sureBtn_, &PLPrimaryButton::clicked, this, [this] { clickSureBtn(); });
    return view;
}

void PLQuitAppShowController::viewDidLoad() {
    const QColor border = PLColor::pl_color("#1D2B40");
    // `border` is captured by reference; the lambda is used only within this function.
    const auto paint = [&border](PLPrimaryButton* b, const char* normal, const char* disabled, const char* hover) {
        b->setNormalBackgrond(PLColor::pl_color(normal));
        b->setDisableBackground(PLColor::pl_color(disabled));
        b->setHlightBackgrond(PLColor::pl_color(hover));
        b->setCornerRadius(8);
        b->setBorderWidth(1);
        b->setBorderNormalColor(border);
        b->setBorderDisableColor(border);
        b->setBorderHlightColor(border);
    };
    paint(exitBtn_, "#3B5470", "#476380", "#6886A1");
    exitBtn_->hide();
    paint(cancelBtn_, "#476380", "#1D2B40", "#6886A1");
    cancelBtn_->setFocusPolicy(Qt::NoFocus);
    paint(sureBtn_, "#00B743", "#1D2B40", "#00DA4A");
    sureBtn_->setFocusPolicy(Qt::NoFocus);

    // The product's display name is filled into the "loginItem" format for the title.
    const std::string product = NSStringExtension::localized("CFBundleDisplayName_M", "InfoPlist");
    titleLabel_->setText(QString::fromStdString(
        StringExtension::localizedFormat("loginItem", {PLFormatArgument(product)}, kTable)));
    autoSelectBtn_->setOn(autoStartStatus_);
}

void PLQuitAppShowController::clickSelect(QPushButton* sender) {
    // The icon is set for the flag's new value before the flag flips. Starting from false, the
    // icon shows on and the flag becomes true.
    if (sender) sender->setIcon(CheckBox::iconFor(!autoStartStatus_));
    autoStartStatus_ = !autoStartStatus_;
}

void PLQuitAppShowController::clickExit() {
    // Unchecked: only records the status as off and leaves the login item alone. Checked: records
    // both flags only when the login item accepts. Otherwise the flag and the checkbox go back to
    // off.
    if (!autoStartStatus_) {
        UserDefaultsExtension::setAutoLaunchAppStatus(false);
    } else if (PLCompanionLoginItem::set(true)) {
        UserDefaultsExtension::setAutoStarted();
        UserDefaultsExtension::setAutoLaunchAppStatus(true);
    } else {
        autoStartStatus_ = false;
        autoSelectBtn_->setOn(false);
    }
    // The presenter may release this controller inside.
    if (auto exit = clExit) exit();
}

void PLQuitAppShowController::clickCancelBtn() {
    // Cancel asks for autostart off and sure asks for on. Each then closes through a copy of
    // clExit, so the closure outlives its own call.
    answer(false);
    if (auto exit = clExit) exit();
}

void PLQuitAppShowController::clickSureBtn() {
    answer(true);
    if (auto exit = clExit) exit();
}

// The flags say what the autostart entry is: a failed change (logged by the call) leaves them,
// so a later quit still asks.
void PLQuitAppShowController::answer(bool on) {
    // On success both flags are stored; the started flag is set whether `on` is true or false.
    if (!PLCompanionLoginItem::set(on)) return;
    UserDefaultsExtension::setAutoStarted();
    UserDefaultsExtension::setAutoLaunchAppStatus(on);
}
