#pragma once

#include <QAbstractButton>
#include <QImage>

class QEnterEvent;
class QEvent;
class QPaintEvent;

// The check box of the large-file dialogs: draws only the image of its state (1 checked, 0
// unchecked, -1 mixed), with a hover variant when hover is enabled. A click advances the state:
// off and on alternate, or off, mixed, on when the mixed state is allowed. Main thread.
class PLCheckBoxButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PLCheckBoxButton(QWidget* parent = nullptr);

    int state() const { return state_; }
    void setState(int state);
    bool allowsMixedState() const { return allowsMixedState_; }
    void setAllowsMixedState(bool allow) { allowsMixedState_ = allow; }

    QImage imageChecked, imageUnChecked, imageMid;
    QImage imageCheckedHover, imageUnCheckedHover, imageMidHover;
    QImage imageCheckedDisable, imageUnCheckedDisable, imageMidDisable;
    bool isHoverEnable = false;
    bool isMouseHover = false;

    // Loads the default of every image still empty; hover off.
    void setup();
    // The image drawRect would draw now (null when hidden or none).
    QImage imageToDraw() const;

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void nextCheckState() override;

private:
    int state_ = 0;
    bool allowsMixedState_ = false;
};
