/*
 * Turns the shared battery statistics into what the card shows. updateData packs the model's
 * values into a Reading, and the static look maps it to a Look without touching any widget.
 * updateData then applies only the Look members that are set, so a state other than the two power
 * sources leaves picture, state text and time as they were. The time label starts hidden and is
 * shown only while a time of at least one minute is known.
 */
#include "PLBatteryView.h"

#include "KXPelorin/Main/Common/View/PLProgressIndicatorBar.h"
#include "KXPelorin/Main/Home/Views/PLCardLabels.h"
#include "KXPelorinLib/Hardware/BatteryStatisticsViewModel.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Extension/StringExtension.h"

namespace {

// Under one minute, including 0 or a negative count, gives no text, which makes the caller hide
// the time label.
std::optional<QString> timeText(std::int64_t minutes) {
    if (minutes < 1) return std::nullopt;
    return PLBatteryView::formatDateTime(minutes);
}

}  // namespace

PLBatteryView::Look PLBatteryView::look(const Reading& reading) {
    Look look;
    // e.g. capacity 57 gives progress 0.57 and bar text "57%".
    look.progress = static_cast<double>(reading.capacity) / 100;
    // A plain integer, so 0 % reads "0%".
    look.barText = QString::asprintf("%lld%%", static_cast<long long>(reading.capacity));
    const std::string state = reading.state.value_or("");
    if (state == "AC Power") {
        if (reading.isCharging) {
            look.picture = "icon_battery_charge_fill";
            look.stateKey = "overview.charge0";
            look.time = timeText(reading.timeToFull);
        } else {
            look.picture = "icon_overview_battery";
            look.stateKey = reading.isCharged ? "overview.charge1" : "overview.charge2";
            // Sets the time to an empty inner value rather than leaving it unset, so a charged or
            // waiting adapter hides the time label instead of keeping an old one.
            look.time = std::optional<QString>();
        }
    } else if (state == "Battery Power") {
        look.picture = "icon_overview_battery";
        look.stateKey = "overview.charge3";
        look.time = timeText(reading.timeToEmpty);
    }
    return look;
}

QString PLBatteryView::formatDateTime(std::int64_t minutes) {
    // Days, hours within the day and leftover minutes: 1500 gives 1, 1, 0; 90 gives 0, 1, 30; 45
    // gives 0, 0, 45.
    const std::int64_t days = minutes >= 1440 ? minutes / 1440 : 0;
    const std::int64_t hours = minutes >= 60 ? (minutes % 1440) / 60 : 0;
    const std::int64_t rest = minutes % 60;
    return QString::fromStdString(StringExtension::format(
        StringExtension::localized("overview.charge.time", StringExtension::overview()), {days, hours, rest}));
}

PLBatteryView::PLBatteryView(QWidget* parent)
    : PLOpcityGradientView(parent),
      progressIndicatorBar_(new PLProgressIndicatorBar(this)),
      timeLabel_(PLCardLabels::label(this, PLFont::systemFont(12), PLColor::pl_color(0xFFFFFF, 0.6))),
      batteryStateLabel_(PLCardLabels::label(this, PLFont::boldSystemFont(16), PLColor::pl_color(0xFFFFFF))),
      batteryImageView_(new QLabel(this)) {
    batteryImageView_->setScaledContents(true);
    // Hidden until a reading carries a time.
    timeLabel_->hide();
}

void PLBatteryView::resizeEvent(QResizeEvent*) {
    const int w = width();
    batteryImageView_->setGeometry(20, 20, 24, 24);
    batteryStateLabel_->setGeometry(52, 20, w - 72, 24);
    progressIndicatorBar_->setGeometry(20, 70, w - 40, 36);
    timeLabel_->setGeometry(20, 120, w - 40, 18);
}

void PLBatteryView::updateData(const QString&) {
    const auto& battery = BatteryStatisticsViewModel::sharedInstance();
    const Look look = PLBatteryView::look(
        {battery.state(), battery.isCharging(), battery.isCharged(), battery.capacity(), battery.timeToFull(),
         battery.timeToEmpty()});
    progressIndicatorBar_->setProgress(look.progress);
    if (look.picture) {
        batteryPicture_ = *look.picture;
        batteryImageView_->setPixmap(QPixmap::fromImage(PLImage::named(batteryPicture_)));
    }
    if (look.stateKey) batteryStateLabel_->setText(PLCardLabels::overview(*look.stateKey));
    // A set outer value means this reading decides the label; an empty inner value hides it.
    if (look.time) {
        if (*look.time) {
            timeLabel_->setText(**look.time);
            timeLabel_->show();
        } else {
            timeLabel_->hide();
        }
    }
    progressIndicatorBar_->setText(look.barText);
}
