/*
 * Shows the main storage volume on a card. updateData reads the totals from a disk view model.
 * showSpace puts the used space into the ring's value and unit, the used share into its arc, and
 * the free space into the bottom label through a localized format. resizeEvent stacks the name
 * label, the ring and the free-space label.
 */
#include "PLTrayDiskView.h"

#include <array>
#include <utility>

#include "KXPelorin/Main/Home/Views/PLCardLabels.h"
#include "KXPelorinLib/Hardware/DiskSpecificationsViewModel.h"
#include "KXPelorinMenu/Views/PLRingProcessBar.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Utility/Localize.h"

namespace {

// Decimal units, largest first.
std::pair<double, const char*> decimalUnit(double bytes) {
    static constexpr std::array<std::pair<double, const char*>, 4> units{
        {{1e12, "TB"}, {1e9, "GB"}, {1e6, "MB"}, {1e3, "KB"}}};
    // The first unit the bytes reach wins: 2.5e9 bytes gives GB.
    for (const auto& unit : units)
        if (bytes >= unit.first) return unit;
    // Below 1000 bytes, negatives included, the unit is B with divisor 1.
    return {1, "B"};
}

QString localized(const char* key) { return QString::fromStdString(Localize::localizedString(key)); }

}  // namespace

QString PLTrayDiskView::convertBytes(double bytes) {
    // Divides by the chosen unit: 1.5e12 gives "1.5", 512 gives "512.0".
    return QString::asprintf("%.1lf", bytes / decimalUnit(bytes).first);
}

QString PLTrayDiskView::convertBytesToUnit(double bytes) { return QString::fromLatin1(decimalUnit(bytes).second); }

double PLTrayDiskView::usedShare(std::int64_t totalBytes, std::int64_t freeBytes) {
    // A volume that cannot be asked reads a total of 0: nothing in use rather than a division by 0.
    if (totalBytes <= 0) return 0;
    // Example: total 500e9 and free 125e9 give (100 - 25) / 100 = 0.75.
    return (100.0 - static_cast<double>(freeBytes) * 100.0 / static_cast<double>(totalBytes)) / 100.0;
}

PLTrayDiskView::PLTrayDiskView(QWidget* parent, const DiskSpecificationsViewModel* disk)
    : PLBaseGradientView(parent),
      disk_(disk ? disk : &DiskSpecificationsViewModel::sharedInstance()),
      format_(localized("disk.format")),
      progressView_(menu::PLRingProcessBar::cardRing(this)),
      diskUsedLabel_(PLCardLabels::label(this, PLFont::systemFont(12), PLColor::pl_color(0xFFFFFF, 0.68))),
      diskNameLabel_(PLCardLabels::label(this, PLFont::systemFont(14), PLColor::pl_color(0xFFFFFF))) {
    // Placeholder unit until the first showSpace.
    progressView_->setDetailString(QStringLiteral("GB"));
    diskNameLabel_->setText(localized("disk.used"));
    diskNameLabel_->setAlignment(Qt::AlignCenter);
    diskUsedLabel_->setAlignment(Qt::AlignCenter);
    resize(150, 170);
}

void PLTrayDiskView::updateData(const QString&) {
    showSpace(disk_->mainStorageTotalBytes(), disk_->mainStorageAvailableBytes());
}

void PLTrayDiskView::showSpace(std::int64_t totalBytes, std::int64_t freeBytes) {
    const double free = static_cast<double>(freeBytes);
    // Used space is total minus free. The free number and its unit are passed to format_ in that
    // order.
    const double used = static_cast<double>(totalBytes - freeBytes);
    diskUsedLabel_->setText(QString::fromStdString(StringExtension::format(
        format_.toStdString(), {convertBytes(free).toStdString(), convertBytesToUnit(free).toStdString()})));
    progressView_->setValueString(convertBytes(used));
    progressView_->setDetailString(convertBytesToUnit(used));
    // The arc is set last; the menu ring leaves the value text just written in place.
    progressView_->setProgress(usedShare(totalBytes, freeBytes));
}

void PLTrayDiskView::resizeEvent(QResizeEvent*) {
    const int w = width();
    diskNameLabel_->setGeometry(8, 8, w - 16, 18);
    // The ring gets the band between the 26-point top and the 24-point bottom. A 150-by-170 card
    // gives a 150-by-120 area, where the 104-point ring keeps its full size.
    progressView_->centreIn(QRect(0, 26, w, height() - 26 - 24));
    // Sits 24 from the bottom: y 146 on a 170-high card.
    diskUsedLabel_->setGeometry(8, height() - 24, w - 16, 16);
}
