#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class PLPrimaryButton;
class PLUpdateManager;

// One window showing one of four small boxes at a time: about, uninstall, quit and automatic
// update. Only the about box is opened by the program. Main thread only.
class PLPopBoxWndController : public QObject {
    Q_OBJECT
public:
    enum class Box { none, about, uninstall, quitApp, update };

    // The shared controller, made on first use.
    static PLPopBoxWndController& popBox();
    // Each closes the program's other plain windows first.
    static bool showAboutBox();
    static void showUninstallBox();
    static void showQuitAppBox();
    // The updater is not kept.
    static void showAutoUpdateBoxWithUpdater(PLUpdateManager* updater);
    // Opens the file with the desktop's handler.
    static void openInstaller(const QString& path);
    static bool intallPkg() { return true; }

    ~PLPopBoxWndController() override;

    QWidget* window() const;
    Box shownBox() const { return shown_; }
    QWidget* aboutView() const { return aboutView_; }
    QWidget* uninstallView() const { return uninstallView_; }
    QWidget* quitAppView() const { return quitAppView_; }
    QWidget* updateView() const { return updateView_; }
    QLabel* versionLabel() const { return versionLabel_; }
    QLabel* uninstallTitle() const { return uninstallTitle_; }
    QLabel* quitTitle() const { return quitTitle_; }
    QLabel* updateVersionLabel() const { return updateVersionLabel_; }
    PLPrimaryButton* uninstallCancelBtn() const { return uninstallCancelBtn_; }
    PLPrimaryButton* uninstallSureBtn() const { return uninstallSureBtn_; }
    PLPrimaryButton* quitAppCancelBtn() const { return quitAppCancelBtn_; }
    PLPrimaryButton* quitAppSureBtn() const { return quitAppSureBtn_; }
    PLPrimaryButton* updateLaterBtn() const { return updateLaterBtn_; }
    PLPrimaryButton* updateNowBtn() const { return updateNowBtn_; }

    // Button actions.
    void quitAppCancel();
    void closeAction();
    void updateLater();
    void quitConfirm();
    void uninstallCancel();
    void uninstallCofirm();
    void updateNow() {}

    // The release notes: always none.
    int numberOfRowsInTableView() const { return 0; }
    // The row's view, named kRowViewIdentifier and holding one PLUpdateInfoCell: the one the row
    // shows already, else a new one, which a row of the list then shows.
    QWidget* tableViewRowViewForRow(int row);
    static constexpr const char* kRowViewIdentifier = "NSTableRowView";
    QListWidget* updateTableVIew() const { return updateTableVIew_; }

private:
    PLPopBoxWndController();
    void initView();
    void loadTexts();
    void showBox(Box box);
    void closeBox();

    class Window;
    std::unique_ptr<Window> window_;
    Box shown_ = Box::none;
    QPointer<QWidget> aboutView_;
    QPointer<QWidget> uninstallView_;
    QPointer<QWidget> quitAppView_;
    QPointer<QWidget> updateView_;
    QLabel* aboutNameLabel_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QLabel* uninstallTitle_ = nullptr;
    QLabel* quitTitle_ = nullptr;
    QLabel* updateVersionLabel_ = nullptr;
    QListWidget* updateTableVIew_ = nullptr;
    PLPrimaryButton* uninstallCancelBtn_ = nullptr;
    PLPrimaryButton* uninstallSureBtn_ = nullptr;
    PLPrimaryButton* quitAppCancelBtn_ = nullptr;
    PLPrimaryButton* quitAppSureBtn_ = nullptr;
    PLPrimaryButton* updateLaterBtn_ = nullptr;
    PLPrimaryButton* updateNowBtn_ = nullptr;
};
