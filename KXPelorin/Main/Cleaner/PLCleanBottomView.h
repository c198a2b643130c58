#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

#include "KXPelorin/CoreServices/Cleaner/PLCleanerStatus.h"

class PLCleanerViewModel;
class PLFilePathPickerView;
class PLLabel;
class PLLoadingButton;
class PLPrimaryButton;

// The bar along the bottom of the junk page: the scan-location picker, the selected size, Rescan
// and the primary button, which starts a scan in status 0 and cleans in status 2. It only reports
// presses; the page moves it between its states. Main thread.
class PLCleanBottomView : public QWidget {
    Q_OBJECT
public:
    // Hands every location chosen to `model`.
    explicit PLCleanBottomView(PLCleanerViewModel& model, QWidget* parent = nullptr);
    ~PLCleanBottomView() override;

    static constexpr int kHeight = 80;

    std::function<void()> scanJunk;
    std::function<void()> cleanJunk;
    std::function<void()> restartJunk;

    void updateWithSize(std::uint64_t size);
    void scanJunkBtnEnableWithFileWithCount(std::uint64_t count);
    void startAnimation();
    void stopAnimation();
    void showBottomViewWith(std::uint64_t size);
    void resetBottomView();

    PLCleanerStatus status() const { return status_; }
    PLLoadingButton* scanJunkBtn() const { return scanJunkBtn_; }
    PLPrimaryButton* restartScannBtn() const { return restartScannBtn_; }
    PLLabel* sizeLabel() const { return sizeLabel_; }
    PLLabel* unitLabel() const { return unitLabel_; }
    PLLabel* selectedLabel() const { return selectedLabel_; }
    QWidget* sizeBackgroundView() const { return sizeBackgroundView_; }
    PLFilePathPickerView* filePathPickerView() const { return filePathPickerView_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void initView();
    void layoutSubviews();
    void layoutSizePanel();
    void scanJunkPressed();
    void restartScann();
    void choose(const std::string& path, int type);

    PLCleanerViewModel& model_;
    PLLoadingButton* scanJunkBtn_ = nullptr;
    PLPrimaryButton* restartScannBtn_ = nullptr;
    QWidget* sizeBackgroundView_ = nullptr;
    PLLabel* sizeLabel_ = nullptr;
    PLLabel* unitLabel_ = nullptr;
    PLLabel* selectedLabel_ = nullptr;
    PLFilePathPickerView* filePathPickerView_ = nullptr;
    PLCleanerStatus status_ = PLCleanerStatus::idle;
    // A reveal queued by stopAnimation runs only while its status lasts.
    std::uint64_t revealGeneration_ = 0;
};
