/*
 * The disk card reads one DiskSpecificationsViewModel, by default the shared one. The static
 * figures converts its byte counts into decimal gigabytes and a used percentage. The constructor
 * fills the labels at once, and each updateData reads the model again and rewrites the name, the
 * "used of total" text, the percentage and the bar.
 */
#include "PLDiskView.h"

#include "KXPelorin/Main/Common/View/PLGradientProgressView.h"
#include "KXPelorin/Main/Home/Views/PLCardLabels.h"
#include "KXPelorinLib/Hardware/DiskSpecificationsViewModel.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Extension/StringExtension.h"

// e.g. 500,000,000,000 total and 125,000,000,000 available give 500 total, 375 used and 75
// percent.
PLDiskView::Figures PLDiskView::figures(std::int64_t totalBytes, std::int64_t availableBytes) {
    Figures f;
    f.totalGigabytes = static_cast<double>(totalBytes) / 1'000'000'000;
    const double available = static_cast<double>(availableBytes) / 1'000'000'000;
    f.usedGigabytes = f.totalGigabytes - available;
    // An unreadable volume reads 0 of 0: nothing used, nothing divided by zero.
    if (totalBytes > 0) f.usedPercent = 100 - available * 100 / f.totalGigabytes;
    // Without this, a zero total with some bytes available would report negative used gigabytes.
    if (totalBytes <= 0) f.usedGigabytes = 0;
    return f;
}

PLDiskView::PLDiskView(QWidget* parent, const DiskSpecificationsViewModel* disk)
    : PLOpcityGradientView(parent),
      disk_(disk ? disk : &DiskSpecificationsViewModel::sharedInstance()),
      progressView_(new PLGradientProgressView(this)),
      diskMemoryLabel_(PLCardLabels::label(this, PLFont::systemFont(12), PLColor::pl_color(0xFFFFFF, 0.6))),
      diskUsedLabel_(PLCardLabels::label(this, PLFont::kstFontOf(32), PLColor::pl_color(0xFFFFFF))),
      diskNameLabel_(PLCardLabels::label(this, PLFont::boldSystemFont(16), PLColor::pl_color(0xFFFFFF))),
      iconView_(new QLabel(this)) {
    iconView_->setScaledContents(true);
    iconView_->setPixmap(QPixmap::fromImage(PLImage::named("icon_overview_HardDiskLogo")));
    // Fills the labels at construction so the card never shows empty before its first update.
    updateData(QString());
}

void PLDiskView::resizeEvent(QResizeEvent*) {
    const int w = width();
    iconView_->setGeometry(20, 20, 24, 24);
    diskNameLabel_->setGeometry(52, 20, w - 72, 24);
    diskUsedLabel_->setGeometry(20, 60, w - 40, 40);
    progressView_->setGeometry(20, 112, w - 40, 8);
    diskMemoryLabel_->setGeometry(20, 130, w - 40, 18);
}

void PLDiskView::updateData(const QString&) {
    // The figures are the home's disk: named by itself when that is not the start-up volume.
    const auto name = disk_->otherVolumeName();
    diskNameLabel_->setText(QString::fromStdString(name ? *name : disk_->mainStorageName().value_or("")));
    const Figures f = figures(disk_->mainStorageTotalBytes(), disk_->mainStorageAvailableBytes());
    diskMemoryLabel_->setText(QString::fromStdString(StringExtension::format(
        StringExtension::localized("overview.disk", StringExtension::overview()), {f.usedGigabytes, f.totalGigabytes})));
    // Two decimals and a spaced sign, e.g. "75.00 %"; the bar takes the same share as a fraction.
    diskUsedLabel_->setText(QString::asprintf("%.2lf %%", f.usedPercent));
    progressView_->setProgress(f.usedPercent / 100);
}
