#pragma once

#include <QLabel>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "KXPelorin/Main/Common/View/PLOpcityGradientView.h"

class PLProgressIndicatorBar;

// The machine's battery: charge as bar and text, the power state and the time to full or empty.
class PLBatteryView : public PLOpcityGradientView {
    Q_OBJECT
public:
    struct Reading {
        std::optional<std::string> state;  // "AC Power", "Battery Power" or another source state
        bool isCharging = false;
        bool isCharged = false;
        std::int64_t capacity = 0;  // percent
        std::int64_t timeToFull = 0;
        std::int64_t timeToEmpty = 0;
    };
    // What a reading changes; an empty member leaves that part as it is.
    struct Look {
        std::optional<QString> picture;
        std::optional<std::string> stateKey;
        std::optional<std::optional<QString>> time;  // set: shown with that text, or hidden when empty
        double progress = 0;
        QString barText;
    };
    static Look look(const Reading& reading);
    // "overview.charge.time" with days, hours within the day and minutes.
    static QString formatDateTime(std::int64_t minutes);

    explicit PLBatteryView(QWidget* parent = nullptr);

    void updateData(const QString& object) override;

    PLProgressIndicatorBar* progressIndicatorBar() const { return progressIndicatorBar_; }
    QLabel* timeLabel() const { return timeLabel_; }
    QLabel* batteryStateLabel() const { return batteryStateLabel_; }
    QLabel* batteryImageView() const { return batteryImageView_; }
    QString batteryPicture() const { return batteryPicture_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PLProgressIndicatorBar* progressIndicatorBar_;
    QLabel* timeLabel_;
    QLabel* batteryStateLabel_;
    QLabel* batteryImageView_;
    QString batteryPicture_;
};
