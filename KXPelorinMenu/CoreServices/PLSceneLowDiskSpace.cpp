/*
 * Supplies the low-disk scene's specific parts to PLTimerScene: applyRule takes the cloud
 * thresholds, conditionHolds runs the disk test, and fillNotification builds the text and the
 * button. The disk figures come from the home volume's view model unless setDiskForTesting has
 * replaced them. testDisk is shared by the whole file, so a replacement affects every instance.
 */
#include "KXPelorinMenu/CoreServices/PLSceneLowDiskSpace.h"

#include <sstream>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/CoreServices/DataTrack/PLEvent.h"
#include "KXPelorinLib/Hardware/DiskSpecificationsViewModel.h"
#include "KXPelorinMenu/CoreServices/PLSceneSupport.h"
#include "KXPelorinMenu/CustomViews/PLNotification.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/HostStatistics.h"

namespace {

// Empty means the real figures are used.
PLSceneLowDiskSpace::DiskFigures testDisk;

std::pair<std::int64_t, std::int64_t> diskFigures() {
    if (testDisk) return testDisk();
    // The disk the overview cards show: the one holding the home, which the cleaner relieves.
    const auto& disk = DiskSpecificationsViewModel::sharedInstance();
    return {disk.mainStorageTotalBytes(), disk.mainStorageAvailableBytes()};
}

// Default stream formatting keeps six significant digits, so 123456789 prints as 1.23457e+08.
std::string text(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

PLSceneLowDiskSpace::PLSceneLowDiskSpace() : PLTimerScene("电脑空间不足") {}

void PLSceneLowDiskSpace::setDiskForTesting(DiskFigures figures) { testDisk = std::move(figures); }

void PLSceneLowDiskSpace::applyRule(const PLBasePopConfig& rule) {
    // A percentage that is not finite, or too large to print as a whole number, reads as missing.
    if (PLSceneSupport::boundedWhole(rule.percent())) diskThreshold = rule.percent() / 100.0f;
    // memrate is taken as a multiplier of physical memory, unchanged.
    if (PLSceneSupport::boundedWhole(rule.memrate())) memrate = rule.memrate();
}

bool PLSceneLowDiskSpace::isLowDiskToTrigger() {
    const auto [totalBytes, availableBytes] = diskFigures();
    const double total = static_cast<double>(totalBytes);
    const double available = static_cast<double>(availableBytes);
    PLLog::debug("剩余磁盘空间: " + text(available));
    if (total <= 0) {
        // Without figures every limit would be 0 and the disk would always look full.
        PLLog::warning("Scene LowDiskSpace: the volume's figures cannot be read");
        return false;
    }
    // With 16 GiB of memory and memrate 1.5 this limit is 24 GiB; on a 500 GB disk with threshold
    // 0.2 the disk limit is 100 GB. The smaller one, 24 GiB, is used, so 20 GB free counts as low.
    const double memoryLimit =
        static_cast<double>(memrate) * static_cast<double>(platform::HostStatistics::current()->physicalMemory());
    PLLog::debug("倍率内存空间: " + text(memoryLimit));
    const double diskLimit = static_cast<double>(diskThreshold) * total;
    PLLog::debug("磁盘阈值空间: " + text(diskLimit));
    const double limit = memoryLimit <= diskLimit ? memoryLimit : diskLimit;
    PLLog::debug("磁盘阈值与倍率内存空间取最小值: " + text(limit));
    // Inclusive: free space exactly equal to the limit counts as low.
    const bool low = available <= limit;
    PLLog::debug(std::string("触发结果(剩余磁盘空间 <= 最小值?)为: ") + (low ? "true" : "false"));
    return low;
}

void PLSceneLowDiskSpace::fillNotification(PLNotification& notification) {
    // When the product is not a bounded whole number, the text shows 0%.
    const auto percent = PLSceneSupport::boundedWhole(diskThreshold * 100.0f).value_or(0);
    PLAttributedText detail = PLAttributedText::plain(QStringLiteral("您的电脑空间 "));
    detail.append(QStringLiteral("低于") + QString::number(percent) + QStringLiteral("%"),
                  PLColor::pl_color(QStringLiteral("FFB319")));
    detail.append(QStringLiteral("，快来释放空间吧～"));
    notification.setDetail(detail);
    notification.addButton(QStringLiteral("释放空间"), PLNotificationButtonType::primary, [] {
        PLSceneSupport::activeMainAppIfNeed([] {
            platform::DistributedNotificationCenter::defaultCenter().post(PLMacroDefines::IPCKey().SceneLowDiskSpace());
        });
        PLNotification::hideNotification();
        // The click is reported after the notification is hidden; showEvent gives the base the id
        // of the display event.
        PLAppEventTrack::postEvent(PLEvent::rawValue(PLEvent::SpaceNotEnough::action));
    });
}

int PLSceneLowDiskSpace::showEvent() const { return PLEvent::rawValue(PLEvent::SpaceNotEnough::show); }
