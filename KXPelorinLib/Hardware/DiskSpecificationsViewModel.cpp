#include "DiskSpecificationsViewModel.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "AppleSpecificationsViewModel.h"

namespace fs = std::filesystem;

namespace {

struct RootMount {
    unsigned major = 0;
    unsigned minor = 0;
    std::string source;
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string decodeOctal(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const auto digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                decoded += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

// udev writes unsafe characters of a label as \xHH.
std::string decodeHex(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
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

std::optional<RootMount> rootMount(const fs::path& root) {
    std::ifstream in(root / "proc/self/mountinfo");
    std::optional<RootMount> found;
    for (std::string line; std::getline(in, line);) {
        std::istringstream stream(line);
        std::vector<std::string> fields;
        for (std::string field; stream >> field;)
            fields.push_back(field);
        if (fields.size() < 10 || decodeOctal(fields[4]) != "/") continue;
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        if (separator + 2 >= fields.size()) continue;
        RootMount mount;
        const auto colon = fields[2].find(':');
        if (colon != std::string::npos) {
            mount.major = static_cast<unsigned>(std::stoul(fields[2].substr(0, colon)));
            mount.minor = static_cast<unsigned>(std::stoul(fields[2].substr(colon + 1)));
        }
        mount.source = decodeOctal(fields[separator + 2]);
        found = mount;  // a later mount on "/" hides the earlier ones
    }
    return found;
}

// Follows symbolic links of a system path inside the root, so /dev/mapper/x finds ../dm-0.
fs::path resolveInRoot(const fs::path& root, fs::path path) {
    for (int hop = 0; hop < 8 && path.is_absolute(); ++hop) {
        std::error_code ec;
        const auto target = fs::read_symlink(root / path.relative_path(), ec);
        if (ec) break;
        path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
    }
    return path.lexically_normal();
}

std::optional<std::string> rootLabel(const fs::path& root) {
    const auto mount = rootMount(root);
    if (!mount) return std::nullopt;
    const auto source =
        mount->source.empty() || mount->source[0] != '/' ? fs::path() : resolveInRoot(root, mount->source);
    const fs::path labels = "/dev/disk/by-label";
    std::error_code ec;
    for (fs::directory_iterator it(root / labels.relative_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const auto device = resolveInRoot(root, labels / it->path().filename());
        bool same = !source.empty() && device == source;
        struct stat info {};
        if (!same && ::stat((root / device.relative_path()).c_str(), &info) == 0 && S_ISBLK(info.st_mode))
            same = major(info.st_rdev) == mount->major && minor(info.st_rdev) == mount->minor;
        if (same) return decodeHex(it->path().filename().string());
    }
    return std::nullopt;
}

bool isCrypt(const fs::path& root, const fs::path& device, int depth) {
    std::ifstream uuid(device / "dm/uuid");
    std::string text;
    if (std::getline(uuid, text) && text.rfind("CRYPT-", 0) == 0) return true;
    std::error_code ec;
    for (fs::directory_iterator it(device / "slaves", ec), end; depth < 8 && !ec && it != end; it.increment(ec))
        if (isCrypt(root, root / "sys/class/block" / it->path().filename(), depth + 1)) return true;
    return false;
}

std::optional<struct statvfs> fileSystem(const fs::path& volume) {
    struct statvfs info {};
    if (::statvfs(volume.c_str(), &info) != 0) return std::nullopt;
    return info;
}

}  // namespace

DiskSpecificationsViewModel& DiskSpecificationsViewModel::sharedInstance() {
    static DiskSpecificationsViewModel instance;
    return instance;
}

DiskSpecificationsViewModel::DiskSpecificationsViewModel(fs::path root, fs::path volume)
    : root_(std::move(root)), volume_(std::move(volume)) {}

std::int64_t DiskSpecificationsViewModel::mainStorageTotalBytes() const {
    const auto info = fileSystem(volume_);
    return info ? static_cast<std::int64_t>(info->f_blocks) * static_cast<std::int64_t>(info->f_frsize) : 0;
}

std::int64_t DiskSpecificationsViewModel::mainStorageAvailableBytes() const {
    const auto info = fileSystem(volume_);
    return info ? static_cast<std::int64_t>(info->f_bavail) * static_cast<std::int64_t>(info->f_frsize) : 0;
}

std::optional<bool> DiskSpecificationsViewModel::mainStorageEncrypted() const {
    const auto mount = rootMount(root_);
    if (!mount) return std::nullopt;
    std::error_code ec;
    // By the source first: btrfs and others report a device number of their own.
    if (!mount->source.empty() && mount->source[0] == '/') {
        const fs::path device = root_ / "sys/class/block" / resolveInRoot(root_, mount->source).filename();
        if (fs::exists(device, ec)) return isCrypt(root_, device, 0);
    }
    const fs::path device = root_ / "sys/dev/block" / (std::to_string(mount->major) + ":" + std::to_string(mount->minor));
    if (!fs::exists(device, ec)) return std::nullopt;
    return isCrypt(root_, device, 0);
}

std::optional<std::string> DiskSpecificationsViewModel::mainStorageName() const {
    if (auto label = rootLabel(root_)) return label;
    auto name = AppleSpecificationsViewModel::osReleaseValue("NAME", root_);
    if (name && name->empty()) return std::nullopt;
    return name;
}
