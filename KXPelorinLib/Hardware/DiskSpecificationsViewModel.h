#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class HostStatistics;
struct MountEntry;
}  // namespace platform

// Size and free space of the volume holding a folder, and the names of that volume and of the
// start-up volume. The host's root holds the proc/, sys/, dev/ and etc/ trees the names are read
// from.
class DiskSpecificationsViewModel {
public:
    // The disk holding the home folder (the one the cleaner frees), on the current host
    // statistics, both asked afresh at each reading.
    static DiskSpecificationsViewModel& sharedInstance();
    // `volume` is the folder whose file system is measured ("/" for the start-up volume).
    explicit DiskSpecificationsViewModel(std::filesystem::path root = "/", std::filesystem::path volume = "/");
    // A null host: HostStatistics::current(); no volume: the home folder ($HOME).
    DiskSpecificationsViewModel(std::shared_ptr<const platform::HostStatistics> host,
                                std::optional<std::filesystem::path> volume);

    // 0 when the file system cannot be asked.
    std::int64_t mainStorageTotalBytes() const;
    // The bytes an ordinary user may still write; 0 when the file system cannot be asked.
    std::int64_t mainStorageAvailableBytes() const;
    // The label of the device mounted at "/", else the os-release NAME, else absent.
    std::optional<std::string> mainStorageName() const;
    // When the measured folder lies on another mount than "/" (a separate /home): that volume's
    // label, else its mount point; absent when it lies on "/" or the mount table cannot tell.
    std::optional<std::string> otherVolumeName() const;
    // True when the device of the measured folder's mount or one below it (its slaves/, as with
    // LVM on LUKS) is a dm-crypt mapping; absent when the device cannot be found (an overlay or
    // network root).
    std::optional<bool> mainStorageEncrypted() const;

private:
    std::shared_ptr<const platform::HostStatistics> host() const;
    std::filesystem::path volume() const;
    std::optional<platform::MountEntry> volumeMount(const platform::HostStatistics& host) const;

    std::shared_ptr<const platform::HostStatistics> host_;
    std::optional<std::filesystem::path> volume_;
};
