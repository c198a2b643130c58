#pragma once

#include <QWidget>

#include <functional>
#include <string>

class PLBigTipView;
class PLFilePathPickerView;
class PLLoadingButton;
class PLAnimationView;

// The first view of the large-file page: the scan animation with a line of text, the location
// picker and the scan button; idle or scanning, with the scan's progress. Main thread.
class PLBigFileStartPageView : public QWidget {
    Q_OBJECT
public:
    explicit PLBigFileStartPageView(QWidget* parent = nullptr);

    std::function<void()> startScanClicked;

    // The scan button's action; the page calls it too for the companion's request.
    void startScan();
    void reset();
    // Back to idle, with why the scan could not run in place of the invitation.
    void showFailure(const std::string& reason);
    void setProgress(double value);
    bool isScanning() const { return scanning_; }

    PLBigTipView* tipView() const { return tipView_; }
    PLLoadingButton* scanButton() const { return scanButton_; }
    PLFilePathPickerView* pickerView() const { return pickerView_; }
    PLAnimationView* animationView() const { return animation_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    PLBigTipView* tipView_;
    PLLoadingButton* scanButton_;
    PLFilePathPickerView* pickerView_;
    PLAnimationView* animation_;
    bool scanning_ = false;
};
