#pragma once

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "KXPelorin/Main/Common/View/CheckBox.h"
#include "PLLib/Appearance/PLLabel.h"

class QAction;
class QEventLoop;
class QMenu;

// The preferences window: the user-experience plan, the companion's start at login, the
// interface language and links to the feedback and forum pages. Every change applies at once;
// closing reports which check box ended in another state than it started with. Modal. Main thread.
class PLPreferenceController : public QObject {
    Q_OBJECT
public:
    enum class LanguageType { followingSystem, zh_Hans, en };
    static std::string rawValue(LanguageType type);

    // Opens a new window and returns once it has closed.
    static void show();
    // Closes every open preferences window.
    static void close();

    // Reads the stored choices; the window is made on first use of window().
    PLPreferenceController();
    ~PLPreferenceController() override;

    QWidget* window();

    QPointer<PLLabel> systemSettingLable;
    QPointer<QWidget> feedbackView;
    QPointer<QWidget> bbsView;
    QPointer<CheckBox> selectBtn;
    QPointer<CheckBox> autoSelectBtn;
    QPointer<QWidget> systemSetingsView;
    QPointer<PLLabel> autoStartLab;
    QPointer<QWidget> languageView;
    QPointer<QToolButton> languageSelectBtn;
    QPointer<QWidget> bottomView;
    std::function<void(LanguageType)> languageTypeChanged;

    QMenu* languageMenu();

    bool currentAutoLaunchAppStatus = false;
    const bool autoLaunchAppStatus;
    bool currentHelpStatus = false;
    const bool helpStatus;

    void clickSelectBtn();
    void clickAutoStartBtn();
    void handleAutoLaunchAppStatus();
    void clickSystemSetting();
    void clickFeedBack();
    void clickBBS();
    // Pops the language menu up over the language row.
    void showLanguageList();
    void languageTypeClicked(QAction* item);
    // Marks the language's item (by its shown title) and shows that title on the button.
    void menuSetSelectedLanguageType(LanguageType type);
    // Marks the language's item, stores the language (the system's for followingSystem) and
    // reopens the window in it.
    void changeLanguageType(LanguageType type);
    // Quits for the application delegate to start the application again.
    void relaunchApp();

    // Receives the usage events in place of the statistics host; empty restores it.
    static void setEventPosterForTesting(std::function<void(int)> poster);

private:
    void loadWindow();
    void windowDidLoad();
    void windowWillClose();

    QPointer<QWidget> window_;
    std::unique_ptr<QMenu> languageMenu_;
    QEventLoop* modalLoop_ = nullptr;
    bool closed_ = false;
};
