/*
 * Runs the preferences window: check boxes for the user-experience plan and for launching at
 * login, either an approval notice or a link to system settings, a language menu, and feedback and
 * forum tiles. show() creates a controller on its own stack, shows that controller's
 * application-modal window centred over the main window or the screen, and blocks in a local
 * QEventLoop. Closing the window runs windowWillClose through the PreferencesWindow hook. That
 * call quits the loop, prints the auto-launch state at open and at close to stdout, and posts
 * tracking events for settings that changed. Every live controller is listed in openControllers so
 * the static close() can reach it. Choosing a language closes the window and queues a fresh
 * show().
 */
#include "PLPreferenceController.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/CoreServices/DataTrack/PLEvent.h"
#include "KXPelorin/Main/Base/PLCompanionLoginItem.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/CheckBox.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "KXPelorin/Main/Common/WebPage.h"
#include "KXPelorin/Main/Entry/AppDelegate.h"
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Utility/Localize.h"
#include "PLLib/Utility/PLAppHandleUtil.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Dispatch.h"

namespace {

using U = UserDefaultsExtension;
using LanguageType = PLPreferenceController::LanguageType;

// The order matches the menu items. languageTypeClicked maps an item's position in the menu back
// through this array, so this array and languageMenu must stay in step.
constexpr LanguageType kLanguages[] = {LanguageType::followingSystem, LanguageType::zh_Hans, LanguageType::en};

std::vector<PLPreferenceController*>& openControllers() {
    static std::vector<PLPreferenceController*> controllers;
    return controllers;
}

// Set through setEventPosterForTesting. While it is set, events go to it instead of
// PLAppEventTrack.
std::function<void(int)>& eventPoster() {
    static std::function<void(int)> poster;
    return poster;
}

void postEvent(PLEvent::Preferences event) {
    const int raw = PLEvent::rawValue(event);
    if (eventPoster()) eventPoster()(raw);
    else PLAppEventTrack::postEvent(raw);
}

QString text(const std::string& key) { return QString::fromStdString(NSStringExtension::localized(key)); }

class PreferencesWindow : public QWidget {
public:
    // Runs before the close is accepted. loadWindow points it at windowWillClose, and the
    // destructor clears it so that a window deleted together with its controller does not call
    // back into that controller.
    std::function<void()> willClose;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (willClose) willClose();
        event->accept();
    }
};

// Primary text uses alpha 0.88; callers pass 0.6 or 0.7 for secondary text.
PLLabel* whiteLabel(QWidget* parent, const QString& content, double alpha = 0.88) {
    PLLabel* label = PLLabel::pl_label(parent);
    label->setText(content);
    label->setTextColor(PLColor::pl_colorWithHexValue(0xFFFFFF, alpha));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

}  // namespace

// These codes are what Localize stores, and they double as localization keys for the menu and
// button titles. A value outside the enum falls back to "system".
std::string PLPreferenceController::rawValue(LanguageType type) {
    switch (type) {
        case LanguageType::followingSystem: return "system";
        case LanguageType::zh_Hans: return "zh-Hans";
        case LanguageType::en: return "en";
    }
    return "system";
}

void PLPreferenceController::setEventPosterForTesting(std::function<void(int)> poster) {
    eventPoster() = std::move(poster);
}

// Each pair starts from the stored value. The current… fields follow edits, while
// autoLaunchAppStatus and helpStatus keep the values from when the window opened, so
// windowWillClose can report changes.
PLPreferenceController::PLPreferenceController()
    : currentAutoLaunchAppStatus(U::getAutoLaunchAppStatus()),
      autoLaunchAppStatus(currentAutoLaunchAppStatus),
      currentHelpStatus(U::getHEIPStatus()),
      helpStatus(currentHelpStatus) {
    openControllers().push_back(this);
}

PLPreferenceController::~PLPreferenceController() {
    auto& open = openControllers();
    // Erase-remove drops every entry equal to this controller.
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    if (window_) {
        // Going without a close: nothing to report, and no loop waits any more.
        static_cast<PreferencesWindow*>(window_.data())->willClose = nullptr;
        delete window_.data();
    }
}

void PLPreferenceController::show() {
    // The controller lives in this frame. When show() returns, the controller is destroyed, and
    // its window is deleted with it.
    PLPreferenceController controller;
    QWidget* window = controller.window();
    const QWidget* over = MainWindowRegistry::mainWindow();
    // The area falls back in order: the main window's frame, then the primary screen's available
    // area, then an 800×600 rect at the origin.
    const QRect area = over ? over->frameGeometry()
                            : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                 : QRect(0, 0, 800, 600));
    // Example: on the 800×600 fallback the centre is (399,299); a 378×290 window has the rect
    // centre (188,144), so it moves to (211,155).
    window->move(area.center() - window->rect().center());
    window->show();
    window->raise();
    window->activateWindow();
    // If windowWillClose has already run, nothing would quit the loop, so it is not entered.
    if (controller.closed_) return;
    QEventLoop loop;
    // windowWillClose quits the loop through this pointer. It is reset afterwards so that no later
    // close reaches a loop that no longer exists.
    controller.modalLoop_ = &loop;
    loop.exec();
    controller.modalLoop_ = nullptr;
}

void PLPreferenceController::close() {
    // Closing may end a modal loop and release its controller: work on a copy.
    const std::vector<PLPreferenceController*> open = openControllers();
    for (PLPreferenceController* controller : open) {
        const auto& now = openControllers();
        // A controller released by an earlier close in this pass is skipped.
        if (std::find(now.begin(), now.end(), controller) == now.end()) continue;
        // Only visible windows are closed, which fires closeEvent and so windowWillClose.
        if (controller->window_ && controller->window_->isVisible()) controller->window_->close();
    }
}

QWidget* PLPreferenceController::window() {
    if (!window_) {
        loadWindow();
        windowDidLoad();
    }
    return window_;
}

void PLPreferenceController::loadWindow() {
    auto* window = new PreferencesWindow;
    // This captures the controller; the destructor clears the hook before deleting the window.
    window->willClose = [this] { windowWillClose(); };
    window->setWindowTitle(text("pre.title"));
    // While this window is open, input to the application's other windows is blocked.
    window->setWindowModality(Qt::ApplicationModal);
    window_ = window;

    selectBtn = new CheckBox(window);
    selectBtn->setGeometry(20, 20, 24, 24);
    connect(selectBtn.data(), &QPushButton::clicked, this, [this] { clickSelectBtn(); });
    whiteLabel(window, text("pre.uxplan"))->setGeometry(48, 20, 300, 24);

    autoSelectBtn = new CheckBox(window);
    autoSelectBtn->setGeometry(20, 56, 24, 24);
    connect(autoSelectBtn.data(), &QPushButton::clicked, this, [this] { clickAutoStartBtn(); });
    autoStartLab = whiteLabel(window, text("pre.autostart"));
    autoStartLab->setGeometry(48, 56, 300, 24);

    systemSettingLable = whiteLabel(window, QString(), 0.6);
    systemSettingLable->setGeometry(48, 84, 340, 40);
    systemSettingLable->setWordWrap(true);
    systemSettingLable->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
    systemSettingLable->setFont(PLFont::systemFont(12));
    // Any link in the label opens the login-items settings; the href is not looked at.
    connect(systemSettingLable, &QLabel::linkActivated, this, [this] { clickSystemSetting(); });

    systemSetingsView = new RoundedPanel(window, PLColor::pl_color("#343844"), 6);
    systemSetingsView->setGeometry(20, 92, 338, 56);
    PLLabel* approval = whiteLabel(systemSetingsView, text("pre.approval"), 0.7);
    approval->setGeometry(12, 4, 314, 48);
    approval->setWordWrap(true);
    approval->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
    approval->setFont(PLFont::systemFont(12));
    // Stays hidden unless windowDidLoad finds that approval is required.
    systemSetingsView->hide();

    bottomView = new QWidget(window);
    languageView = new RoundedPanel(bottomView, PLColor::pl_color("#343844"), 6);
    whiteLabel(languageView, text("pre.language"))->setGeometry(12, 6, 160, 24);
    languageSelectBtn = new QToolButton(languageView);
    languageSelectBtn->setToolButtonStyle(Qt::ToolButtonTextOnly);
    languageSelectBtn->setAutoRaise(true);
    languageSelectBtn->setFocusPolicy(Qt::NoFocus);
    languageSelectBtn->setStyleSheet("QToolButton { border: none; background: transparent; color: #DFDEDF; }");
    connect(languageSelectBtn, &QToolButton::clicked, this, [this] { showLanguageList(); });

    auto* feedback = new RoundedPanel(bottomView, PLColor::pl_color("#2E2E2E"), 8);
    // Invoked by RoundedPanel when the tile is clicked.
    feedback->clicked = [this] { clickFeedBack(); };
    feedback->setCursor(Qt::PointingHandCursor);
    whiteLabel(feedback, text("pre.feedback"))->setGeometry(12, 8, 140, 24);
    feedbackView = feedback;
    auto* bbs = new RoundedPanel(bottomView, PLColor::pl_color("#2E2E2E"), 8);
    bbs->clicked = [this] { clickBBS(); };
    bbs->setCursor(Qt::PointingHandCursor);
    whiteLabel(bbs, text("pre.forum"))->setGeometry(12, 8, 140, 24);
    bbsView = bbs;
}

void PLPreferenceController::windowDidLoad() {
    QWidget* window = window_;
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, PLColor::pl_color("#222734"));
    window->setPalette(palette);

    selectBtn->setOn(U::getHEIPStatus());

    enum class AutoStartRow { permitted, approvalRequired, legacy };
    // Login items here need no approval, but the row follows what the platform answers.
    AutoStartRow row = AutoStartRow::legacy;
    // When getAutoStartedStatus is false, the row is legacy: an enabled check box plus the
    // settings link. Otherwise the platform's answer chooses between permitted (check box only)
    // and approvalRequired (greyed check box plus the notice panel).
    if (U::getAutoStartedStatus()) {
        row = PLAppHandleUtil::adjustManualLockLoginItemPermission(PLMacroDefines::trayBundleIdentifer())
                  ? AutoStartRow::permitted
                  : AutoStartRow::approvalRequired;
    }
    // The base size is 378×290. The approval notice raises the height to 330, and the legacy link
    // line widens the window to 424.
    QSize content(378, 290);
    if (row == AutoStartRow::approvalRequired) {
        autoSelectBtn->setOn(false);
        autoSelectBtn->setEnabled(false);
        autoStartLab->setEnabled(false);
        autoStartLab->setTextColor(PLColor::pl_colorWithHexValue(0xFFFFFF, 0.4));
        systemSetingsView->show();
        content = QSize(378, 330);
    } else {
        autoSelectBtn->setOn(currentAutoLaunchAppStatus);
        autoSelectBtn->setEnabled(true);
        autoStartLab->setEnabled(true);
        autoStartLab->show();
        autoStartLab->setTextColor(PLColor::pl_colorWithHexValue(0xFFFFFF, 0.88));
        systemSetingsView->hide();
    }
    if (row == AutoStartRow::legacy) {
        systemSettingLable->setTextFormat(Qt::RichText);
        systemSettingLable->setText(
            text("pre.setting.go").toHtmlEscaped() +
            QStringLiteral("<a href=\"settings\" style=\"color:#0EC24B; text-decoration:none;\">%1</a>")
                .arg(text("pre.setting.setting").toHtmlEscaped()) +
            text("pre.setting.suffix").toHtmlEscaped());
        content = QSize(424, 290);
    } else {
        systemSettingLable->hide();
    }
    // A tile whose site is not set leads nowhere: it goes, the other takes the whole row, and
    // without either the row goes too.
    const bool feedbackShown = WebPage::available("WEB_URL");
    const bool forumShown = WebPage::available("FORUM_URL");
    // 116 px holds the language row plus the tile row; 56 px holds the language row alone. The
    // window height shrinks by the difference. Example: with no tiles, 378×290 becomes 378×230,
    // and bottomView sits at y 174 with a height of 56.
    const int bottomHeight = feedbackShown || forumShown ? 116 : 56;
    content.rheight() -= 116 - bottomHeight;
    window->setFixedSize(content);
    bottomView->setGeometry(0, content.height() - bottomHeight, content.width(), bottomHeight);
    languageView->setGeometry(20, 0, content.width() - 40, 36);
    languageSelectBtn->setGeometry(languageView->width() - 172, 4, 160, 28);
    const int whole = content.width() - 40;
    // Two tiles split the width around a 12 px gap. Example: for a width of 378, whole is 338 and
    // half is 163, so the forum tile starts at x 195.
    const int half = (whole - 12) / 2;
    feedbackView->setVisible(feedbackShown);
    bbsView->setVisible(forumShown);
    feedbackView->setGeometry(20, 56, forumShown ? half : whole, 40);
    bbsView->setGeometry(feedbackShown ? 20 + half + 12 : 20, 56, feedbackShown ? half : whole, 40);

    // With no stored language, the button shows the title for "system".
    const std::string language = Localize::currentLanguage().value_or("system");
    languageSelectBtn->setText(text(language));
}

QMenu* PLPreferenceController::languageMenu() {
    // The menu is built once and kept for the controller's life; its marks come from the stored
    // language at the moment it is built.
    if (languageMenu_) return languageMenu_.get();
    languageMenu_ = std::make_unique<QMenu>();
    const auto stored = Localize::currentLanguage();
    for (LanguageType type : kLanguages) {
        const std::string raw = rawValue(type);
        QAction* item = languageMenu_->addAction(text(raw));
        item->setData(QString::fromStdString(raw));  // the item's language code
        item->setCheckable(true);
        // With no stored language, only "follow system" is marked.
        item->setChecked(stored ? *stored == raw : type == LanguageType::followingSystem);
        connect(item, &QAction::triggered, this, [this, item] {
            // The marks are the controller's to set: undo the item's own toggle first.
            item->setChecked(!item->isChecked());
            languageTypeClicked(item);
        });
    }
    return languageMenu_.get();
}

void PLPreferenceController::clickSelectBtn() {
    // The value flips from the stored setting rather than from the check box. currentHelpStatus
    // records it for the report on close.
    const bool joined = !U::getHEIPStatus();
    selectBtn->setOn(joined);
    currentHelpStatus = joined;
    // Also written to the shared suite, where the companion reads it.
    U::setHEIPStatus(joined);
}

void PLPreferenceController::clickAutoStartBtn() {
    const bool on = !currentAutoLaunchAppStatus;
    autoSelectBtn->setOn(on);
    currentAutoLaunchAppStatus = on;
    handleAutoLaunchAppStatus();
}

void PLPreferenceController::handleAutoLaunchAppStatus() {
    // Nothing happens when the stored value already matches, for example after the box is toggled
    // twice.
    if (U::getAutoLaunchAppStatus() == currentAutoLaunchAppStatus) return;
    if (!PLCompanionLoginItem::set(currentAutoLaunchAppStatus)) {
        // The entry stays as it was (the call logged why): so do the flags and the check box.
        currentAutoLaunchAppStatus = !currentAutoLaunchAppStatus;
        autoSelectBtn->setOn(currentAutoLaunchAppStatus);
        return;
    }
    U::setAutoLaunchAppStatus(currentAutoLaunchAppStatus);
    // Runs only after the login item was set successfully.
    U::setManualAutoStarted();
}

void PLPreferenceController::clickSystemSetting() { PLAppHandleUtil::openSystemSettingsLoginItems(); }

void PLPreferenceController::clickFeedBack() {
    WebPage::open("Feedback page", "WEB_URL", "/mac/feedback.html");
    postEvent(PLEvent::Preferences::feedback);
}

void PLPreferenceController::clickBBS() {
    WebPage::open("Forum page", "FORUM_URL", "/forum-140-1.html");
    postEvent(PLEvent::Preferences::forum);
}

void PLPreferenceController::showLanguageList() {
    // The menu opens only over a visible window.
    if (!window_ || !window_->isVisible()) return;
    // Anchored 22 px right of and 22 px above the language panel's top-left corner, then mapped to
    // screen coordinates.
    const QPoint at = languageView->mapTo(window_.data(), QPoint(22, -22));
    languageMenu()->popup(window_->mapToGlobal(at));
}

void PLPreferenceController::languageTypeClicked(QAction* item) {
    QMenu* menu = languageMenu();
    const auto items = menu->actions();
    QAction* marked = nullptr;
    for (QAction* candidate : items) {
        if (candidate->isChecked()) {
            marked = candidate;
            break;
        }
    }
    // Nothing happens when the chosen item is already marked, or when no item is marked at all.
    if (!item || !marked || marked == item) return;
    marked->setChecked(false);
    item->setChecked(true);
    const auto index = items.indexOf(item);
    // Guards against a menu holding more items than kLanguages.
    if (index < 0 || index >= static_cast<qsizetype>(std::size(kLanguages))) return;
    const std::string raw = rawValue(kLanguages[index]);
    Localize::setCurrentLanguage(raw);
    languageSelectBtn->setText(text(raw));
    // Closing ends the modal loop in show(); the queued show runs from the main queue afterwards.
    if (window_) window_->close();
    // A fresh window in the new language, once this one's loop has ended.
    platform::dispatch::mainQueue()->async([] { PLPreferenceController::show(); });
}

void PLPreferenceController::menuSetSelectedLanguageType(LanguageType type) {
    const QString title = text(rawValue(type));
    for (QAction* item : languageMenu()->actions()) item->setChecked(false);
    for (QAction* item : languageMenu()->actions()) {
        // Items are matched by their translated title rather than by code, so a title shared by
        // two items would mark both.
        if (item->text() != title) continue;
        item->setChecked(true);
        if (languageSelectBtn) languageSelectBtn->setText(item->text());
    }
}

void PLPreferenceController::changeLanguageType(LanguageType type) {
    const QString raw = QString::fromStdString(rawValue(type));
    // Items are matched by the code stored in each action's data.
    for (QAction* item : languageMenu()->actions()) item->setChecked(item->data().toString() == raw);
    for (QAction* item : languageMenu()->actions())
        if (item->data().toString() == raw && languageSelectBtn) languageSelectBtn->setText(item->text());
    // "Follow system" stores Localize::defaultLanguage() here, whereas languageTypeClicked stores
    // the code "system".
    Localize::setCurrentLanguage(type == LanguageType::followingSystem ? Localize::defaultLanguage() : raw.toStdString());
    if (window_) window_->close();
    platform::dispatch::mainQueue()->async([] { PLPreferenceController::show(); });
}

void PLPreferenceController::relaunchApp() {
    // The flag is set before the relaunch is requested.
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->toRelaunch = true;
    PLAppHandleUtil::relaunchApp();
}

void PLPreferenceController::windowWillClose() {
    // closed_ makes this run once per controller, even if close events repeat.
    if (closed_) return;
    closed_ = true;
    if (modalLoop_) modalLoop_->quit();
    // Prints the state at open and then the state now; for example, "status:false true" means
    // auto-launch was turned on.
    std::printf("status:%s %s\n", autoLaunchAppStatus ? "true" : "false", currentAutoLaunchAppStatus ? "true" : "false");
    std::fflush(stdout);
    if (autoLaunchAppStatus != currentAutoLaunchAppStatus)
        postEvent(currentAutoLaunchAppStatus ? PLEvent::Preferences::autoStartOn : PLEvent::Preferences::autoStartOff);
    if (helpStatus != currentHelpStatus)
        postEvent(currentHelpStatus ? PLEvent::Preferences::uxPlanOn : PLEvent::Preferences::uxPlanOff);
}
