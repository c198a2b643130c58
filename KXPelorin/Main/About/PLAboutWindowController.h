#pragma once

#include <QObject>
#include <QPointer>

#include <string>

class QPushButton;
class QWidget;
class PLLabel;

// The About window: product title, version text and a close button on a title-less window.
// At most one is open; each show() replaces it with a fresh, centred one. Main thread only.
class PLAboutWindowController : public QObject {
    Q_OBJECT
public:
    // Made on first access and kept; nothing shows it.
    static PLAboutWindowController* shareInstance();
    // The controller of the window shown last; it stays after its window closed, until the next show().
    static PLAboutWindowController* about();

    // Closes any About window and opens a new one in front of everything.
    static void show();
    // Closes every open About window; the controllers stay.
    static void close();

    // The release and the build number ("1.0.1080.814121"), fixed in the program at build time.
    static std::string versionText();
    // Shared with the other small title-less windows: the window (moved by the strip where a title
    // bar would be, not by its background), the close cross at the top right of a window
    // `windowWidth` wide, and the centred showing in front of everything.
    static QWidget* makeTitleLessWindow();
    static QPushButton* makeCloseButton(QWidget* window, int windowWidth);
    static void presentCentred(QWidget* window);

    PLAboutWindowController();
    ~PLAboutWindowController() override;

    // Made on first use; set up before it is returned.
    QWidget* window();
    bool isWindowLoaded() const { return !window_.isNull(); }
    void closeWindow();
    void clickCloseBtn();

    QPointer<QPushButton> closeBtn;
    QPointer<PLLabel> versionLabel;
    QPointer<PLLabel> titleLabel;

private:
    void loadWindow();
    void windowDidLoad();
    void setupUI();

    QPointer<QWidget> window_;
};
