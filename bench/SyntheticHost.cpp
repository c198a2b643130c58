/*
 * Builds a throwaway machine tree in a fresh temporary folder: proc/stat, meminfo and net/dev,
 * power supply files under sys, one proc/<pid> folder per process, and desktop entries under
 * share/applications. The constructor writes everything up front, in this order: host files, pid
 * 1, applications with their helpers, entries without a process, the user's own tools, then other
 * users' daemons until the requested count is reached. The destructor deletes the tree.
 * applicationOptions points a RunningApplications at this tree and the current uid.
 */
#include "SyntheticHost.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kxpbench {
namespace fs = std::filesystem;

namespace {

// writeHost emits one aggregate cpu line plus the lines cpu0 to cpu7.
constexpr std::size_t kProcessors = 8;
constexpr std::size_t kEntriesWithoutProcess = 100;  // a desktop has far more entries than running applications

fs::path makeTemporaryFolder() {
    // TMPDIR is used only when it is set and non-empty; otherwise the folder goes under /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "kxp-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // Throwing here ends construction before any file is written.
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("cannot create a folder for the synthetic host");
    return fs::path(buffer.data());
}

// A session's worth of variables, so reading environ costs what it costs on a desktop.
std::string sessionEnvironment() {
    // Each variable ends in a NUL, the layout of a /proc/<pid>/environ file, so the string holds
    // embedded zeros and is only ever appended to.
    std::string environ;
    for (const char* variable :
         {"HOME=/home/user", "USER=user", "LOGNAME=user", "SHELL=/bin/bash", "LANG=en_US.UTF-8",
          "PATH=/usr/local/bin:/usr/bin:/bin:/usr/games", "XDG_RUNTIME_DIR=/run/user/1000",
          "XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=GNOME", "XDG_DATA_DIRS=/usr/local/share:/usr/share",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0",
          "DESKTOP_SESSION=gnome", "GDMSESSION=gnome", "SSH_AUTH_SOCK=/run/user/1000/keyring/ssh",
          "QT_IM_MODULE=ibus", "GTK_MODULES=gail:atk-bridge", "XMODIFIERS=@im=ibus", "PWD=/home/user"})
        environ += std::string(variable) + '\0';
    return environ;
}

}  // namespace

SyntheticHost::SyntheticHost(std::size_t processes, std::string iconPicture)
    : root_(makeTemporaryFolder()), processes_(processes), iconPicture_(std::move(iconPicture)) {
    writeHost();
    const uid_t own = ::getuid();
    // other is 999 when running as root and 0 otherwise, so it always differs from the current
    // uid.
    const uid_t other = own == 0 ? 999 : 0;
    const std::string environ = sessionEnvironment();

    // Pid 1 has parent 0 and an empty environ, and it counts as the first process in written even
    // when processes is 0.
    writeProcess(1, 0, "systemd", other, "/usr/lib/systemd/systemd", {});
    pid_t next = 1000;
    std::size_t written = 1;
    // With 300 processes: 30 applications give 90 processes (written 91), then 60 tools (151),
    // then 149 daemons, for 300 in all.
    applications_ = processes / 10;
    // The guard admits only whole triples of a main process and two helpers within the count.
    for (std::size_t app = 0; app < applications_ && written + 3 <= processes; ++app) {
        writeEntry(app, true);
        const std::string exe = (root_ / "bin" / ("app" + std::to_string(app))).string();
        // Pids count up from 1000 in write order, so app0 is 1000 with helpers 1001 and 1002, and
        // app1 is 1003.
        const pid_t main = next++;
        // Half were started through the launcher, which names the entry; the rest are found by program.
        std::string mainEnviron = environ;
        // Only even-numbered applications get the launcher variables; the helpers inherit the same
        // environ, which carries the main process's pid.
        if (app % 2 == 0)
            mainEnviron += "GIO_LAUNCHED_DESKTOP_FILE=" +
                           (root_ / "share/applications" / ("app" + std::to_string(app) + ".desktop")).string() +
                           '\0' + "GIO_LAUNCHED_DESKTOP_FILE_PID=" + std::to_string(main) + '\0';
        // The exe link points at root_/bin/appN, the same path the entry's Exec and TryExec name.
        writeProcess(main, 1, "app" + std::to_string(app), own, exe, mainEnviron);
        for (int helper = 0; helper < 2; ++helper)
            writeProcess(next++, main, "app" + std::to_string(app) + "-helper", own, exe, mainEnviron);
        written += 3;
    }
    // These entries continue the numbering after the applications, so with 300 processes app30 to
    // app129 have a .desktop file but no bin script and no process.
    for (std::size_t entry = 0; entry < kEntriesWithoutProcess; ++entry)
        writeEntry(applications_ + entry, false);
    // Tools get the session environ and the current uid but have no desktop entry.
    const std::size_t ownPrograms = processes / 5;
    for (std::size_t i = 0; i < ownPrograms && written < processes; ++i, ++written)
        writeProcess(next++, 1, "tool" + std::to_string(i), own, "/usr/bin/tool" + std::to_string(i), environ);
    // Whatever remains of the count is filled with daemons under the other uid, with an empty
    // environ.
    for (std::size_t i = 0; written < processes; ++i, ++written)
        writeProcess(next++, 1, "daemon" + std::to_string(i), other, "/usr/sbin/daemon" + std::to_string(i), {});
}

SyntheticHost::~SyntheticHost() {
    std::error_code ec;
    fs::remove_all(root_, ec);
}

platform::RunningApplications::Options SyntheticHost::applicationOptions() const {
    platform::RunningApplications::Options options;
    options.root = root_;
    // Entries are written only under share; the home folder listed first stays empty.
    options.dataDirs = {root_ / "home/.local/share", root_ / "share"};
    // root_/bin comes before the system folders, so the applications' scripts are found first.
    options.pathDirs = {root_ / "bin", "/usr/local/bin", "/usr/bin", "/bin"};
    // This is the same uid the constructor gives applications and tools, so those processes read
    // as the current user's.
    options.uid = ::getuid();
    options.language = "en_US.UTF-8";
    return options;
}

void SyntheticHost::file(const std::string& rel, const std::string& content) const {
    const fs::path path = root_ / rel;
    // Parent folders are created on every write, so callers can name nested paths freely.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    // The stream check after writing catches both a failed open and a failed write.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void SyntheticHost::writeHost() const {
    std::ostringstream stat;
    // The aggregate line is each per-processor value times kProcessors, e.g. user 4000 × 8 =
    // 32000, which equals the sum of the eight cpuN lines.
    stat << "cpu  " << 4000 * kProcessors << " 20 " << 1500 * kProcessors << " " << 90000 * kProcessors
         << " 300 0 120 0 0 0\n";
    for (std::size_t cpu = 0; cpu < kProcessors; ++cpu)
        stat << "cpu" << cpu << " 4000 20 1500 90000 300 0 120 0 0 0\n";
    stat << "intr 123456 0 0\nctxt 987654\nbtime 1700000000\nprocesses 5000\nprocs_running 2\nprocs_blocked 0\n";
    file("proc/stat", stat.str());
    file("proc/meminfo",
         "MemTotal:       16303412 kB\nMemFree:         6302116 kB\nMemAvailable:   11284420 kB\n"
         "Buffers:          301212 kB\nCached:          4920304 kB\nSwapCached:            0 kB\n"
         "Active:          5012344 kB\nInactive:        3889120 kB\nActive(anon):    3102208 kB\n"
         "Inactive(anon):   120344 kB\nActive(file):    1910136 kB\nInactive(file):  3768776 kB\n"
         "Unevictable:       32100 kB\nMlocked:           32100 kB\nSwapTotal:       2097148 kB\n"
         "SwapFree:        2097148 kB\nZswap:                 0 kB\nZswapped:              0 kB\n"
         "Dirty:               412 kB\nWriteback:             0 kB\nAnonPages:       3090112 kB\n"
         "Mapped:           912340 kB\nShmem:            232440 kB\nKReclaimable:     210004 kB\n"
         "Slab:             402312 kB\nSReclaimable:     210004 kB\nSUnreclaim:       192308 kB\n"
         "KernelStack:       18432 kB\nPageTables:        52112 kB\nCommitLimit:    10248852 kB\n"
         "Committed_AS:   12010232 kB\nVmallocTotal:   34359738367 kB\nVmallocUsed:       61204 kB\n"
         "HugePages_Total:       0\nHugePages_Free:        0\nHugepagesize:       2048 kB\n");
    file("proc/net/dev",
         "Inter-|   Receive                                                |  Transmit\n"
         " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
         "carrier compressed\n"
         "    lo: 1234567 12345 0 0 0 0 0 0 1234567 12345 0 0 0 0 0 0\n"
         "  eth0: 987654321 765432 0 0 0 0 0 120 123456789 345678 0 0 0 0 0 0\n"
         " wlan0: 55555555 44444 0 3 0 0 0 0 6666666 33333 0 0 0 0 0 0\n");
    for (const auto& [attribute, value] :
         std::vector<std::pair<std::string, std::string>>{{"type", "Battery"},       {"status", "Discharging"},
                                                          {"present", "1"},          {"capacity", "76"},
                                                          {"energy_now", "38000000"}, {"energy_full", "50000000"},
                                                          {"energy_full_design", "57000000"},
                                                          {"cycle_count", "213"},    {"voltage_now", "12100000"},
                                                          {"power_now", "9800000"},   {"model_name", "Model"},
                                                          {"manufacturer", "Maker"},  {"serial_number", "42"}})
        file("sys/class/power_supply/BAT0/" + attribute, value + "\n");
    file("sys/class/power_supply/AC/type", "Mains\n");
    file("sys/class/power_supply/AC/online", "0\n");
}

void SyntheticHost::writeProcess(pid_t pid, pid_t ppid, const std::string& comm, uid_t uid, const std::string& exe,
                                 const std::string& environ) const {
    // The path is relative to root_; file prefixes it.
    const std::string dir = "proc/" + std::to_string(pid) + "/";
    std::ostringstream stat;
    // Fields follow the proc(5) order; the derived ones for pid 1000 are utime 200, stime 140, 5
    // threads, starttime 6000 and rss 3000 pages.
    stat << pid << " (" << comm << ") S " << ppid << ' ' << pid << ' ' << pid << " 0 -1 4194304 1200 0 3 0 "
         << 100 + pid % 900 << ' ' << 40 + pid % 300 << " 0 0 20 0 " << 1 + pid % 12 << " 0 " << 5000 + pid
         << " 1048576000 " << 2000 + pid % 40000;
    // Fields 25 through 52 are padded with zeros so the line has the full field count.
    for (int field = 25; field <= 52; ++field)
        stat << " 0";
    stat << '\n';
    file(dir + "stat", stat.str());
    // The same id fills all four Uid and Gid slots (real, effective, saved and filesystem).
    const std::string ids = std::to_string(uid);
    file(dir + "status", "Name:\t" + comm + "\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" + std::to_string(pid) +
                             "\nNgid:\t0\nPid:\t" + std::to_string(pid) + "\nPPid:\t" + std::to_string(ppid) +
                             "\nTracerPid:\t0\nUid:\t" + ids + "\t" + ids + "\t" + ids + "\t" + ids + "\nGid:\t" +
                             ids + "\t" + ids + "\t" + ids + "\t" + ids + "\nFDSize:\t64\nVmRSS:\t8000 kB\n");
    // The arguments are separated by NULs: the program path, then --flag.
    file(dir + "cmdline", exe + '\0' + "--flag" + '\0');
    file(dir + "environ", environ);
    // The targets for tools and daemons lie outside the tree and may not exist. create_symlink
    // throws if the link already exists, so each pid can be written only once per host.
    fs::create_symlink(exe, root_ / dir / "exe");
}

void SyntheticHost::writeEntry(std::size_t index, bool withProcess) const {
    const std::string name = "app" + std::to_string(index);
    const fs::path program = root_ / "bin" / name;
    // Only entries with a process get a script, although TryExec names the same path for every
    // entry.
    if (withProcess) file("bin/" + name, "#!/bin/sh\n");
    std::string icon = name;
    // With a picture, every entry writes its own copy, so 300 processes give 130 PNG files, and
    // Icon becomes an absolute path.
    if (!iconPicture_.empty()) {
        file("share/pictures/" + name + ".png", iconPicture_);
        icon = (root_ / "share/pictures" / (name + ".png")).string();
    }
    file("share/applications/" + name + ".desktop",
         "[Desktop Entry]\nType=Application\nName=Application " + std::to_string(index) +
             "\nName[zh_CN]=应用 " + std::to_string(index) + "\nComment=A synthetic application\nIcon=" + icon +
             "\nExec=" + program.string() + " %U\nTryExec=" + program.string() +
             "\nCategories=Utility;\nStartupNotify=true\n\n[Desktop Action new-window]\nName=New Window\nExec=" +
             program.string() + " --new-window\n");
}

}  // namespace kxpbench
