/*
 * Exercises the menu-bar tray cards and their drawing parts with GoogleTest under Qt: how the ring
 * and gradient bars clamp and lay out, how each card formats numbers and units, and how the memory
 * card handles its process list and release tip. Tests that read localized texts or pictures use
 * PLTrayCardTest, which points the main bundle at the companion bundle and resets it afterwards.
 * LocaleScope pins the default QLocale so decimal separators are predictable. Each case table is
 * walked under SCOPED_TRACE, so a failing row names its input. Timed behaviour runs on a fake
 * clock and the main queue helper, with AnimationScale at zero so animations finish at once.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLocale>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "KXPelorin/Main/Common/View/PLLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLPopover.h"
#include "KXPelorin/Main/Common/View/PLPopoverViewController.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorinLib/Hardware/DiskSpecificationsViewModel.h"
#include "KXPelorinLib/Hardware/Observer.h"
#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorinMenu/Views/PLBaseGradientView.h"
#include "KXPelorinMenu/Views/PLGradientProgressBar.h"
#include "KXPelorinMenu/Views/PLRingProcessBar.h"
#include "KXPelorinMenu/Views/PLTrayCpuView.h"
#include "KXPelorinMenu/Views/PLTrayDiskView.h"
#include "KXPelorinMenu/Views/PLTrayMemoryView.h"
#include "KXPelorinMenu/Views/PLTrayNetworkView.h"
#include "KXPelorinMenu/Views/PLTrayRubbishView.h"
#include "KXPelorinMenu/Views/PLTraySoftItemCellView.h"
#include "PLLib/Extension/NSBundleExtension.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Utility/Localize.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"
#include "tests/KXPelorin/Main/Home/ProcessTableFixture.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

namespace {

QString valueText(const PLRingProcessBar& ring) { return ring.valueString() ? ring.valueString()->string : "<none>"; }
QString detailText(const PLRingProcessBar& ring) {
    return ring.detailString() ? ring.detailString()->string : "<none>";
}
// Goes through the same Localize table the cards use, so expectations follow whatever language
// that table holds.
QString localized(const char* key) { return QString::fromStdString(Localize::localizedString(key)); }

// Sets the default locale for one test.
class LocaleScope {
public:
    // saved_ is default-constructed before this body runs, so it captures the previous default
    // locale before setDefault replaces it.
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    // Restoring on scope exit keeps a German setting from leaking into later tests' decimal
    // formatting.
    ~LocaleScope() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

// Cards read their texts and pictures from the assembled companion bundle.
class PLTrayCardTest : public testing::Test {
protected:
    // The bundle switch has to come before any card is built, because the first checks after
    // construction already read localized text.
    void SetUp() override {
        PLMacroDefines::macroDefinesForWebsite(true);
        menutest::useCompanionBundle();
    }
    // An empty path clears the override, so later tests see the normal main bundle again.
    void TearDown() override { platform::Bundle::setMainForTesting({}); }
};

}  // namespace

TEST(menuPLRingProcessBar, ProgressMovesOnlyTheArcAndIsClamped) {
    std::unique_ptr<menu::PLRingProcessBar> ring(menu::PLRingProcessBar::cardRing(nullptr));
    EXPECT_DOUBLE_EQ(ring->arcSpanDegrees(), 260) << "260 to 0 degrees leaves a gap of 100";
    EXPECT_TRUE(ring->shouldFlip());
    EXPECT_DOUBLE_EQ(ring->lineWidth(), 8);
    ring->setValueString(QStringLiteral("42"));
    struct Case {
        double in, stored;
    } cases[] = {{0.5, 0.5}, {-0.2, 0}, {1.7, 1}, {0.25, 0.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        ring->setProgress(c.in);
        EXPECT_DOUBLE_EQ(ring->progress(), c.stored);
        EXPECT_EQ(valueText(*ring), "42") << "the value text is the caller's";
    }
}

// On a 104-point-square ring with no value text, the detail label's centre sits 8 points below the
// content centre, within one point.
TEST(menuPLRingProcessBar, DetailAloneIsCentred) {
    menu::PLRingProcessBar ring(QRect(0, 0, 104, 104));
    ring.setValueString(std::optional<QString>());
    ring.setDetailString(QStringLiteral("GB"));
    const QRectF content = ring.contentRect();
    const QRectF detail = ring.detailTextFrame();
    EXPECT_NEAR(detail.center().y(), content.center().y() + 8, 1.0) << "8 points below where a value would end";
}

// Usage is given in percent. 12.34 shows "12.3%" at progress 0.1234. 99.96 rounds to "100%" while
// the arc keeps 0.9996. 140 is capped at "100%" with progress 1. Whole values drop the decimal, so
// 50 shows "50%".
TEST_F(PLTrayCardTest, TrayCpuViewUsageTexts) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        double totalUsage;
        const char* value;
        double progress;
    } cases[] = {{12.34, "12.3%", 0.1234},
                 {0, "0%", 0},
                 {50, "50%", 0.5},
                 {99.96, "100%", 0.9996},
                 {100, "100%", 1},
                 {140, "100%", 1}};
    // The detail under the ring is set at construction to the localized "cpu.used" text and does
    // not change with usage.
    PLTrayCpuView card;
    EXPECT_EQ(detailText(*card.progressView()), localized("cpu.used"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.totalUsage);
        card.showUsage(c.totalUsage);
        EXPECT_EQ(valueText(*card.progressView()), c.value);
        EXPECT_NEAR(card.progressView()->progress(), c.progress, 1e-6);
    }
}

// usageText takes a fraction: 0.1234 becomes "12,3" under German. The separator therefore comes
// from the default QLocale, and the percent sign is not part of this text.
TEST(PLTrayCpuView, DecimalsFollowTheLocale) {
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(PLTrayCpuView::usageText(0.1234f), "12,3");
}

TEST(PLTrayDiskView, DecimalUnits) {
    struct Case {
        double bytes;
        const char* number;
        const char* unit;
    } cases[] = {{0, "0.0", "B"},           {999, "999.0", "B"},          {1000, "1.0", "KB"},
                 {999'949, "999.9", "KB"},  {1.5e6, "1.5", "MB"},         {2.5e9, "2.5", "GB"},
                 {1e12, "1.0", "TB"},       {3.25e15, "3250.0", "TB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(PLTrayDiskView::convertBytes(c.bytes), c.number);
        EXPECT_EQ(PLTrayDiskView::convertBytesToUnit(c.bytes), c.unit);
    }
}

// showSpace takes the total and then the free space. 1 TB total with 250 GB free leaves 750 GB
// used, so the ring shows "750.0" and "GB" at progress 0.75. The label instead formats the free
// 250.0 GB through "disk.format".
TEST_F(PLTrayCardTest, TrayDiskViewRingShowsTheUsedSpaceAndTheLabelTheFree) {
    const auto root = kxptest::TestEnvironment::current().tmp();
    DiskSpecificationsViewModel disk(root, root);
    PLTrayDiskView card(nullptr, &disk);
    EXPECT_EQ(card.diskNameLabel()->text(), localized("disk.used"));
    card.showSpace(1'000'000'000'000, 250'000'000'000);
    EXPECT_EQ(valueText(*card.progressView()), "750.0");
    EXPECT_EQ(detailText(*card.progressView()), "GB");
    EXPECT_DOUBLE_EQ(card.progressView()->progress(), 0.75);
    EXPECT_EQ(card.diskUsedLabel()->text().toStdString(),
              StringExtension::format(Localize::localizedString("disk.format"), {std::string("250.0"), std::string("GB")}));
    EXPECT_TRUE(card.diskUsedLabel()->text().contains("250.0"));

    // Total 1,000,999 with 999 free leaves exactly 1,000,000 bytes used, which the ring shows as
    // "1.0 MB". The label shows the free 999 bytes as "999.0".
    card.showSpace(1'000'999, 999);
    EXPECT_TRUE(card.diskUsedLabel()->text().contains("999.0")) << card.diskUsedLabel()->text().toStdString();
    EXPECT_EQ(valueText(*card.progressView()), "1.0");
    EXPECT_EQ(detailText(*card.progressView()), "MB");
}

// The model's second path names a folder that does not exist, so updateData ends with progress 0
// and "0.0". usedShare returns 0 for a zero total and for a negative first argument.
TEST(PLTrayDiskView, AVolumeThatCannotBeAskedShowsZero) {
    const auto tmp = kxptest::TestEnvironment::current().tmp();
    DiskSpecificationsViewModel disk(tmp, tmp / "no-such-volume");
    PLTrayDiskView card(nullptr, &disk);
    card.updateData(QString());
    EXPECT_EQ(card.progressView()->progress(), 0);
    EXPECT_EQ(valueText(*card.progressView()), "0.0");
    EXPECT_EQ(PLTrayDiskView::usedShare(0, 0), 0);
    EXPECT_EQ(PLTrayDiskView::usedShare(-5, 10), 0);
}

// Rates are divided by 1024. They stay in KB/s up to and including 1024 KB/s and switch to MB/s
// above that: 1,048,576 B/s shows "1024.0 KB/s", while 1,049,600 B/s (1025 KB/s) shows "1.0 MB/s".
// Upload and download format alike.
TEST(PLTrayNetworkView, RatesInKilobytesUpToOneMegabyte) {
    struct Case {
        float bytesPerSecond;
        const char* value;
        const char* unit;
    } cases[] = {{0, "0.0", "KB/s"},
                 {1536, "1.5", "KB/s"},
                 {1048576, "1024.0", "KB/s"},  // exactly 1,024 KB/s stays in kilobytes
                 {1049600, "1.0", "MB/s"},
                 {2097152, "2.0", "MB/s"}};
    PLTrayNetworkView card;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytesPerSecond);
        card.calUploadSpeed(c.bytesPerSecond);
        card.calDownloadSpeed(c.bytesPerSecond);
        EXPECT_EQ(card.uploadValueLabel()->text(), c.value);
        EXPECT_EQ(card.uploadUnitLabel()->text(), c.unit);
        EXPECT_EQ(card.downloadValueLabel()->text(), c.value);
        EXPECT_EQ(card.downloadUnitLabel()->text(), c.unit);
    }
}

// The junk card starts with the same button text it shows for no size, a "B" detail and zero
// progress, and updateData alone changes none of these.
TEST_F(PLTrayCardTest, TrayRubbishViewEmptyUntilASizeArrives) {
    PLTrayRubbishView card;
    EXPECT_EQ(card.rubbishBtn()->text(), "扫描");
    EXPECT_EQ(detailText(*card.progressView()), "B");
    EXPECT_EQ(card.progressView()->progress(), 0);
    card.updateData(QString());
    EXPECT_EQ(card.rubbishBtn()->text(), "扫描") << "nothing feeds the junk card";

    struct Case {
        std::optional<std::uint64_t> bytes;
        const char* button;
        const char* value;
        const char* unit;
        double progress;
    } cases[] = {{1'500'000'000, "清理", "1.5", "GB", 1},
                 {2'000'000'000'000, "清理", "2000.0", "GB", 1},
                 {999, "清理", "999.0", "B", 1},
                 {0, "扫描", nullptr, "B", 0},
                 {std::nullopt, "扫描", nullptr, "B", 0}};
    // Any positive size switches the button text and fills the ring completely. GB is the top unit
    // here, so 2e12 bytes reads "2000.0 GB", and 999 bytes reads "999.0 B". Zero and nullopt both
    // bring back the first button text, "B" and zero progress.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        card.updataGarbageWithTotalFileSize(c.bytes);
        EXPECT_EQ(card.rubbishBtn()->text(), c.button);
        // The value is checked only where the row gives one; the empty-size rows leave it
        // unspecified.
        if (c.value) {
            EXPECT_EQ(valueText(*card.progressView()), c.value);
        }
        EXPECT_EQ(detailText(*card.progressView()), c.unit);
        EXPECT_EQ(card.progressView()->progress(), c.progress);
    }
}

// Grabs a 150 by 170 card. A pixel near the top centre is compared with the card's ground colour
// after masking off alpha, and the top-left pixel must be mostly transparent because of the
// rounded corner.
TEST(PLBaseGradientView, CardGroundAndCorners) {
    PLTrayNetworkView card;
    card.resize(150, 170);
    const QImage image = card.grab().toImage();
    EXPECT_EQ(image.pixelColor(75, 4).rgb() & 0xFFFFFF, 0x2D3A53u);
    EXPECT_LT(image.pixelColor(0, 0).alpha(), 128) << "rounded corner";
}

// Seven processes are listed, with the main application's name last so that it uses the most
// memory. The card shows the five largest while skipping the main one, so it lists F down to B.
// The main name must be non-empty, or the exclusion would not be tested.
TEST_F(PLTrayCardTest, TrayMemoryViewListsTheLargestButNeverTheMainApplication) {
    const std::string mainName = NSBundleExtension::pl_mainAppName().value_or("");
    ASSERT_FALSE(mainName.empty());
    kxptest::HostFixture host;
    // The main application has the most memory of all.
    kxptest::fillProcessTable(host, {"A", "B", "C", "D", "E", "F", mainName});
    PLTrayMemoryView card;
    card.updateProcess(QString());
    QStringList names;
    for (auto* row : card.tableView()->rows()) names << row->nameLabel()->text();
    EXPECT_EQ(names, (QStringList{"F", "E", "D", "C", "B"}));
    EXPECT_EQ(card.tableView()->rowHeight(), 28);

    // Hovering a row freezes the list: updatePorcesses reports false, and a refresh over a
    // one-process table still shows five rows. After Leave, the next update replaces them with the
    // single row X.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(card.tableView()->rows().front(), &enter);
    EXPECT_FALSE(card.updatePorcesses());
    kxptest::fillProcessTable(host, {"X"});
    card.updateProcess(QString());
    EXPECT_EQ(card.tableView()->rows().size(), 5u) << "the list stands still under the pointer";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card.tableView()->rows().front(), &leave);
    card.updateProcess(QString());
    ASSERT_EQ(card.tableView()->rows().size(), 1u);
    EXPECT_EQ(card.tableView()->rows().front()->nameLabel()->text(), "X");
}

// The window deletes the card through its parent. Clicking release disables the button until the
// popover shows and then enables it again. The tip reports the cleanup amount and the observation
// flags are unchanged. The popover is still shown at 2.9 seconds and gone after 3.1, so it lasts
// about three seconds.
TEST_F(PLTrayCardTest, TrayMemoryViewUsageAndReleaseReport) {
    kxptest::FakeClock clock;
    AnimationScale::set(0);  // the tip closes without a fade
    QWidget window;
    window.resize(400, 260);
    auto* card = new PLTrayMemoryView(&window);
    card->setGeometry(0, 0, 346, 220);
    window.show();
    card->updateData(QString());
    EXPECT_TRUE(card->cpuLabel()->text().endsWith('%'));
    EXPECT_EQ(card->progressView()->trackColor().rgb() & 0xFFFFFF, 0x1D2B40u);

    const auto flags = Observer::sharedInstance().observationFlags();
    card->releaseButton()->click();
    EXPECT_FALSE(card->releaseButton()->isEnabled());
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return card->popover() && card->popover()->isShown(); }));
    EXPECT_TRUE(card->releaseButton()->isEnabled());
    EXPECT_EQ(card->contentvc()->tipsLabel()->property("plainTips").toString(), "本次清理 0 内存");
    EXPECT_EQ(Observer::sharedInstance().observationFlags(), flags);
    clock.advanceSeconds(2.9);
    kxptest::MainQueue::drain();
    EXPECT_TRUE(card->popover()->isShown());
    clock.advanceSeconds(0.2);
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return !card->popover()->isShown(); }));
}

// At animation scale 1, setProgress(0.5) first leaves the shown progress at 0 while the fill
// animates; at scale 0 it jumps. Inputs are clamped: 2 gives 1, and both -1 and NaN give 0. Inside
// the 102 by 20 bar the fill starts 1 point in and 6 down, is 8 high and is 100 times the shown
// progress wide.
TEST(PLGradientProgressBar, FillGrowsToTheClampedProgress) {
    PLGradientProgressBar bar;
    bar.resize(102, 20);
    AnimationScale::set(1);
    bar.setProgress(0.5);
    EXPECT_EQ(bar.shownProgress(), 0) << "the fill moves over 1.5 seconds";
    AnimationScale::set(0);
    struct Case {
        double in, shown;
    } cases[] = {{0.5, 0.5}, {2, 1}, {-1, 0}, {std::nan(""), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        bar.setProgress(c.in);
        EXPECT_EQ(bar.shownProgress(), c.shown);
        EXPECT_EQ(bar.fillRect(), QRectF(1, 6, 100 * c.shown, 8));
    }
    // At half fill, x = 10 lies inside the fill and x = 80 lies on the bare track beyond it.
    bar.setProgress(0.5);
    const QImage image = bar.grab().toImage();
    EXPECT_GT(image.pixelColor(10, 10).green(), 150) << "green at the start of the fill";
    EXPECT_EQ(image.pixelColor(80, 10).rgb() & 0xFFFFFF, 0x1A2940u) << "the track past the fill";
}

// The popover gives the cards less height than they were drawn for: nothing may overlap there.
TEST(PLTrayCardLayout, LowCardsKeepTheirPartsApart) {
    // For each height at width 164: the disk ring stays inside the card, overlaps neither label,
    // and has a diameter 12 less than its width. The network card's upload and download groups
    // must not touch, and the upload value must not overlap its unit.
    for (const int height : {90, 110, 170}) {
        SCOPED_TRACE(height);
        PLTrayDiskView disk;
        disk.resize(164, height);
        disk.show();  // a hidden widget gets its resize only when shown
        const QRect ring = disk.progressView()->geometry();
        EXPECT_TRUE(disk.rect().contains(ring));
        EXPECT_FALSE(ring.intersects(disk.diskNameLabel()->geometry()));
        EXPECT_FALSE(ring.intersects(disk.diskUsedLabel()->geometry()));
        EXPECT_NEAR(disk.progressView()->ringRadius() * 2, ring.width() - 12, 1e-6) << "the ring is drawn to its size";

        PLTrayNetworkView network;
        network.resize(164, height);
        network.show();
        const QRect up = network.uploadValueLabel()->geometry().united(network.uploadUnitLabel()->geometry());
        const QRect down = network.downloadValueLabel()->geometry().united(network.downloadUnitLabel()->geometry());
        EXPECT_FALSE(up.intersects(down));
        EXPECT_FALSE(network.uploadValueLabel()->geometry().intersects(network.uploadUnitLabel()->geometry()));
        EXPECT_TRUE(network.rect().contains(up.united(down)));
    }
}
