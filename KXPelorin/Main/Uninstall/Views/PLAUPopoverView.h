#pragma once

#include <QWidget>

#include <optional>
#include <string>

class PLLabel;
class PLLinkButton;

// The small panel that says why a file could not be removed, with a "learn more" link to the
// help page (the HELP_URL setting). A click on the panel closes the shared popover. Main thread.
class PLAUPopoverView : public QWidget {
    Q_OBJECT
public:
    explicit PLAUPopoverView(QWidget* parent = nullptr);

    const std::optional<std::string>& message() const { return message_; }
    // Nothing shows an empty text.
    void setMessage(std::optional<std::string> message);
    // Opens the help page when one is set (else one log line), then closes the popover.
    void openMacOfficialWeb();

    PLLabel* label() const { return label_; }
    PLLinkButton* linkButton() const { return linkButton_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setUI();
    PLLabel* label_ = nullptr;
    PLLinkButton* linkButton_ = nullptr;
    std::optional<std::string> message_;
};
