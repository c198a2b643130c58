/*
 * Shows upload and download rates in two stacked rows. updateData reads the shared statistics'
 * averages in bytes per second and passes them to calUploadSpeed and calDownloadSpeed. Both go
 * through showSpeed, which converts to KB/s and lets stringArrayFromNetSpeed pick KB/s or MB/s.
 * The value label gets one decimal and the unit label gets the unit.
 */
#include "PLTrayNetworkView.h"

#include <algorithm>

#include "KXPelorin/Main/Home/Views/PLCardLabels.h"
#include "KXPelorinLib/Hardware/NetworkStatisticsViewModel.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"

namespace {

void showSpeed(float bytesPerSecond, QLabel* value, QLabel* unit) {
    // Converts to KB/s before the unit is chosen. For example, 2,097,152 B/s becomes 2048 KB/s,
    // which is shown as "2.0" and "MB/s".
    const auto speed = PLTrayNetworkView::stringArrayFromNetSpeed(bytesPerSecond / 1024.0f);
    value->setText(QString::asprintf("%.1f", static_cast<double>(speed.value)));
    unit->setText(speed.unit);
}

}  // namespace

PLTrayNetworkView::Speed PLTrayNetworkView::stringArrayFromNetSpeed(float kilobytesPerSecond) {
    // The test is strict, so exactly 1024 KB/s stays "1024.0" in KB/s.
    if (kilobytesPerSecond > 1024.0f) return {kilobytesPerSecond / 1024.0f, QStringLiteral("MB/s")};
    return {kilobytesPerSecond, QStringLiteral("KB/s")};
}

PLTrayNetworkView::PLTrayNetworkView(QWidget* parent)
    : PLBaseGradientView(parent),
      uploadValueLabel_(PLCardLabels::label(this, PLFont::kstFontOf(32), PLColor::pl_color(0xFFFFFF))),
      uploadUnitLabel_(PLCardLabels::label(this, PLFont::systemFont(12), PLColor::pl_color(0xFFFFFF, 0.68))),
      downloadValueLabel_(PLCardLabels::label(this, PLFont::kstFontOf(32), PLColor::pl_color(0xFFFFFF))),
      downloadUnitLabel_(PLCardLabels::label(this, PLFont::systemFont(12), PLColor::pl_color(0xFFFFFF, 0.68))),
      uploadCaption_(PLCardLabels::label(this, PLFont::systemFont(14), PLColor::pl_color(0x00DA4A))),
      downloadCaption_(PLCardLabels::label(this, PLFont::systemFont(14), PLColor::pl_color(0x2FA0FF))) {
    uploadCaption_->setText(QStringLiteral("↑"));
    downloadCaption_->setText(QStringLiteral("↓"));
    // The card shows "0.0 KB/s" in both rows until the first update.
    calUploadSpeed(0);
    calDownloadSpeed(0);
    resize(150, 170);
}

// The argument is ignored; each call reads the current averages.
void PLTrayNetworkView::updateData(const QString&) {
    const auto& network = NetworkStatisticsViewModel::sharedInstance();
    calUploadSpeed(static_cast<float>(network.averageUploadSpeed()));
    calDownloadSpeed(static_cast<float>(network.averageDownloadSpeed()));
}

void PLTrayNetworkView::calUploadSpeed(float bytesPerSecond) {
    showSpeed(bytesPerSecond, uploadValueLabel_, uploadUnitLabel_);
}

void PLTrayNetworkView::calDownloadSpeed(float bytesPerSecond) {
    showSpeed(bytesPerSecond, downloadValueLabel_, downloadUnitLabel_);
}

void PLTrayNetworkView::resizeEvent(QResizeEvent*) {
    const int w = width();
    const int half = height() / 2;
    for (int row = 0; row < 2; ++row) {
        const int top = row * half;
        QLabel* caption = row == 0 ? uploadCaption_ : downloadCaption_;
        QLabel* value = row == 0 ? uploadValueLabel_ : downloadValueLabel_;
        QLabel* unit = row == 0 ? uploadUnitLabel_ : downloadUnitLabel_;
        // The unit stands beside the value, on its lower edge, so a low card holds both rows.
        const int valueHeight = std::max(0, std::min(44, half - 4));
        // Each row takes half the height. At 150×170, half is 85 and valueHeight is min(44, 81) =
        // 44. That puts the upload row at y 20 and the download row at y 105, with the value 80
        // wide. A row with half 30 gets a 26-pixel value instead.
        const int y = top + (half - valueHeight) / 2;
        caption->setGeometry(12, y, 16, valueHeight);
        value->setGeometry(30, y, std::max(0, w - 30 - 40), valueHeight);
        // The unit's 16-pixel box ends 6 pixels above the value's bottom edge.
        unit->setGeometry(w - 40, y + valueHeight - 22, 36, 16);
    }
}
