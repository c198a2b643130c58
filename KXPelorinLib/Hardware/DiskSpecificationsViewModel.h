#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Size, free space and name of the start-up volume. `volume` is the folder whose file system
// is measured ("/"); `root` holds the proc/, dev/ and etc/ trees the name is read from.
class DiskSpecificationsViewModel {
public:
    static DiskSpecificationsViewModel& sharedInstance();
    explicit DiskSpecificationsViewModel(std::filesystem::path root = "/", std::filesystem::path volume = "/");

    // 0 when the file system cannot be asked.
    std::int64_t mainStorageTotalBytes() const;
    // The bytes an ordinary user may still write; 0 when the file system cannot be asked.
    std::int64_t mainStorageAvailableBytes() const;
    // The label of the device mounted at "/", else the os-release NAME, else absent.
    std::optional<std::string> mainStorageName() const;
    // True when the device mounted at "/" or one below it (its slaves/, as with LVM on LUKS) is a
    // dm-crypt mapping; absent when the device cannot be found (an overlay or network root).
    std::optional<bool> mainStorageEncrypted() const;

private:
    std::filesystem::path root_;
    std::filesystem::path volume_;
};
