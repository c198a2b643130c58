#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Error.h"
#include "MountTable.h"

namespace platform {

// Cumulative ticks of one processor (or all of them) since start-up, as /proc/stat counts them.
struct CpuTicks {
    std::int64_t user = 0;
    std::int64_t nice = 0;
    std::int64_t system = 0;
    std::int64_t idle = 0;
    std::int64_t iowait = 0;
    std::int64_t irq = 0;
    std::int64_t softirq = 0;
    std::int64_t steal = 0;
};

struct CpuLoad {
    CpuTicks total;
    std::vector<CpuTicks> processors;  // cpu0, cpu1 … in that order
};

// /proc/meminfo in bytes (its kB × 1024); a line the kernel does not have reads 0.
struct MemoryCounters {
    std::int64_t memTotal = 0;
    std::int64_t memFree = 0;
    std::int64_t memAvailable = 0;
    std::int64_t buffers = 0;
    std::int64_t cached = 0;
    std::int64_t activeAnon = 0;
    std::int64_t inactiveAnon = 0;
    std::int64_t activeFile = 0;
    std::int64_t inactiveFile = 0;
    std::int64_t unevictable = 0;
    std::int64_t shmem = 0;
    std::int64_t sReclaimable = 0;
    std::int64_t sUnreclaim = 0;
    std::int64_t kernelStack = 0;
    std::int64_t pageTables = 0;
    std::int64_t zswap = 0;  // compressed size of the zswap pool
    std::int64_t swapTotal = 0;
    std::int64_t swapFree = 0;
};

struct InterfaceCounters {
    std::string name;
    std::int64_t receivedBytes = 0;
    std::int64_t receivedPackets = 0;
    std::int64_t sentBytes = 0;
    std::int64_t sentPackets = 0;
    // /sys/class/net/<name> leads below /sys/devices/virtual: a tunnel, bridge, veth, dummy …
    bool isVirtual = false;
};

// One folder of /sys/class/power_supply; absent files stay absent. Units are the kernel's:
// µWh, µAh, µV, µA, µW, tenths of a degree Celsius.
struct PowerSupply {
    std::string name;  // the folder name, "BAT0", "AC" …
    std::string type;  // "Battery", "Mains", "USB" …
    std::string status;  // "Charging", "Discharging", "Full", "Not charging", "Unknown"
    std::string serialNumber;
    std::string modelName;
    std::string manufacturer;
    std::string health;
    std::string scope;  // "System", "Device" (a mouse, keyboard or pad), or empty
    std::optional<bool> present;
    std::optional<bool> online;
    std::optional<std::int64_t> capacity;  // percent
    std::optional<std::int64_t> energyNow;
    std::optional<std::int64_t> energyFull;
    std::optional<std::int64_t> energyFullDesign;
    std::optional<std::int64_t> chargeNow;
    std::optional<std::int64_t> chargeFull;
    std::optional<std::int64_t> chargeFullDesign;
    std::optional<std::int64_t> cycleCount;
    std::optional<std::int64_t> voltageNow;
    std::optional<std::int64_t> currentNow;
    std::optional<std::int64_t> powerNow;
    std::optional<std::int64_t> temperature;
};

struct PowerSources {
    std::vector<PowerSupply> batteries;  // the machine's own, by folder name; peripherals left out
    std::optional<bool> externalPowerOnline;  // some mains/USB adapter is online; absent without adapters
};

// Task figures of one process from /proc/<pid>/stat.
struct ProcessSample {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;  // the kernel's command name (at most 15 bytes)
    char state = '?';
    std::int64_t userTicks = 0;    // clock ticks
    std::int64_t systemTicks = 0;  // clock ticks
    std::int64_t startTicks = 0;   // clock ticks after boot
    std::int64_t threads = 0;
    std::int64_t residentSize = 0;  // bytes
    double userTime = 0;    // seconds
    double systemTime = 0;  // seconds
};

// Size of a file system and the bytes an ordinary user may still write to it.
struct VolumeSpace {
    std::int64_t totalBytes = 0;
    std::int64_t availableBytes = 0;
};

// Readings of the running machine from /proc and /sys under a root folder ("/" in the programs,
// a fixture tree in tests). Each reading opens its files afresh; nothing is cached but the
// page size and clock-tick rate given or taken at construction.
class HostStatistics {
public:
    // pageSize/clockTicks 0: the running system's (sysconf).
    explicit HostStatistics(std::filesystem::path root = "/", std::int64_t pageSize = 0,
                            std::int64_t clockTicks = 0);
    virtual ~HostStatistics() = default;

    // The instance the statistics samplers read; tests install one on a fixture tree.
    static std::shared_ptr<HostStatistics> current();
    static void setCurrent(std::shared_ptr<HostStatistics> statistics);  // nullptr: back to "/"

    const std::filesystem::path& root() const { return root_; }
    std::int64_t pageSize() const { return pageSize_; }
    std::int64_t clockTicksPerSecond() const { return clockTicks_; }

    Result<CpuLoad> cpuLoad() const;
    Result<MemoryCounters> memory() const;
    // MemTotal in bytes, 0 when /proc/meminfo cannot be read. Read once: it does not change.
    std::int64_t physicalMemory() const;
    // Every interface but the loopback "lo"; an interface without a /sys/class/net entry counts
    // as physical.
    Result<std::vector<InterfaceCounters>> networkInterfaces() const;
    // A machine without a power-supply class has neither batteries nor adapters.
    PowerSources powerSources() const;
    Result<ProcessSample> processSample(pid_t pid) const;

    // Every mount in the table's order; lines it cannot read are left out.
    Result<std::vector<MountEntry>> mounts() const;
    // The mount holding `path` (absolute, as the running system sees it): the deepest mount point
    // above it, and of two on the same point the later, which hides the other. Absent when the
    // table cannot be read or names none.
    std::optional<MountEntry> mountHolding(const std::filesystem::path& path) const;
    // The file system holding `path` (statvfs); a test gives its own disks.
    virtual Result<VolumeSpace> volumeSpace(const std::filesystem::path& path) const;

private:
    std::filesystem::path root_;
    std::int64_t pageSize_;
    std::int64_t clockTicks_;
    mutable std::atomic<std::int64_t> physicalMemory_{0};
};

}  // namespace platform
