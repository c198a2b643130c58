/*
 * Takes one reading of the first battery the host reports and fills a fresh model with it. The
 * capacity prefers the kernel's percentage, then the energy counters, then the charge counters.
 * Each source is used only when all of its fields are present. Charge state and time estimates
 * compare the battery's status against the words "Full", "Charging" and "Discharging".
 */
#include "BatteryStatisticsModel.h"

#include <cstdlib>

#include "Platform/HostStatistics.h"

namespace {

// An unreported serial number or health becomes absent rather than empty.
std::optional<std::string> textOf(const std::string& value) {
    if (value.empty()) return std::nullopt;
    return value;
}

// Minutes to move `amount` at `rate` (µWh at µW, or µAh at µA); 0 when there is no rate.
std::int64_t minutesFor(std::int64_t amount, std::int64_t rate) {
    rate = std::llabs(rate);  // some drivers report a discharging current as negative
    if (amount <= 0 || rate <= 0) return 0;
    // For example 30000000 µWh at 15000000 µW gives 30000000 * 60 / 15000000 = 120 minutes;
    // integer division rounds down.
    return amount * 60 / rate;
}

}  // namespace

std::shared_ptr<StatisticsModel> BatteryStatisticsModel::sample() {
    auto sources = platform::HostStatistics::current()->powerSources();
    if (sources.batteries.empty()) return nullptr;
    const auto& battery = sources.batteries.front();

    auto reading = std::make_shared<BatteryStatisticsModel>();
    // A battery that does not say whether it is present counts as present.
    reading->isPresent = battery.present.value_or(true);
    reading->isCharged = battery.status == "Full";
    reading->isCharging = battery.status == "Charging";

    // The kernel's own percentage first; energy or charge counters where a driver has no such file.
    if (battery.capacity) {
        // A percentage is stored against 100, so the ratio still reads as the charge.
        reading->currentCapacity = *battery.capacity;
        reading->maximumCapacity = 100;
    } else if (battery.energyNow && battery.energyFull) {
        reading->currentCapacity = *battery.energyNow;
        reading->maximumCapacity = *battery.energyFull;
    } else if (battery.chargeNow && battery.chargeFull) {
        reading->currentCapacity = *battery.chargeNow;
        reading->maximumCapacity = *battery.chargeFull;
    }

    reading->name = battery.name;
    // The host's external power flag decides when it is reported; otherwise any status but
    // Discharging, Full or unknown included, counts as external power.
    bool onExternalPower = sources.externalPowerOnline.value_or(battery.status != "Discharging");
    reading->state = onExternalPower ? "AC Power" : "Battery Power";

    std::optional<std::int64_t> now, full, rate;
    // Energy is paired with power and charge with current, so the time estimate never mixes units.
    if (battery.energyNow && battery.energyFull && battery.powerNow) {
        now = battery.energyNow, full = battery.energyFull, rate = battery.powerNow;
    } else if (battery.chargeNow && battery.chargeFull && battery.currentNow) {
        now = battery.chargeNow, full = battery.chargeFull, rate = battery.currentNow;
    }
    // At most one estimate is set, since the status cannot be both Charging and Discharging;
    // without a complete set of counters both stay 0.
    if (rate && reading->isCharging) reading->timeToFull = minutesFor(*full - *now, *rate);
    if (rate && battery.status == "Discharging") reading->timeToEmpty = minutesFor(*now, *rate);

    reading->serialNumber = textOf(battery.serialNumber);
    reading->health = textOf(battery.health);
    return reading;
}
