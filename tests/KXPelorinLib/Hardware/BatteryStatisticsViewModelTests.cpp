/*
 * Checks BatteryStatisticsViewModel, which reads power supplies through a HostFixture that writes
 * fake entries under sys/class/power_supply. Each test writes supply attributes, calls update() to
 * take a new sample, and then reads the view model's accessors and the BatteryStatisticsModel
 * returned by statistics(). The cases cover percentages from capacity, energy or charge counters,
 * charging and power state from the status and adapters, time estimates from the rate, choosing
 * which battery to read, and a battery that disappears or appears between updates.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "HostFixture.h"
#include "KXPelorinLib/Hardware/BatteryStatisticsModel.h"
#include "KXPelorinLib/Hardware/BatteryStatisticsViewModel.h"

using kxptest::HostFixture;

namespace {

// dynamic_pointer_cast gives null when statistics() is empty or holds another type. Tests that
// dereference the result without checking it first need a battery to be present.
std::shared_ptr<BatteryStatisticsModel> sampleOf(const BatteryStatisticsViewModel& viewModel) {
    return std::dynamic_pointer_cast<BatteryStatisticsModel>(viewModel.statistics());
}

}  // namespace

// capacity is the capacity file read directly, out of a maximum of 100. Time to full is (50 −
// 28.5) Wh = 21.5 Wh at 15 W, which is 1.433 h or 86 minutes. Time to empty is 0 while the battery
// charges.
TEST(BatteryStatisticsViewModel, ChargingBatteryOnMains) {
    HostFixture host;
    host.supply("AC", "type", "Mains").supply("AC", "online", "1");
    host.supply("BAT0", "type", "Battery")
        .supply("BAT0", "present", "1")
        .supply("BAT0", "status", "Charging")
        .supply("BAT0", "capacity", "57")
        .supply("BAT0", "energy_now", "28500000")
        .supply("BAT0", "energy_full", "50000000")
        .supply("BAT0", "power_now", "15000000")
        .supply("BAT0", "serial_number", "4711")
        .supply("BAT0", "health", "Good");
    BatteryStatisticsViewModel viewModel;
    viewModel.update();
    EXPECT_TRUE(viewModel.isPresent());
    EXPECT_TRUE(viewModel.isCharging());
    EXPECT_FALSE(viewModel.isCharged());
    EXPECT_EQ(viewModel.capacity(), 57);
    EXPECT_EQ(viewModel.maximumCapacity(), 100);
    EXPECT_DOUBLE_EQ(viewModel.usage(), 57.0);
    EXPECT_EQ(viewModel.state(), "AC Power");
    EXPECT_EQ(viewModel.timeToFull(), 86) << "21.5 Wh at 15 W";
    EXPECT_EQ(viewModel.timeToEmpty(), 0);
    auto sample = sampleOf(viewModel);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->name, "BAT0");
    EXPECT_EQ(sample->serialNumber, "4711");
    EXPECT_EQ(sample->health, "Good");
    EXPECT_FALSE(sample->timestamp().has_value()) << "the battery sampler sets no timestamp";
}

// With no capacity file, the percentage is charge_now / charge_full = 2'000'000 / 4'000'000 = 50,
// while maximumCapacity reports the raw counter. The negative current is taken by its size:
// 2'000'000 / 1'000'000 = 2 h, which is 120 minutes to empty.
TEST(BatteryStatisticsViewModel, DischargingBatteryWithChargeCounters) {
    // No capacity file; a driver that reports the discharge current as negative.
    HostFixture host;
    host.supply("AC", "type", "Mains").supply("AC", "online", "0");
    host.supply("BAT1", "type", "Battery")
        .supply("BAT1", "status", "Discharging")
        .supply("BAT1", "charge_now", "2000000")
        .supply("BAT1", "charge_full", "4000000")
        .supply("BAT1", "current_now", "-1000000");
    BatteryStatisticsViewModel viewModel;
    viewModel.update();
    EXPECT_TRUE(viewModel.isPresent()) << "a battery without a present file is present";
    EXPECT_FALSE(viewModel.isCharging());
    EXPECT_FALSE(viewModel.isCharged());
    EXPECT_EQ(viewModel.capacity(), 50) << "a percentage, not the raw counter";
    EXPECT_EQ(viewModel.maximumCapacity(), 4000000);
    EXPECT_DOUBLE_EQ(viewModel.usage(), 50.0);
    EXPECT_EQ(viewModel.state(), "Battery Power");
    EXPECT_EQ(viewModel.timeToEmpty(), 120);
    EXPECT_EQ(viewModel.timeToFull(), 0);
    auto sample = sampleOf(viewModel);
    EXPECT_FALSE(sample->serialNumber.has_value());
    EXPECT_FALSE(sample->health.has_value());
}

// With no power or current rate, both times are 0. Only "Full" counts as charged and only
// "Charging" as charging. The state is "AC Power" when an adapter is online, or when no adapter is
// listed but the battery is charging. Removing power_supply first means only the supplies written
// in this row exist.
TEST(BatteryStatisticsViewModel, StatesWithoutRatesOrAdapters) {
    struct Case {
        const char* what;
        const char* status;
        const char* adapterOnline;  // nullptr: no adapter
        bool charged, charging;
        const char* state;
    } cases[] = {
        {"full on mains", "Full", "1", true, false, "AC Power"},
        {"not charging on mains", "Not charging", "1", false, false, "AC Power"},
        {"charging, no adapter listed", "Charging", nullptr, false, true, "AC Power"},
        {"discharging, no adapter listed", "Discharging", nullptr, false, false, "Battery Power"},
        {"adapter says offline", "Unknown", "0", false, false, "Battery Power"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostFixture host;
        host.remove("sys/class/power_supply");
        host.supply("BAT0", "type", "Battery").supply("BAT0", "status", c.status).supply("BAT0", "capacity", "80");
        if (c.adapterOnline) host.supply("ADP1", "type", "Mains").supply("ADP1", "online", c.adapterOnline);
        BatteryStatisticsViewModel viewModel;
        viewModel.update();
        EXPECT_EQ(viewModel.isCharged(), c.charged);
        EXPECT_EQ(viewModel.isCharging(), c.charging);
        EXPECT_EQ(viewModel.state(), c.state);
        EXPECT_EQ(viewModel.timeToFull(), 0);
        EXPECT_EQ(viewModel.timeToEmpty(), 0);
        EXPECT_DOUBLE_EQ(viewModel.usage(), 80.0);
    }
}

// Supplies are taken in name order, so BAT0 is read even though it was written after BAT1.
TEST(BatteryStatisticsViewModel, TheFirstBatteryByNameIsRead) {
    HostFixture host;
    host.supply("BAT1", "type", "Battery").supply("BAT1", "capacity", "10");
    host.supply("BAT0", "type", "Battery").supply("BAT0", "capacity", "90");
    BatteryStatisticsViewModel viewModel;
    viewModel.update();
    EXPECT_EQ(viewModel.capacity(), 90);
    EXPECT_EQ(sampleOf(viewModel)->name, "BAT0");
}

// A mains adapter alone does not count as a battery: statistics is null, every number is 0, and
// state is nullopt. Each update reads the supplies again, so a battery added later is found by the
// next call.
TEST(BatteryStatisticsViewModel, WithoutBatteryTheViewModelIsEmpty) {
    for (bool adapter : {false, true}) {
        SCOPED_TRACE(adapter ? "mains adapter only" : "no power supplies at all");
        HostFixture host;
        host.remove("sys/class/power_supply");
        if (adapter) host.supply("AC", "type", "Mains").supply("AC", "online", "1");
        BatteryStatisticsViewModel viewModel;
        viewModel.update();
        EXPECT_EQ(viewModel.statistics(), nullptr);
        EXPECT_FALSE(viewModel.isPresent());
        EXPECT_FALSE(viewModel.isCharged());
        EXPECT_FALSE(viewModel.isCharging());
        EXPECT_EQ(viewModel.capacity(), 0);
        EXPECT_EQ(viewModel.maximumCapacity(), 0);
        EXPECT_EQ(viewModel.usage(), 0);
        EXPECT_EQ(viewModel.state(), std::nullopt);
        EXPECT_EQ(viewModel.timeToFull(), 0);
        EXPECT_EQ(viewModel.timeToEmpty(), 0);

        // A battery that appears later is picked up with the next cycle.
        host.supply("BAT0", "type", "Battery").supply("BAT0", "capacity", "50");
        viewModel.update();
        ASSERT_NE(viewModel.statistics(), nullptr);
        EXPECT_EQ(viewModel.capacity(), 50);
    }
}

// energy_now / energy_full as a whole percent: 41.23 / 50 is 82.46, which gives 82. 52 / 50 is
// capped at 100. A full value of 0 gives 0 instead of dividing by zero.
TEST(BatteryStatisticsViewModel, EnergyCountersOnlyGiveAPercentage) {
    struct Case {
        const char* now;
        const char* full;
        std::int64_t percent;
    } cases[] = {{"41230000", "50000000", 82}, {"0", "50000000", 0}, {"52000000", "50000000", 100}, {"5", "0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        HostFixture host;
        host.supply("BAT0", "type", "Battery").supply("BAT0", "energy_now", c.now).supply("BAT0", "energy_full", c.full);
        BatteryStatisticsViewModel viewModel;
        viewModel.update();
        EXPECT_EQ(viewModel.capacity(), c.percent);
    }
}

// A supply whose scope is Device is skipped even when it is the only battery. A System-scoped
// battery added later is the one read.
TEST(BatteryStatisticsViewModel, PeripheralBatteriesAreNotTheMachines) {
    HostFixture host;
    host.supply("hidpp_battery_0", "type", "Battery")
        .supply("hidpp_battery_0", "scope", "Device")
        .supply("hidpp_battery_0", "capacity", "30");
    BatteryStatisticsViewModel viewModel;
    viewModel.update();
    EXPECT_EQ(viewModel.statistics(), nullptr) << "a mouse alone is no system battery";

    host.supply("BAT0", "type", "Battery").supply("BAT0", "scope", "System").supply("BAT0", "capacity", "64");
    viewModel.update();
    EXPECT_EQ(viewModel.capacity(), 64);
    EXPECT_EQ(sampleOf(viewModel)->name, "BAT0") << "the mouse sorts first by name but is skipped";
}

// When the battery folder is removed, that update gives a null sample, but the next update reads
// the battery again and sees the new capacity of 71.
TEST(BatteryStatisticsViewModel, OneFailedReadDoesNotEndTheKind) {
    HostFixture host;
    host.supply("BAT0", "type", "Battery").supply("BAT0", "capacity", "70");
    BatteryStatisticsViewModel viewModel;
    viewModel.update();
    ASSERT_EQ(viewModel.capacity(), 70);
    host.remove("sys/class/power_supply/BAT0");
    viewModel.update();
    EXPECT_EQ(viewModel.statistics(), nullptr);
    host.supply("BAT0", "type", "Battery").supply("BAT0", "capacity", "71");
    viewModel.update();
    EXPECT_EQ(viewModel.capacity(), 71);
}

// Before any update, statistics already holds a sample. Its usage reads 0 because 0 of 0 is
// treated as 0, and state is nullopt.
TEST(BatteryStatisticsViewModel, FreshViewModelReadsZeroUsage) {
    BatteryStatisticsViewModel viewModel;
    EXPECT_NE(viewModel.statistics(), nullptr);
    EXPECT_EQ(viewModel.usage(), 0) << "0 of 0 reads as 0";
    EXPECT_EQ(viewModel.state(), std::nullopt);
}
