#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "Platform/RunningApplications.h"

namespace kxpbench {

// A made-up machine in a temporary folder: /proc with `processes` processes, /sys power
// supplies and the desktop entries of the applications among them. About a tenth of the
// processes are applications with two helpers each, a fifth are the user's own programs
// without an entry, the rest belong to other users. Removed again when it goes. With
// `iconPicture` (the bytes of a picture file), every entry names its own copy of it by absolute
// path, as AppImage and Electron programs do; without, a theme icon name.
class SyntheticHost {
public:
    explicit SyntheticHost(std::size_t processes, std::string iconPicture = {});
    ~SyntheticHost();
    SyntheticHost(const SyntheticHost&) = delete;
    SyntheticHost& operator=(const SyntheticHost&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::size_t processCount() const { return processes_; }
    std::size_t applicationCount() const { return applications_; }
    // Options for a RunningApplications that reads this machine as the current user.
    platform::RunningApplications::Options applicationOptions() const;

    static constexpr std::int64_t pageSize = 4096;
    static constexpr std::int64_t clockTicks = 100;

private:
    void file(const std::string& rel, const std::string& content) const;
    void writeHost() const;
    void writeProcess(pid_t pid, pid_t ppid, const std::string& comm, uid_t uid, const std::string& exe,
                      const std::string& environ) const;
    void writeEntry(std::size_t index, bool withProcess) const;

    std::filesystem::path root_;
    std::size_t processes_ = 0;
    std::size_t applications_ = 0;
    std::string iconPicture_;
};

}  // namespace kxpbench
