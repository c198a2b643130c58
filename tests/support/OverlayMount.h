#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kxptest {

// A kernel overlay at `target` whose layers lie on two file systems of their own, a tmpfs below and
// a tmpfs above, as a live session's home (a read-only image below, tmpfs above). There a folder
// shows the overlay's device and each file its layer's: inode numbers are not mapped (xino=off).
// `fill` writes the lower layer before the overlay is mounted; what is written through the overlay
// lands in the upper one. Needs root; the destructor unmounts the overlay and both layers.
class OverlayMount {
public:
    OverlayMount(const std::filesystem::path& scratch, std::filesystem::path target,
                 const std::function<void(const std::filesystem::path& lower)>& fill);
    ~OverlayMount();
    OverlayMount(const OverlayMount&) = delete;
    OverlayMount& operator=(const OverlayMount&) = delete;

    bool mounted() const { return mounted_; }
    // Why it is not mounted.
    const std::string& why() const { return why_; }
    const std::filesystem::path& target() const { return target_; }
    // The layers' folders, past the overlay.
    std::filesystem::path lower() const { return lower_ / "layer"; }
    std::filesystem::path upper() const { return upper_ / "layer"; }

private:
    bool mount(const std::filesystem::path& target, const char* type, const std::string& options);

    std::filesystem::path target_;
    std::filesystem::path lower_;
    std::filesystem::path upper_;
    std::vector<std::filesystem::path> mounts_;  // undone last first
    bool mounted_ = false;
    std::string why_;
};

}  // namespace kxptest
