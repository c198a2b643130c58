/*
 * Builds a kernel overlay for a test. It first checks for root and for a path the mount options
 * can carry, then mounts a tmpfs for each layer, lets the caller fill the lower layer, and mounts
 * the overlay on the target. Each successful mount() is recorded in mounts_, and the destructor
 * detaches those mounts in reverse, so the overlay goes before the layers beneath it. Any failure
 * leaves its reason in why_ and mounted_ false.
 */
#include "support/OverlayMount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kxptest {

namespace fs = std::filesystem;

namespace {

// The overlay's options are split at commas and its layer lists at colons; a backslash escapes.
bool isPlainPath(const std::string& path) { return path.find_first_of(",:\\") == std::string::npos; }

}  // namespace

OverlayMount::OverlayMount(const fs::path& scratch, fs::path target,
                           const std::function<void(const fs::path& lower)>& fill)
    : target_(std::move(target)), lower_(scratch / "lower"), upper_(scratch / "upper") {
    if (::geteuid() != 0) {
        why_ = "mounting an overlay needs root";
        return;
    }
    if (!isPlainPath(scratch.string())) {
        why_ = "an overlay cannot take the path " + scratch.string() + " (a comma, colon or backslash)";
        return;
    }
    // Mount points must exist before anything is mounted on them.
    for (const auto& folder : {lower_, upper_, target_}) fs::create_directories(folder);
    if (!mount(lower_, "tmpfs", {}) || !mount(upper_, "tmpfs", {})) return;
    // These folders live inside the fresh tmpfs mounts, so they can only be made now; workdir must
    // sit on the same file system as upperdir.
    for (const auto& folder : {lower(), upper(), upper_ / "work"}) fs::create_directory(folder);
    fill(lower());
    const std::string options = "lowerdir=" + lower().string() + ",upperdir=" + upper().string() +
                                ",workdir=" + (upper_ / "work").string() + ",xino=off";
    // Only this call sets mounted_; a failed layer mount returned earlier, and why_ holds its
    // reason.
    mounted_ = mount(target_, "overlay", options);
}

bool OverlayMount::mount(const fs::path& target, const char* type, const std::string& options) {
    if (::mount(type, target.c_str(), type, 0, options.empty() ? nullptr : options.c_str()) != 0) {
        why_ = std::string("mounting ") + type + " on " + target.string() + " failed: " + std::strerror(errno);
        return false;
    }
    mounts_.push_back(target);
    return true;
}

OverlayMount::~OverlayMount() {
    // MNT_DETACH lets a mount still in use be detached lazily.
    for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) ::umount2(mount->c_str(), MNT_DETACH);
}

}  // namespace kxptest
