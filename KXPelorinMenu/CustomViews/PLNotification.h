#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PLNotificationContainer;
class PLNotificationContainerView;
class QWidget;

// The button styles of a notification panel.
enum class PLNotificationButtonType : int { normal = 0, primary = 1 };

// Text in runs, each in the panel's colour or its own; always shown as plain text.
struct PLAttributedText {
    struct Run {
        QString text;
        std::optional<QColor> color;
    };
    std::vector<Run> runs;

    static PLAttributedText plain(const QString& text) { return {{{text, std::nullopt}}}; }
    PLAttributedText& append(const QString& text, std::optional<QColor> color = std::nullopt);
    QString string() const;
    // Rich text with every run escaped, so markup in names shows literally.
    QString html() const;
    bool operator==(const PLAttributedText& other) const;
};

// The handle a scene fills in and shows. Main thread only.
class PLNotification {
public:
    PLNotification();
    ~PLNotification();
    PLNotification(const PLNotification&) = delete;
    PLNotification& operator=(const PLNotification&) = delete;

    // Assigning a different value writes it into the panel; no value leaves the panel as it is.
    void setTitle(std::optional<PLAttributedText> title);
    void setDetail(std::optional<PLAttributedText> detail);
    void setImage(std::optional<QImage> image);
    const std::optional<PLAttributedText>& title() const { return title_; }
    const std::optional<PLAttributedText>& detail() const { return detail_; }

    // Seconds after the slide-in until the panel hides itself; 0 or less: never.
    void setDismissOvertime(std::int64_t seconds);
    void setDismissed(std::function<void()> block);
    void setPresented(std::function<void()> block);
    void setCustomView(QWidget* view);
    void addButton(const QString& title, PLNotificationButtonType type, std::function<void()> event = {});

    PLNotificationContainerView* contentView();

    // In this notification's own window (a static and a member cannot share one name).
    bool showOwnNotification();
    void hideOwnNotification();

    // The scenes' one shared window. True when the panel was shown: not without a screen, nor
    // while the active window is fullscreen.
    static bool showNotification(PLNotification& notification);
    static void hideNotification();
    // Whether a show would succeed now.
    static bool canShowNotification();
    static PLNotificationContainer& sharedContainer();
    // The bundle image of that name at 64 × 64, when the bundle has it.
    static std::optional<QImage> imageNamed(const QString& name);

private:
    std::optional<PLAttributedText> title_;
    std::optional<PLAttributedText> detail_;
    std::unique_ptr<PLNotificationContainer> container_;
    // Owned here until a window takes it.
    QPointer<PLNotificationContainerView> contentView_;
};
