#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class PLAutoLinearProgressBar;
class PLLabel;
class PLLoadingButton;
class PLPrimaryButton;
class QLabel;
class QVBoxLayout;

// The uninstaller page before a list exists: a picture and a message over the bar that holds the
// button. The empty view invites a scan; the scanning view plays while one runs. Main thread.
class PLAUEmptyView : public QWidget {
    Q_OBJECT
public:
    explicit PLAUEmptyView(QWidget* parent = nullptr);

    std::function<void()> startScanClicked;

    PLPrimaryButton* button() const { return button_; }
    PLLabel* messageLabel() const { return message_; }

private:
    void setupUI();
    PLPrimaryButton* button_ = nullptr;
    PLLabel* message_ = nullptr;
};

class PLAUScanningView : public QWidget {
    Q_OBJECT
public:
    explicit PLAUScanningView(QWidget* parent = nullptr);

    // Called once the bar has reached 100 percent, after the button stopped loading.
    std::function<void()> progressCompletion;
    // Where the bar's target comes from: a 32-bit value, taken modulo 25.
    std::function<std::uint32_t()> randomSource;

    PLAutoLinearProgressBar* progressBar();
    PLLoadingButton* button();
    PLLabel* messageLabel() const { return message_; }
    // The target of the current run: 0.60 to 0.84.
    double target() const { return target_; }

protected:
    bool event(QEvent* event) override;

private:
    void setupUI();
    // Each time the view is put in a page: the bar from 0 toward a new target, the button loading.
    void startProgress();

    PLAutoLinearProgressBar* progressBar_ = nullptr;
    PLLoadingButton* button_ = nullptr;
    PLLabel* message_ = nullptr;
    double target_ = 0;
};
