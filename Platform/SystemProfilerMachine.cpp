/*
 * Gathers a machine's hardware and memory records from files below root: DMI attributes, the
 * device-tree model, proc/cpuinfo, sysfs CPU topology, cpufreq and cache folders, and udev's
 * memory-device properties. hardwareOverview combines these sources, falling back to coarser ones
 * when the finer ones are absent; for total memory, for example, it uses module sizes first and
 * the kernel's figure from HostStatistics otherwise. memoryItems reuses the same module list.
 * Helpers return nothing or an empty container when their source is missing, and callers then
 * leave the field out.
 */
#include "SystemProfilerMachine.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "HostStatistics.h"
#include "SystemProfilerText.h"

namespace platform::profiler {

namespace fs = std::filesystem;

namespace {

using Core = std::pair<std::int64_t, std::int64_t>;  // package id, core id

// One "key : value" block of /proc/cpuinfo per logical processor.
std::vector<std::map<std::string, std::string>> cpuinfo(const fs::path& root) {
    // Starts with one empty block so the first lines have a place to go. A line without a colon
    // opens a new block only when it is blank and the current block is non-empty, so runs of blank
    // lines do not create empty processors.
    std::vector<std::map<std::string, std::string>> processors(1);
    std::ifstream in(root / "proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            if (trimmed(line).empty() && !processors.back().empty()) processors.emplace_back();
            continue;
        }
        processors.back()[trimmed(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
    }
    // The block opened by a final blank line is dropped; an unreadable file gives an empty vector.
    if (processors.back().empty()) processors.pop_back();
    return processors;
}

// "0-3,8,10-11" → {0, 1, 2, 3, 8, 10, 11}; nothing for text that is no list.
std::set<std::int64_t> cpuList(const std::string& text) {
    std::set<std::int64_t> cpus;
    std::size_t start = 0;
    // Using "<=" lets the part after the last comma (or the whole text) be read; an empty part,
    // such as the one after a trailing comma, is skipped.
    while (start <= text.size()) {
        const auto end = std::min(text.find(',', start), text.size());
        const std::string part = trimmed(text.substr(start, end - start));
        long long first = 0, last = 0;
        char tail = 0;
        // The trailing %c catches leftover text: "10-11" yields 2 conversions, while "10-11x"
        // yields 3 and fails. A reversed range, or one spanning 65536 or more numbers, falls
        // through and, since it is not a plain number either, empties the whole result.
        if (std::sscanf(part.c_str(), "%lld-%lld%c", &first, &last, &tail) == 2 && first <= last && last - first < 65536) {
            for (auto cpu = first; cpu <= last; ++cpu) cpus.insert(cpu);
        } else if (std::sscanf(part.c_str(), "%lld%c", &first, &tail) == 1) {
            cpus.insert(first);
        } else if (!part.empty()) {
            // One bad part discards the whole list rather than returning a partial set.
            return {};
        }
        start = end + 1;
    }
    return cpus;
}

// Logical processor number → its physical core, from sysfs topology.
std::map<std::int64_t, Core> topology(const fs::path& root) {
    std::map<std::int64_t, Core> cores;
    std::error_code ec;
    for (fs::directory_iterator it(root / "sys/devices/system/cpu", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("cpu") || name.size() == 3 ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        const auto package = readInteger(it->path() / "topology/physical_package_id");
        const auto core = readInteger(it->path() / "topology/core_id");
        // Only cpuN folders with both topology ids are mapped; a CPU without them is ignored by
        // distinctCores.
        if (package && core) cores[std::stoll(name.substr(3))] = {*package, *core};
    }
    return cores;
}

// Hyperthread siblings 0 and 1 that share package 0, core 0 count as one core; listed CPUs absent
// from the topology map are skipped.
std::size_t distinctCores(const std::map<std::int64_t, Core>& cores, const std::set<std::int64_t>& cpus) {
    std::set<Core> distinct;
    for (auto cpu : cpus)
        if (auto it = cores.find(cpu); it != cores.end()) distinct.insert(it->second);
    return distinct.size();
}

// Physical cores as an integer, or "proc N:P:E" for a chip with performance and efficiency cores.
std::optional<Value> processorCount(const fs::path& root, const std::vector<std::map<std::string, std::string>>& info) {
    const auto cores = topology(root);
    std::set<Core> all;
    for (const auto& [cpu, core] : cores) all.insert(core);
    // Without sysfs topology, cpuinfo's "physical id" and "core id" pairs are used instead.
    if (all.empty()) {
        for (const auto& processor : info) {
            auto package = processor.find("physical id"), core = processor.find("core id");
            if (package != processor.end() && core != processor.end())
                all.insert({std::atoll(package->second.c_str()), std::atoll(core->second.c_str())});
        }
    }
    if (all.empty()) {
        // With no core ids at all, the number of cpuinfo blocks that contain a "processor" key is
        // reported.
        const auto logical = std::count_if(info.begin(), info.end(), [](auto& p) { return p.count("processor") != 0; });
        if (logical == 0) return std::nullopt;
        return Value(std::int64_t{logical});
    }
    const auto performance = readAttribute(root / "sys/devices/cpu_core/cpus");
    const auto efficiency = readAttribute(root / "sys/devices/cpu_atom/cpus");
    if (performance && efficiency) {
        const auto p = distinctCores(cores, cpuList(*performance));
        const auto e = distinctCores(cores, cpuList(*efficiency));
        // For example, 6 performance and 8 efficiency cores, 14 in all, give "proc 14:6:8". If
        // either list yields no known core, the plain integer below is used.
        if (p > 0 && e > 0) return Value("proc " + std::to_string(all.size()) + ":" + std::to_string(p) + ":" + std::to_string(e));
    }
    return Value(static_cast<std::int64_t>(all.size()));
}

std::string trimmedNumber(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    // With zero decimals "%.*f" prints no point, so the stripping only touches fractional output:
    // "2.40" becomes "2.4" and "3.00" becomes "3".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

std::string frequency(double megahertz) {
    // 2400 MHz gives "2.4 GHz"; 800 gives "800 MHz".
    if (megahertz >= 1000) return trimmedNumber(megahertz / 1000, 2) + " GHz";
    return trimmedNumber(megahertz, 0) + " MHz";
}

// The rated speed: cpufreq's base (or highest) frequency, else the speed the kernel last saw.
std::optional<std::string> processorSpeed(const fs::path& root, const std::vector<std::map<std::string, std::string>>& info) {
    const fs::path cpufreq = root / "sys/devices/system/cpu/cpu0/cpufreq";
    for (const char* file : {"base_frequency", "cpuinfo_max_freq"})
        if (auto kilohertz = readInteger(cpufreq / file); kilohertz && *kilohertz > 0)
            return frequency(static_cast<double>(*kilohertz) / 1000);
    if (!info.empty())
        if (auto mhz = info.front().find("cpu MHz"); mhz != info.front().end()) {
            const double value = std::atof(mhz->second.c_str());
            if (value > 0) return frequency(value);
        }
    return std::nullopt;
}

// "1280K" → "1280 KB", "12288K" → "12 MB".
std::optional<std::string> cacheSize(const std::string& text) {
    long long kilobytes = 0;
    char unit = 0, tail = 0;
    // Exactly two conversions means a number followed by a single unit character and nothing after
    // it: "12288K" passes, while "12288KB" and "12M" do not.
    if (std::sscanf(text.c_str(), "%lld%c%c", &kilobytes, &unit, &tail) != 2 || unit != 'K' || kilobytes <= 0)
        return std::nullopt;
    // Only exact multiples of 1024 become MB, so 1280 stays "1280 KB".
    if (kilobytes % 1024 == 0) return std::to_string(kilobytes / 1024) + " MB";
    return std::to_string(kilobytes) + " KB";
}

// The level-2 and level-3 caches of the first processor.
std::map<int, std::string> caches(const fs::path& root) {
    std::map<int, std::string> sizes;
    std::error_code ec;
    for (fs::directory_iterator it(root / "sys/devices/system/cpu/cpu0/cache", ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with("index")) continue;
        const auto level = readInteger(it->path() / "level");
        const auto type = readAttribute(it->path() / "type");
        const auto size = readAttribute(it->path() / "size");
        // Instruction caches are skipped, and the first usable entry per level wins; an entry
        // whose size fails to parse leaves the level open for a later index.
        if (!level || !size || type == "Instruction" || sizes.count(static_cast<int>(*level))) continue;
        if (auto text = cacheSize(*size)) sizes[static_cast<int>(*level)] = *text;
    }
    return sizes;
}

struct Module {
    std::map<std::string, std::string> fields;  // udev's MEMORY_DEVICE_<n>_<FIELD>
    std::optional<std::string> field(const std::string& name) const {
        auto it = fields.find(name);
        // Placeholder values count as missing, so callers simply leave the field out.
        if (it == fields.end() || isPlaceholder(it->second)) return std::nullopt;
        return it->second;
    }
    // A module is empty only when PRESENT is explicitly "0"; without a PRESENT key it counts as
    // installed.
    bool empty() const { return fields.count("PRESENT") && fields.at("PRESENT") == "0"; }
    std::int64_t size() const {
        auto it = fields.find("SIZE");
        // Empty modules and a missing SIZE give 0; atoll also gives 0 for non-numeric text, so
        // such modules add nothing to the total.
        return it == fields.end() || empty() ? 0 : std::atoll(it->second.c_str());
    }
};

// The memory devices udev found in the DMI tables, in their order.
std::vector<Module> memoryModules(const fs::path& root) {
    // Keyed by number, so modules come out in numeric order, with 2 before 10, whatever order udev
    // lists them in.
    std::map<long long, Module> modules;
    const std::string prefix = "MEMORY_DEVICE_";
    for (const auto& [key, value] : udevProperties(root, "+dmi:id")) {
        if (!key.starts_with(prefix)) continue;
        // "MEMORY_DEVICE_12_SIZE" gives number "12" and field "SIZE"; keys without a second
        // underscore or with a non-numeric number are skipped.
        const auto underscore = key.find('_', prefix.size());
        const std::string number = key.substr(prefix.size(), underscore - prefix.size());
        if (underscore == std::string::npos || number.empty() ||
            number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        modules[std::stoll(number)].fields[key.substr(underscore + 1)] = value;
    }
    std::vector<Module> ordered;
    for (auto& [number, module] : modules) ordered.push_back(std::move(module));
    return ordered;
}

Dict slotRecord(const Module& module) {
    Dict slot;
    const auto bank = module.field("BANK_LOCATOR");
    const auto locator = module.field("LOCATOR");
    // Bank "BANK 0" and locator "DIMM 0" give "BANK 0/DIMM 0"; with only one of them, that one is
    // the name.
    if (bank && locator) slot["_name"] = *bank + "/" + *locator;
    else if (bank || locator) slot["_name"] = bank ? *bank : *locator;
    if (module.empty()) {
        // An empty slot reports only its name and this size.
        slot["dimm_size"] = "empty";
        return slot;
    }
    if (module.size() > 0) slot["dimm_size"] = memorySize(module.size());
    if (auto maker = module.field("MANUFACTURER")) slot["dimm_manufacturer"] = *maker;
    if (auto type = module.field("TYPE")) slot["dimm_type"] = *type;
    auto speed = module.field("CONFIGURED_SPEED_MTS");
    // The configured speed is preferred; a missing or zero value falls back to SPEED_MTS, and a
    // zero there too leaves the speed out.
    if (!speed || *speed == "0") speed = module.field("SPEED_MTS");
    if (speed && *speed != "0") slot["dimm_speed"] = *speed + " MHz";
    if (auto part = module.field("PART_NUMBER")) slot["dimm_part_number"] = *part;
    return slot;
}

std::optional<std::string> deviceTreeModel(const fs::path& root) {
    auto model = readAttribute(root / "proc/device-tree/model");
    if (!model) return std::nullopt;
    model->erase(std::find(model->begin(), model->end(), '\0'), model->end());  // a C string in a file
    if (isPlaceholder(*model)) return std::nullopt;
    return model;
}

}  // namespace

Dict SystemProfilerMachine::hardwareOverview() const {
    Dict record{{"_name", "hardware_overview"}};
    const auto vendor = dmiAttribute(root_, "sys_vendor");
    const auto product = dmiAttribute(root_, "product_name");
    // Lenovo keeps the machine type in the product name and the name people know in the version.
    std::optional<std::string> name = product;
    // When the vendor matches, a readable product_version replaces the product as the machine
    // name; machine_model still uses the product.
    if (vendor == "LENOVO")
        if (auto version = dmiAttribute(root_, "product_version")) name = version;
    // The device-tree model is tried only when neither DMI attribute could be read.
    if (!vendor && !product) name = deviceTreeModel(root_);
    if (name) record["machine_name"] = *name;
    // For example, vendor "ACME" and product "X1" give "ACME X1".
    if (product) record["machine_model"] = vendor ? *vendor + " " + *product : *product;
    if (auto sku = dmiAttribute(root_, "product_sku")) record["model_number"] = *sku;
    if (auto firmware = dmiAttribute(root_, "bios_version")) record["boot_rom_version"] = *firmware;
    if (auto serial = dmiAttribute(root_, "product_serial")) record["serial_number"] = *serial;

    const auto info = cpuinfo(root_);
    if (!info.empty()) {
        const auto& first = info.front();
        // The keys are tried in order, and the first one present with a non-placeholder value
        // wins.
        for (const char* key : {"model name", "Processor", "cpu model"})
            if (auto it = first.find(key); it != first.end() && !isPlaceholder(it->second)) {
                record["cpu_type"] = it->second;
                break;
            }
    }
    if (auto count = processorCount(root_, info)) record["number_processors"] = *count;
    if (auto speed = processorSpeed(root_, info)) record["current_processor_speed"] = *speed;
    const auto cacheSizes = caches(root_);
    if (auto l2 = cacheSizes.find(2); l2 != cacheSizes.end()) record["l2_cache_core"] = l2->second;
    if (auto l3 = cacheSizes.find(3); l3 != cacheSizes.end()) record["l3_cache"] = l3->second;

    std::int64_t memory = 0;
    for (const auto& module : memoryModules(root_)) memory += module.size();
    // The module total is zero without udev data, with only empty slots or with unparsable sizes;
    // the kernel's figure is used then.
    if (memory == 0) memory = HostStatistics(root_, 4096, 100).physicalMemory();
    if (memory > 0) record["physical_memory"] = memorySize(memory);
    return record;
}

Array SystemProfilerMachine::memoryItems() const {
    const auto modules = memoryModules(root_);
    if (!modules.empty()) {
        Array slots;
        for (const auto& module : modules) slots.push_back(slotRecord(module));
        // A single record wraps every slot, empty ones included, in module-number order.
        return {Dict{{"_name", "memory_slots"}, {"_items", std::move(slots)}}};
    }
    const std::int64_t memory = HostStatistics(root_, 4096, 100).physicalMemory();
    // When nothing is known, the array is empty, so the document's "_items" is empty too.
    if (memory <= 0) return {};
    return {Dict{{"_name", "memory"}, {"SPMemoryDataType", memorySize(memory)}}};
}

}  // namespace platform::profiler
