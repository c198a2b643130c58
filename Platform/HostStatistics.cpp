/*
 * Reads machine figures from text files under a root folder: processor ticks and memory from
 * /proc, network counters from /proc/net/dev, batteries and adapters from /sys/class/power_supply,
 * and one process from /proc/<pid>/stat. For network interfaces, /sys/class/net decides which ones
 * are virtual. Each reading opens and parses its file afresh. The readers that return Result fail
 * on an unreadable file or a malformed line rather than returning partial figures. Shared helpers
 * do the parsing: readText loads a file, parseInt and parseNumbers accept only whole numbers, and
 * readAttribute, readNumber and readFlag read one trimmed sysfs value.
 */
#include "HostStatistics.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "ScanFolders.h"

namespace platform {

namespace {

// Drops the leading '/', because joining an absolute path with / would discard root. So `absolute`
// must start with '/': root "/tmp/fx" with "/proc/stat" gives "/tmp/fx/proc/stat".
std::filesystem::path under(const std::filesystem::path& root, const std::string& absolute) {
    return root / absolute.substr(1);
}

// /proc files report size 0, so they are read as a stream to the end.
Result<std::string> readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An ifstream need not set errno when opening fails, so a zero errno is reported as ENOENT
    // rather than passing as success.
    if (!in) return Error::fromErrno(errno ? errno : ENOENT, path.string());
    std::ostringstream text;
    text << in.rdbuf();
    // bad() marks a read error partway through the file; a file that simply ends is not an error.
    if (in.bad()) return Error::fromErrno(EIO, path.string());
    return text.str();
}

std::string trimmed(std::string text) {
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

// The whole text must be one decimal number. "12kB", an empty string, a leading '+' or a value
// beyond int64 all give nothing, because from_chars stops early or reports out of range.
std::optional<std::int64_t> parseInt(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits on blanks; every field read (at most `limit`) must be a number.
std::optional<std::vector<std::int64_t>> parseNumbers(std::istringstream& fields, std::size_t limit = SIZE_MAX) {
    std::vector<std::int64_t> numbers;
    std::string field;
    // The limit is checked before the next field is read, so fields past it are never parsed. With
    // limit 21, a non-numeric 22nd field causes no failure.
    while (numbers.size() < limit && fields >> field) {
        auto n = parseInt(field);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    return numbers;
}

Error malformed(const std::filesystem::path& path, const std::string& what) {
    return Error{kPosixErrorDomain, EINVAL, path.string() + ": " + what};
}

CpuTicks ticksFrom(const std::vector<std::int64_t>& n) {
    // Missing columns read 0: a line with only user, nice, system and idle gives zero iowait
    // through steal. Columns past the eighth are ignored.
    auto at = [&](std::size_t i) { return i < n.size() ? n[i] : 0; };
    return CpuTicks{at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7)};
}

std::optional<std::string> readAttribute(const std::filesystem::path& folder, const char* name) {
    auto text = readText(folder / name);
    if (!text) return std::nullopt;
    return trimmed(*text);
}

std::optional<std::int64_t> readNumber(const std::filesystem::path& folder, const char* name) {
    auto text = readAttribute(folder, name);
    if (!text) return std::nullopt;
    return parseInt(*text);
}

std::optional<bool> readFlag(const std::filesystem::path& folder, const char* name) {
    auto n = readNumber(folder, name);
    if (!n) return std::nullopt;
    return *n != 0;
}

// Guards currentInstance for current() and setCurrent(). A shared_ptr already handed out keeps its
// instance alive after it is replaced.
std::mutex currentMutex;
std::shared_ptr<HostStatistics> currentInstance;

}  // namespace

HostStatistics::HostStatistics(std::filesystem::path root, std::int64_t pageSize, std::int64_t clockTicks)
    : root_(std::move(root)),
      pageSize_(pageSize > 0 ? pageSize : ::sysconf(_SC_PAGESIZE)),
      clockTicks_(clockTicks > 0 ? clockTicks : ::sysconf(_SC_CLK_TCK)) {
    // sysconf returns -1 when it cannot tell, so a non-positive result falls back to 4096-byte
    // pages and 100 ticks per second.
    if (pageSize_ <= 0) pageSize_ = 4096;
    if (clockTicks_ <= 0) clockTicks_ = 100;
}

std::shared_ptr<HostStatistics> HostStatistics::current() {
    std::lock_guard lock(currentMutex);
    // The instance is created lazily on first use, so after setCurrent(nullptr) the next call
    // builds a fresh instance on "/".
    if (!currentInstance) currentInstance = std::make_shared<HostStatistics>();
    return currentInstance;
}

void HostStatistics::setCurrent(std::shared_ptr<HostStatistics> statistics) {
    std::lock_guard lock(currentMutex);
    currentInstance = std::move(statistics);
}

Result<CpuLoad> HostStatistics::cpuLoad() const {
    auto path = under(root_, "/proc/stat");
    auto text = readText(path);
    if (!text) return text.error();
    CpuLoad load;
    bool sawTotal = false;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // The prefix test accepts "cpu" as well as "cpu0", "cpu1" and so on. Every label other
        // than "cpu" is appended to processors in file order.
        if (line.compare(0, 3, "cpu") != 0) continue;
        std::istringstream fields(line);
        std::string label;
        fields >> label;
        auto numbers = parseNumbers(fields);
        // A cpu line with fewer than four numbers fails the whole reading rather than being
        // skipped.
        if (!numbers || numbers->size() < 4) return malformed(path, "bad line \"" + line + "\"");
        if (label == "cpu") {
            load.total = ticksFrom(*numbers);
            sawTotal = true;
        } else {
            load.processors.push_back(ticksFrom(*numbers));
        }
    }
    if (!sawTotal) return malformed(path, "no cpu line");
    return load;
}

Result<MemoryCounters> HostStatistics::memory() const {
    auto path = under(root_, "/proc/meminfo");
    auto text = readText(path);
    if (!text) return text.error();
    MemoryCounters m;
    // Maps each meminfo label to the member it fills. Unlisted labels are skipped, and a label
    // that appears twice keeps its last value.
    const std::map<std::string, std::int64_t MemoryCounters::*> fields = {
        {"MemTotal", &MemoryCounters::memTotal},         {"MemFree", &MemoryCounters::memFree},
        {"MemAvailable", &MemoryCounters::memAvailable}, {"Buffers", &MemoryCounters::buffers},
        {"Cached", &MemoryCounters::cached},             {"Active(anon)", &MemoryCounters::activeAnon},
        {"Inactive(anon)", &MemoryCounters::inactiveAnon}, {"Active(file)", &MemoryCounters::activeFile},
        {"Inactive(file)", &MemoryCounters::inactiveFile}, {"Unevictable", &MemoryCounters::unevictable},
        {"Shmem", &MemoryCounters::shmem},               {"SReclaimable", &MemoryCounters::sReclaimable},
        {"SUnreclaim", &MemoryCounters::sUnreclaim},     {"KernelStack", &MemoryCounters::kernelStack},
        {"PageTables", &MemoryCounters::pageTables},     {"Zswap", &MemoryCounters::zswap},
        {"SwapTotal", &MemoryCounters::swapTotal},       {"SwapFree", &MemoryCounters::swapFree},
    };
    bool sawTotal = false;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto field = fields.find(line.substr(0, colon));
        if (field == fields.end()) continue;
        std::istringstream rest(line.substr(colon + 1));
        std::string number, unit;
        rest >> number >> unit;
        auto value = parseInt(number);
        if (!value || *value < 0) return malformed(path, "bad line \"" + line + "\"");
        // A value without a kB unit is taken as it stands.
        std::int64_t scale = unit == "kB" ? 1024 : 1;
        // Checked before multiplying: with scale 1024, any value above INT64_MAX / 1024 (about
        // 9.0e15) would overflow, so it is reported as out of range instead.
        if (*value > INT64_MAX / scale) return malformed(path, "value out of range in \"" + line + "\"");
        m.*(field->second) = *value * scale;
        if (field->first == "MemTotal") sawTotal = true;
    }
    if (!sawTotal) return malformed(path, "no MemTotal line");
    return m;
}

std::int64_t HostStatistics::physicalMemory() const {
    // Zero means not yet known. A failed read is not cached, so the next call tries again. Two
    // threads may both read at first; each stores the same value.
    if (auto known = physicalMemory_.load()) return known;
    auto m = memory();
    if (!m) return 0;
    physicalMemory_.store(m->memTotal);
    return m->memTotal;
}

Result<std::vector<InterfaceCounters>> HostStatistics::networkInterfaces() const {
    auto path = under(root_, "/proc/net/dev");
    auto text = readText(path);
    if (!text) return text.error();
    std::vector<InterfaceCounters> interfaces;
    std::istringstream lines(*text);
    std::string line;
    bool sawHeader = false;
    while (std::getline(lines, line)) {
        auto colon = line.find(':');
        // The two header lines have "|" separators and no colon.
        if (colon == std::string::npos) {
            // Only a colon-less line containing '|' counts as a header; other colon-less lines are
            // ignored.
            if (line.find('|') != std::string::npos) sawHeader = true;
            continue;
        }
        auto name = trimmed(line.substr(0, colon));
        std::istringstream fields(line.substr(colon + 1));
        auto numbers = parseNumbers(fields);
        // rx: bytes packets errs drop fifo frame compressed multicast; tx: bytes packets …
        if (!numbers || numbers->size() < 16) return malformed(path, "bad line \"" + line + "\"");
        // The loopback is dropped only after its line has been checked, so a malformed lo line
        // still fails the reading.
        if (name == "lo") continue;
        // Indices 0 and 1 are received bytes and packets; indices 8 and 9 are the first two
        // transmit columns, bytes and packets.
        interfaces.push_back({name, (*numbers)[0], (*numbers)[1], (*numbers)[8], (*numbers)[9], false});
    }
    std::error_code ec;
    // Resolved once, like each interface's entry below, so both sides of the comparison are free
    // of links.
    const auto virtualDevices = std::filesystem::weakly_canonical(under(root_, "/sys/devices/virtual"), ec);
    for (auto& interface : interfaces) {
        // The entry is a link into the device tree; the name comes from the kernel, never "/" or "..".
        if (interface.name.find('/') != std::string::npos || interface.name == "..") continue;
        const auto device = std::filesystem::canonical(under(root_, "/sys/class/net/" + interface.name), ec);
        // On success canonical clears ec, so each interface is judged by its own lookup. An
        // interface without an entry keeps isVirtual false.
        if (ec) continue;
        interface.isVirtual = ScanFolders::isAtOrInside(device, virtualDevices);
    }
    // Checked after the loop, so a file with interface lines but no header still fails.
    if (!sawHeader) return malformed(path, "no header");
    return interfaces;
}

PowerSources HostStatistics::powerSources() const {
    PowerSources sources;
    std::error_code ec;
    std::vector<std::filesystem::path> folders;
    // An error opening or advancing the iterator ends the loop quietly. A missing folder therefore
    // yields no batteries and no adapter state.
    for (std::filesystem::directory_iterator it(under(root_, "/sys/class/power_supply"), ec), end; !ec && it != end;
         it.increment(ec))
        folders.push_back(it->path());  // entries are links to the device folders
    // Sorted by path, so batteries come out in folder-name order whatever order the directory
    // lists them in.
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
        PowerSupply supply;
        supply.name = folder.filename().string();
        supply.type = readAttribute(folder, "type").value_or("");
        supply.online = readFlag(folder, "online");
        if (supply.type != "Battery") {
            // Stays absent until an adapter reports an online value. From then on it is true once
            // any adapter is online; for example, AC 0 and USB 1 give true.
            if (supply.online) sources.externalPowerOnline = sources.externalPowerOnline.value_or(false) || *supply.online;
            continue;
        }
        supply.scope = readAttribute(folder, "scope").value_or("");
        // A wireless mouse or keyboard reports its own battery; it does not power the machine.
        if (supply.scope == "Device") continue;
        supply.status = readAttribute(folder, "status").value_or("");
        supply.serialNumber = readAttribute(folder, "serial_number").value_or("");
        supply.modelName = readAttribute(folder, "model_name").value_or("");
        supply.manufacturer = readAttribute(folder, "manufacturer").value_or("");
        supply.health = readAttribute(folder, "health").value_or("");
        supply.present = readFlag(folder, "present");
        supply.capacity = readNumber(folder, "capacity");
        supply.energyNow = readNumber(folder, "energy_now");
        supply.energyFull = readNumber(folder, "energy_full");
        supply.energyFullDesign = readNumber(folder, "energy_full_design");
        supply.chargeNow = readNumber(folder, "charge_now");
        supply.chargeFull = readNumber(folder, "charge_full");
        supply.chargeFullDesign = readNumber(folder, "charge_full_design");
        supply.cycleCount = readNumber(folder, "cycle_count");
        supply.voltageNow = readNumber(folder, "voltage_now");
        supply.currentNow = readNumber(folder, "current_now");
        supply.powerNow = readNumber(folder, "power_now");
        supply.temperature = readNumber(folder, "temp");
        sources.batteries.push_back(std::move(supply));
    }
    return sources;
}

Result<ProcessSample> HostStatistics::processSample(pid_t pid) const {
    // Zero and negative ids are refused before /proc is touched.
    if (pid <= 0) return Error{kPosixErrorDomain, ESRCH, "no process " + std::to_string(pid)};
    auto path = under(root_, "/proc/" + std::to_string(pid) + "/stat");
    auto text = readText(path);
    if (!text) return text.error();
    // "pid (comm) state ppid …": the command name may hold blanks and parentheses, so it ends at
    // the last ')'.
    auto open = text->find('(');
    auto close = text->rfind(')');
    // Without a '(' before the last ')' there is no command name to cut out.
    if (open == std::string::npos || close == std::string::npos || close < open)
        return malformed(path, "no command name");
    ProcessSample sample;
    sample.pid = pid;
    sample.name = text->substr(open + 1, close - open - 1);
    std::istringstream fields(text->substr(close + 1));
    std::string stateField;
    fields >> stateField;
    // After the state come fields 4 (ppid) … ; rss is field 24, the 21st number here. Later
    // fields may exceed the signed range (rsslim), so they are not read.
    auto numbers = parseNumbers(fields, 21);
    if (stateField.size() != 1 || !numbers || numbers->size() < 21) return malformed(path, "bad fields");
    // Maps a stat field number to its vector index: field 4 (ppid) is index 0, and field 24 (rss)
    // is index 20.
    auto field = [&](int n) { return (*numbers)[static_cast<std::size_t>(n - 4)]; };
    sample.state = stateField[0];
    sample.parent = static_cast<pid_t>(field(4));
    sample.userTicks = field(14);
    sample.systemTicks = field(15);
    sample.threads = field(20);
    sample.startTicks = field(22);
    // rss counts pages. A negative value is clamped to 0 before scaling; for example, 2500 pages
    // of 4096 bytes give 10240000 bytes.
    sample.residentSize = std::max<std::int64_t>(field(24), 0) * pageSize_;
    // Ticks become seconds by dividing by the tick rate: 250 user ticks at 100 per second give 2.5
    // s.
    sample.userTime = static_cast<double>(sample.userTicks) / static_cast<double>(clockTicks_);
    sample.systemTime = static_cast<double>(sample.systemTicks) / static_cast<double>(clockTicks_);
    return sample;
}

Result<std::vector<MountEntry>> HostStatistics::mounts() const {
    // Reads the mount table of the reading process itself, found under the root like every other
    // file.
    return MountTable::read(under(root_, "/proc/self/mountinfo"));
}

std::optional<MountEntry> HostStatistics::mountHolding(const std::filesystem::path& path) const {
    auto entries = mounts();
    if (!entries) return std::nullopt;
    return MountTable::holding(*entries, path);
}

Result<VolumeSpace> HostStatistics::volumeSpace(const std::filesystem::path& path) const {
    struct statvfs info {};
    // The path is passed as given, not joined to root_, so a fixture root does not redirect it. On
    // failure, errno comes from statvfs.
    if (::statvfs(path.c_str(), &info) != 0) return Error::fromErrno(errno, path.string());
    const auto unit = static_cast<std::int64_t>(info.f_frsize);
    // Both counts are in f_frsize units: 1000 blocks of 4096 bytes give 4096000 bytes. f_bavail
    // leaves out blocks reserved for the superuser.
    return VolumeSpace{static_cast<std::int64_t>(info.f_blocks) * unit, static_cast<std::int64_t>(info.f_bavail) * unit};
}

}  // namespace platform
