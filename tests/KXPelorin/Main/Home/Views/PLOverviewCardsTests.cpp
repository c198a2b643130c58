/*
 * Tests the home overview cards: network rate text, disk usage figures and which disk a card
 * names, memory and CPU text, process row cells, the battery decision table, the process list
 * cards and the memory release flow. Several tests share ProcessManager::sharedInstance, which
 * fillProcessTable clears and refills over a HostFixture before each use. Time-dependent behaviour
 * is driven by FakeClock, and queued work by MainQueue::runUntil or drain. Expected texts come
 * from the same localization lookup the cards use, so the tests do not depend on one language.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KXPelorin/Main/Common/View/PLGradientProgressView.h"
#include "KXPelorin/Main/Common/View/PLPoperButton.h"
#include "KXPelorin/Main/Common/View/PLPopover.h"
#include "KXPelorin/Main/Common/View/PLPopoverViewController.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/View/PLProgressIndicatorBar.h"
#include "KXPelorin/Main/Home/Views/PLBatteryView.h"
#include "KXPelorin/Main/Home/Views/PLCpuView.h"
#include "KXPelorin/Main/Home/Views/PLDiskView.h"
#include "KXPelorin/Main/Home/Views/PLMemoryView.h"
#include "KXPelorin/Main/Home/Views/PLNetworkView.h"
#include "KXPelorin/Main/Home/Views/PLSoftItemCellView.h"
#include "KXPelorinLib/Hardware/DiskSpecificationsViewModel.h"
#include "KXPelorinLib/Hardware/HostFixture.h"
#include "KXPelorinLib/Hardware/Observer.h"
#include "KXPelorinLib/Hardware/ProcessManager.h"
#include "KXPelorinLib/Hardware/ProcessStatisticsViewModel.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/RunningApplications.h"
#include "support/FakeClock.h"
#include "support/FakeDisks.h"
#include "support/FixtureTree.h"
#include "tests/KXPelorin/Main/Home/ProcessTableFixture.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

namespace {

using kxptest::fillProcessTable;
using Model = ProcessManager::ViewModelPtr;

// Looks the key up in the overview string table, as the cards do, so expectations follow whatever
// localization is loaded.
std::string overviewText(const std::string& key) { return StringExtension::localized(key, StringExtension::overview()); }

// Row names in the table's current order, used to see whether a list changed.
QStringList names(const PLProcessListCard& card) {
    QStringList list;
    for (auto* row : card.tableView()->rows()) list << row->nameLabel()->text();
    return list;
}

}  // namespace

// 1536 / 1024 gives 1.5 KB/S. Exactly 1048576 bytes still reads 1024.0 KB/S, so the switch to MB/S
// only happens above one megabyte, as 2097152 giving 2.0 MB/S shows.
TEST(PLNetworkView, RatesInKilobytesUpToOneMegabyte) {
    struct Case {
        float bytesPerSecond;
        const char* value;
        const char* unit;
    } cases[] = {{0, "0.0", "KB/S"}, {1536, "1.5", "KB/S"}, {1048576, "1024.0", "KB/S"}, {2097152, "2.0", "MB/S"}};
    // One card serves every case, so each pair of calls must overwrite all four labels.
    PLNetworkView card;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytesPerSecond);
        card.calUploadSpeed(c.bytesPerSecond);
        card.calDownloadSpeed(c.bytesPerSecond);
        EXPECT_EQ(card.uploadValueLabel()->text(), c.value);
        EXPECT_EQ(card.uploadUnitLabel()->text(), c.unit);
        EXPECT_EQ(card.downloadValueLabel()->text(), c.value);
        EXPECT_EQ(card.downloadUnitLabel()->text(), c.unit);
    }
    EXPECT_EQ(card.titleLabel()->text().toStdString(), overviewText("overview.net"));
}

TEST(PLDiskView, UsedShareOfTheVolume) {
    struct Case {
        std::int64_t total, available;
        double used, percent;
    } cases[] = {
        {1'000'000'000'000, 250'000'000'000, 750, 75},
        {1'000'000'000'000, 1'000'000'000'000, 0, 0},
        {0, 0, 0, 0},  // unreadable: no division by zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        // Gigabytes are decimal: (1e12 − 2.5e11) / 1e9 = 750, and 750 of 1000 is 75 %. A zero
        // total must yield 0 for both figures rather than NaN.
        const auto f = PLDiskView::figures(c.total, c.available);
        EXPECT_DOUBLE_EQ(f.usedGigabytes, c.used);
        EXPECT_DOUBLE_EQ(f.usedPercent, c.percent);
    }
    // The percent is formatted as the card's label formats it, which gives "75.00 %".
    EXPECT_EQ(QString::asprintf("%.2lf %%", PLDiskView::figures(1'000'000'000'000, 250'000'000'000).usedPercent),
              "75.00 %");
}

TEST(PLDiskView, AVolumeThatCannotBeAskedShowsZero) {
    // The volume path does not exist, so the disk cannot be queried; the card must still show
    // zeros and never "nan".
    const auto missing = kxptest::TestEnvironment::current().tmp() / "no-such-volume";
    DiskSpecificationsViewModel disk(kxptest::TestEnvironment::current().tmp(), missing);
    PLDiskView card(nullptr, &disk);
    EXPECT_EQ(card.diskUsedLabel()->text(), "0.00 %");
    EXPECT_EQ(card.progressView()->progress(), 0);
    EXPECT_FALSE(card.diskMemoryLabel()->text().contains("nan"));
}

TEST(PLDiskView, AFixtureVolumeShowsItsOwnFigures) {
    const auto root = kxptest::TestEnvironment::current().tmp();
    DiskSpecificationsViewModel disk(root, root);
    ASSERT_GT(disk.mainStorageTotalBytes(), 0);
    // The volume is real and others write to it, adding and removing files: the card is read
    // again until one reading before it and one after agree, and it must show that figure.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto before = PLDiskView::figures(disk.mainStorageTotalBytes(), disk.mainStorageAvailableBytes());
        PLDiskView card(nullptr, &disk);
        const auto after = PLDiskView::figures(disk.mainStorageTotalBytes(), disk.mainStorageAvailableBytes());
        // When the two readings differ, the card's own reading could match either, so the attempt
        // proves nothing and is retried.
        if (before.usedPercent != after.usedPercent) continue;
        // The progress view holds a fraction from 0 to 1, so it is scaled by 100 to compare with
        // the percent; the label shows the same value to two decimals.
        const double shown = card.progressView()->progress() * 100;
        EXPECT_NEAR(shown, before.usedPercent, 1e-4);
        EXPECT_EQ(card.diskUsedLabel()->text(), QString::asprintf("%.2lf %%", shown));
        return;
    }
    FAIL() << "the volume's figures never held still across one reading of the card";
}

TEST(PLDiskView, ShowsTheDiskHoldingTheHomeAndSaysWhichWhenItIsNotTheStartUpDisk) {
    // The fixture puts the home on a second disk that is 400 of 1000 GB used, while the start-up
    // disk is 99 % full.
    kxptest::SeparateHomeDisk separate;
    PLDiskView card;
    card.resize(300, 160);
    EXPECT_EQ(card.diskUsedLabel()->text(), "40.00 %") << "400 GB of the home's 1000 GB, not 99 % of the start-up disk";
    EXPECT_DOUBLE_EQ(card.progressView()->progress(), 0.4);
    EXPECT_TRUE(card.diskMemoryLabel()->text().contains("1000")) << card.diskMemoryLabel()->text().toStdString();
    // Without a label for its partition, the disk is named by the home's path.
    EXPECT_EQ(card.diskNameLabel()->text().toStdString(), separate.homes.string());

    // Giving the home partition a by-label link makes the next update name the disk by that label.
    kxptest::FixtureTree(separate.disks->root()).symlink("dev/disk/by-label/Homes", "../../sda2");
    card.updateData(QString());
    EXPECT_EQ(card.diskNameLabel()->text(), "Homes");

    // A home on the start-up disk: that disk, by its own name.
    separate.disks->writeMountTable({{"/", "8:1", "/dev/sda1"}});
    card.updateData(QString());
    EXPECT_EQ(card.diskUsedLabel()->text(), "99.00 %");
    EXPECT_EQ(card.diskNameLabel()->text(), "System");
}

// 42.26 rounds to one decimal, giving 42.3.
TEST(PLMemoryView, UsageTextHasOneDecimal) { EXPECT_EQ(PLMemoryView::usageText(42.26), "42.3%"); }

// Zero and negative shares are raised to the 0.01 floor, while other values keep two decimals.
TEST(PLSoftItemCellView, CpuSharesNeverReadBelowOneHundredth) {
    EXPECT_EQ(PLSoftItemCellView::cpuText(0), "0.01%");
    EXPECT_EQ(PLSoftItemCellView::cpuText(12.5), "12.50%");
    EXPECT_EQ(PLSoftItemCellView::cpuText(-3), "0.01%");
}

TEST(PLSoftItemCellView, RowTypesAndTheirBackgrounds) {
    struct Case {
        unsigned type;
        QRect background;
    } cases[] = {{1, QRect(2, 2, 196, 26)}, {0, QRect(8, 2, 184, 28)}, {7, QRect(8, 2, 184, 28)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        PLSoftItemCellView row(QRect(0, 0, 200, 32), c.type);
        EXPECT_EQ(row.selectedView()->geometry(), c.background);
        EXPECT_TRUE(row.closeButton()->isHidden());
        EXPECT_TRUE(row.tipsButton()->isHidden());
    }
}

TEST(PLSoftItemCellView, NamesAreShownAsPlainText) {
    kxptest::HostFixture host;
    // A name full of markup characters must appear literally in a plain-text label, while the
    // tooltip carries the escaped form.
    fillProcessTable(host, {"<b>Bold</b> & Co"});
    // An accept-all filter and a comparator that never orders lets topNProcesses return the single
    // entry.
    const auto top = ProcessManager::sharedInstance().topNProcesses(
        1, [](const Model&) { return true; }, [](const Model&, const Model&) { return false; });
    ASSERT_EQ(top.size(), 1u);
    PLSoftItemCellView row(QRect(0, 0, 300, 32), 0);
    row.setModel(top[0]);
    EXPECT_EQ(row.nameLabel()->text(), "<b>Bold</b> & Co");
    EXPECT_EQ(row.nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(row.nameLabel()->toolTip().contains("&lt;b&gt;Bold&lt;/b&gt; &amp; Co"));
}

TEST(PLSoftItemCellView, HoverTintsOnceAndTellsTheOwner) {
    PLSoftItemCellView row(QRect(0, 0, 200, 30), 1);
    std::vector<bool> told;
    row.mouseEnter = [&](bool entered) { told.push_back(entered); };
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.isHovered());
    // Masking with 0xFFFFFF drops the alpha byte so only the tint's RGB is compared.
    EXPECT_EQ(row.backgroundColor().rgb() & 0xFFFFFF, 0x00DA4Au);
    EXPECT_NEAR(row.backgroundColor().alphaF(), 0.1, 0.01);
    row.setIsHovered(true);  // already hovered: nothing changes
    EXPECT_NEAR(row.backgroundColor().alphaF(), 0.1, 0.01);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_FALSE(row.isHovered());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_EQ(row.backgroundColor().alpha(), 0);
}

// 1500 minutes is 1440 + 60, which gives 1 day 1 hour 0 minutes; 90 gives 1 hour 30. The last
// check makes sure the format tells 25 hours from 1, so leftover hours past a day would be caught.
TEST(PLBatteryView, TimeTextKeepsHoursWithinTheDay) {
    const auto expected = [](std::int64_t d, std::int64_t h, std::int64_t m) {
        return QString::fromStdString(StringExtension::format(overviewText("overview.charge.time"), {d, h, m}));
    };
    EXPECT_EQ(PLBatteryView::formatDateTime(1500), expected(1, 1, 0));
    EXPECT_EQ(PLBatteryView::formatDateTime(1440), expected(1, 0, 0));
    EXPECT_EQ(PLBatteryView::formatDateTime(90), expected(0, 1, 30));
    EXPECT_EQ(PLBatteryView::formatDateTime(45), expected(0, 0, 45));
    EXPECT_NE(expected(1, 1, 0), expected(1, 25, 0));
}

// Each Reading lists a power source string, two flags, the capacity and two minute counts.
// Charging shows its time from the fifth field and running on battery from the sixth, and a zero
// there hides the time.
TEST(PLBatteryView, DecisionTable) {
    using R = PLBatteryView::Reading;
    const auto time = [](std::int64_t m) { return std::optional<QString>(PLBatteryView::formatDateTime(m)); };
    const std::optional<QString> hidden;
    struct Case {
        const char* what;
        R reading;
        std::optional<QString> picture;
        std::optional<std::string> key;
        // Two levels of optional: the outer nullopt means the look sets no time at all (the UPS
        // case), while an inner nullopt means the label is hidden.
        std::optional<std::optional<QString>> timeLabel;
        QString barText;
    } cases[] = {
        {"charging with a time", {"AC Power", true, false, 87, 95, 0}, "icon_battery_charge_fill", "overview.charge0",
         time(95), "87%"},
        {"charging without a time", {"AC Power", true, false, 87, 0, 0}, "icon_battery_charge_fill",
         "overview.charge0", hidden, "87%"},
        {"charged", {"AC Power", false, true, 100, 0, 0}, "icon_overview_battery", "overview.charge1", hidden,
         "100%"},
        {"on adapter, not charging", {"AC Power", false, false, 60, 0, 0}, "icon_overview_battery",
         "overview.charge2", hidden, "60%"},
        {"on battery", {"Battery Power", false, false, 0, 0, 45}, "icon_overview_battery", "overview.charge3",
         time(45), "0%"},
        {"a UPS state", {"UPS Power", false, false, 87, 0, 0}, std::nullopt, std::nullopt, std::nullopt, "87%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto look = PLBatteryView::look(c.reading);
        EXPECT_EQ(look.picture, c.picture);
        EXPECT_EQ(look.stateKey, c.key);
        EXPECT_EQ(look.time, c.timeLabel);
        EXPECT_EQ(look.barText, c.barText);
        // The bar's progress is the capacity as a fraction, so 87 gives 0.87.
        EXPECT_DOUBLE_EQ(look.progress, c.reading.capacity / 100.0);
    }
}

// Six processes are loaded but each card lists five. Hovering a memory row freezes that list while
// the CPU card keeps refreshing, and leaving the row lets the next update through.
TEST(PLProcessListCard, TopFiveByMemoryAndHoverFreezesTheList) {
    kxptest::HostFixture host;
    fillProcessTable(host, {"A", "B", "C", "D", "E", "F"});
    PLMemoryView memory;
    PLCpuView cpu;
    memory.resize(400, 280);
    memory.updateProcess(QString());
    cpu.updateProcess(QString());
    EXPECT_EQ(memory.tableView()->rows().size(), 5u);
    EXPECT_EQ(cpu.tableView()->rows().size(), 5u);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(memory.tableView()->rows().front(), &enter);
    const QStringList frozen = names(memory);
    fillProcessTable(host, {"X"});
    memory.updateProcess(QString());
    cpu.updateProcess(QString());
    EXPECT_EQ(names(memory), frozen) << "the hovered list stands still";
    EXPECT_EQ(names(cpu), QStringList{"X"}) << "the other card still refreshes";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(memory.tableView()->rows().front(), &leave);
    memory.updateProcess(QString());
    EXPECT_EQ(names(memory), QStringList{"X"});
}

TEST(PLMemoryView, ReleaseReportsZeroAndClosesItsTipAfterThreeSeconds) {
    kxptest::FakeClock clock;
    QWidget window;
    window.resize(500, 320);
    auto* memory = new PLMemoryView(&window);
    memory->setGeometry(0, 0, 500, 300);
    window.show();
    // The observation flags are saved so the test can check they are the same once the purge ends.
    const auto flags = Observer::sharedInstance().observationFlags();
    memory->releaseButton()->click();
    EXPECT_FALSE(memory->releaseButton()->isEnabled()) << "no second purge while one runs";
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return memory->popover() && memory->popover()->isShown(); }));
    EXPECT_TRUE(memory->releaseButton()->isEnabled());
    EXPECT_EQ(memory->loadingLayer(), nullptr);
    EXPECT_EQ(memory->contentvc()->tipsLabel()->property("plainTips").toString().toStdString(),
              StringExtension::format(overviewText("overview.memory"), {std::string("0")}));
    EXPECT_EQ(Observer::sharedInstance().observationFlags(), flags) << "the memory bit is set again";
    // 2.9 s and then 0.2 s fall on either side of the three-second close, so the tip is still open
    // after the first step and closes after the second.
    clock.advanceSeconds(2.9);
    kxptest::MainQueue::drain();
    EXPECT_TRUE(memory->popover()->isShown());
    clock.advanceSeconds(0.2);
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return !memory->popover()->isShown(); }));
}
