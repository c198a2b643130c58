/*
 * The network card shows upload and download speeds, each as a number with a unit. updateData
 * reads both averages from the shared model and sends each through show. show divides the figure
 * by 1024 and lets stringArrayFromNetSpeed choose between KB/S and MB/S.
 */
#include "PLNetworkView.h"

#include "KXPelorin/Main/Home/Views/PLCardLabels.h"
#include "KXPelorinLib/Hardware/NetworkStatisticsViewModel.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"

PLNetworkView::Speed PLNetworkView::stringArrayFromNetSpeed(double kilobytesPerSecond) {
    // Above 1024 KB/S the value is shown in MB/S, so 2048 becomes 2.0 MB/S; exactly 1024 stays
    // 1024.0 KB/S.
    if (kilobytesPerSecond > 1024) return {static_cast<float>(kilobytesPerSecond / 1024), QStringLiteral("MB/S")};
    return {static_cast<float>(kilobytesPerSecond), QStringLiteral("KB/S")};
}

PLNetworkView::PLNetworkView(QWidget* parent)
    : PLOpcityGradientView(parent),
      uploadValueLabel_(PLCardLabels::label(this, PLFont::kstFontOf(32), PLColor::pl_color(0xFFFFFF))),
      uploadUnitLabel_(PLCardLabels::label(this, PLFont::systemFont(12), PLColor::pl_color(0xFFFFFF, 0.6))),
      downloadValueLabel_(PLCardLabels::label(this, PLFont::kstFontOf(32), PLColor::pl_color(0xFFFFFF))),
      downloadUnitLabel_(PLCardLabels::label(this, PLFont::systemFont(12), PLColor::pl_color(0xFFFFFF, 0.6))),
      titleLabel_(PLCardLabels::label(this, PLFont::boldSystemFont(16), PLColor::pl_color(0xFFFFFF))),
      uploadCaption_(PLCardLabels::label(this, PLFont::systemFont(14), PLColor::pl_color(0x00DA4A))),
      downloadCaption_(PLCardLabels::label(this, PLFont::systemFont(14), PLColor::pl_color(0x2FA0FF))) {
    titleLabel_->setText(PLCardLabels::overview("overview.net"));
    uploadCaption_->setText(QStringLiteral("↑"));
    downloadCaption_->setText(QStringLiteral("↓"));
    // Both sides start at "0.0" with "KB/S" before the first update.
    show(0, uploadValueLabel_, uploadUnitLabel_);
    show(0, downloadValueLabel_, downloadUnitLabel_);
}

void PLNetworkView::resizeEvent(QResizeEvent*) {
    const int w = width();
    // Two equal columns inside 20-point margins: a 340-wide card gives half 150, with the upload
    // value at x 38 and the download value at x 188, each 132 wide.
    const int half = (w - 40) / 2;
    titleLabel_->setGeometry(20, 20, w - 40, 24);
    uploadCaption_->setGeometry(20, 70, 16, 40);
    uploadValueLabel_->setGeometry(38, 64, half - 18, 44);
    uploadUnitLabel_->setGeometry(38, 110, half - 18, 18);
    downloadCaption_->setGeometry(20 + half, 70, 16, 40);
    downloadValueLabel_->setGeometry(38 + half, 64, half - 18, 44);
    downloadUnitLabel_->setGeometry(38 + half, 110, half - 18, 18);
}

void PLNetworkView::updateData(const QString&) {
    auto& network = NetworkStatisticsViewModel::sharedInstance();
    calUploadSpeed(static_cast<float>(network.averageUploadSpeed()));
    calDownloadSpeed(static_cast<float>(network.averageDownloadSpeed()));
}

void PLNetworkView::calUploadSpeed(float bytesPerSecond) { show(bytesPerSecond, uploadValueLabel_, uploadUnitLabel_); }

void PLNetworkView::calDownloadSpeed(float bytesPerSecond) {
    show(bytesPerSecond, downloadValueLabel_, downloadUnitLabel_);
}

void PLNetworkView::show(float bytesPerSecond, QLabel* value, QLabel* unit) {
    // e.g. 2,097,152 becomes 2048 here, which then shows as 2.0 with MB/S.
    const float kilobytes = bytesPerSecond * (1.0f / 1024);
    const Speed speed = stringArrayFromNetSpeed(static_cast<double>(kilobytes));
    // One decimal for either unit.
    value->setText(QString::asprintf("%.1f", static_cast<double>(speed.value)));
    unit->setText(speed.unit);
}
