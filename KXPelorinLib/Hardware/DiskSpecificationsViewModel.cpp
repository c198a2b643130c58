/*
 * Answers questions about the volume holding a folder, the home folder unless one is given, using
 * a host statistics snapshot and the /dev and /sys trees under that host's root. The volume's
 * mount entry comes from mountHolding. Its label comes from /dev/disk/by-label, matched by
 * resolved device path or by block device numbers. Encryption is found by walking device-mapper
 * slaves for a CRYPT- uuid. mainStorageName looks at the root mount rather than the chosen volume.
 */
#include "DiskSpecificationsViewModel.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "AppleSpecificationsViewModel.h"
#include "Platform/FileManager.h"
#include "Platform/HostStatistics.h"

namespace fs = std::filesystem;

namespace {

// The value of one hex digit in either case, or -1 for any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// udev writes unsafe characters of a label as \xHH.
std::string decodeHex(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A \x followed by two hex digits becomes the single byte they encode; with fewer than
        // four characters left or an invalid digit, the backslash is kept as text.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const int high = hexDigit(text[i + 2]);
            const int low = hexDigit(text[i + 3]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 3;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

// Follows symbolic links of a system path inside the root, so /dev/mapper/x finds ../dm-0.
fs::path resolveInRoot(const fs::path& root, fs::path path) {
    // At most eight hops, so a loop of links ends; a relative target is taken from the link's
    // folder, so /dev/mapper/x pointing to ../dm-0 gives /dev/dm-0.
    for (int hop = 0; hop < 8 && path.is_absolute(); ++hop) {
        std::error_code ec;
        // The link is read inside root, but the path kept is a system path, so the next hop is
        // again looked up under root.
        const auto target = fs::read_symlink(root / path.relative_path(), ec);
        // A path that is not a link, or does not exist, stops the walk where it is.
        if (ec) break;
        path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
    }
    return path.lexically_normal();
}

std::optional<std::string> labelOf(const fs::path& root, const platform::MountEntry& mount) {
    const auto source =
        mount.source.empty() || mount.source[0] != '/' ? fs::path() : resolveInRoot(root, mount.source);
    const fs::path labels = "/dev/disk/by-label";
    std::error_code ec;
    for (fs::directory_iterator it(root / labels.relative_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const auto device = resolveInRoot(root, labels / it->path().filename());
        bool same = !source.empty() && device == source;
        struct stat info {};
        // When the names differ, a block device's major and minor numbers are compared with those
        // of the mount.
        if (!same && ::stat((root / device.relative_path()).c_str(), &info) == 0 && S_ISBLK(info.st_mode))
            same = major(info.st_rdev) == mount.major && minor(info.st_rdev) == mount.minor;
        // The label is the link's own file name, decoded.
        if (same) return decodeHex(it->path().filename().string());
    }
    return std::nullopt;
}

// Encrypted when the device-mapper uuid starts with CRYPT-, or when any slave does, searching at
// most eight levels down.
bool isCrypt(const fs::path& root, const fs::path& device, int depth) {
    std::ifstream uuid(device / "dm/uuid");
    std::string text;
    // rfind at position 0 is a prefix test.
    if (std::getline(uuid, text) && text.rfind("CRYPT-", 0) == 0) return true;
    std::error_code ec;
    for (fs::directory_iterator it(device / "slaves", ec), end; depth < 8 && !ec && it != end; it.increment(ec))
        if (isCrypt(root, root / "sys/class/block" / it->path().filename(), depth + 1)) return true;
    return false;
}

fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return "/";
    // A home reached through a link lies on the mount of its target.
    return platform::FileManager::resolvedPath(home);
}

}  // namespace

DiskSpecificationsViewModel& DiskSpecificationsViewModel::sharedInstance() {
    // nullptr and nullopt make the shared instance follow the current host and the home folder.
    static DiskSpecificationsViewModel instance(nullptr, std::nullopt);
    return instance;
}

DiskSpecificationsViewModel::DiskSpecificationsViewModel(fs::path root, fs::path volume)
    : host_(std::make_shared<platform::HostStatistics>(std::move(root))), volume_(std::move(volume)) {}

DiskSpecificationsViewModel::DiskSpecificationsViewModel(std::shared_ptr<const platform::HostStatistics> host,
                                                         std::optional<fs::path> volume)
    : host_(std::move(host)), volume_(std::move(volume)) {}

std::shared_ptr<const platform::HostStatistics> DiskSpecificationsViewModel::host() const {
    // Without a host of its own, the current host statistics are fetched on every call.
    return host_ ? host_ : platform::HostStatistics::current();
}

// Without a chosen volume, the home folder is resolved again on every call.
fs::path DiskSpecificationsViewModel::volume() const { return volume_ ? *volume_ : homeFolder(); }

std::optional<platform::MountEntry> DiskSpecificationsViewModel::volumeMount(const platform::HostStatistics& host) const {
    return host.mountHolding(volume());
}

std::int64_t DiskSpecificationsViewModel::mainStorageTotalBytes() const {
    const auto space = host()->volumeSpace(volume());
    // 0 when the volume's space cannot be read.
    return space ? space->totalBytes : 0;
}

std::int64_t DiskSpecificationsViewModel::mainStorageAvailableBytes() const {
    const auto space = host()->volumeSpace(volume());
    return space ? space->availableBytes : 0;
}

std::optional<bool> DiskSpecificationsViewModel::mainStorageEncrypted() const {
    const auto host = this->host();
    const auto mount = volumeMount(*host);
    if (!mount) return std::nullopt;
    const fs::path& root = host->root();
    std::error_code ec;
    // By the source first: btrfs and others report a device number of their own.
    if (!mount->source.empty() && mount->source[0] == '/') {
        const fs::path device = root / "sys/class/block" / resolveInRoot(root, mount->source).filename();
        if (fs::exists(device, ec)) return isCrypt(root, device, 0);
    }
    // Otherwise the device numbers name the node, e.g. 253:0; if neither node exists, the answer
    // is unknown.
    const fs::path device = root / "sys/dev/block" / (std::to_string(mount->major) + ":" + std::to_string(mount->minor));
    if (!fs::exists(device, ec)) return std::nullopt;
    return isCrypt(root, device, 0);
}

std::optional<std::string> DiskSpecificationsViewModel::mainStorageName() const {
    const auto host = this->host();
    // The name comes from the root mount's label, not from the chosen volume.
    if (const auto mount = host->mountHolding("/"))
        if (auto label = labelOf(host->root(), *mount)) return label;
    auto name = AppleSpecificationsViewModel::osReleaseValue("NAME", host->root());
    // An empty NAME counts as no name.
    if (name && name->empty()) return std::nullopt;
    return name;
}

std::optional<std::string> DiskSpecificationsViewModel::otherVolumeName() const {
    const auto host = this->host();
    const auto mount = volumeMount(*host);
    // The root volume is never the other volume, and a folder without a mount has none.
    if (!mount || mount->mountPoint == "/") return std::nullopt;
    if (auto label = labelOf(host->root(), *mount)) return label;
    // Without a label, the mount point's text serves as the name.
    return mount->mountPoint.string();
}
