#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class PLAnimationView;
class PLAutoLinearProgressBar;
class PLDupFileViewModel;
class PLFilePathPickerView;
class PLLabel;
class PLLoadingButton;
class PLPrimaryButton;

// The page's opening view: what the page does, where to scan, Start scanning. A failed scan
// leaves its message here.
class PLDupFileStartView : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileStartView(std::shared_ptr<PLDupFileViewModel> viewModel, QWidget* parent = nullptr);

    std::function<void()> startScanClicked;
    // Shown under the tip until the next scan starts; empty hides it.
    void setFailureMessage(const QString& message);

    // The scan animation, still until a scan starts.
    PLAnimationView* animationView = nullptr;
    PLFilePathPickerView* pickerView = nullptr;
    PLPrimaryButton* startButton = nullptr;
    PLLabel* tipLabel = nullptr;
    PLLabel* failureLabel = nullptr;

private:
    std::shared_ptr<PLDupFileViewModel> viewModel_;
};

// Shown while a scan runs: the percent bar and a loading button that does nothing.
class PLDupFileScanningView : public QWidget {
    Q_OBJECT
public:
    explicit PLDupFileScanningView(QWidget* parent = nullptr);

    std::function<void()> progressCompletion;
    // The page calls it each time it puts the view up: the bar restarts at 0.
    void prepareForScan();

    // The scan animation, looping.
    PLAnimationView* animationView = nullptr;
    PLAutoLinearProgressBar* progressBar = nullptr;
    PLLoadingButton* button = nullptr;
    PLLabel* tipsLabel = nullptr;
};
