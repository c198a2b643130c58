#pragma once

#include <filesystem>
#include <string>

namespace kxptest {

// A loop device attached to a file, detached when this goes; one that is mounted then goes with its
// mount. Should the test die first, the kernel detaches it once its last opener is gone. Needs root.
class LoopDevice {
public:
    LoopDevice(const std::filesystem::path& file, bool readOnly);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool attached() const { return device_ >= 0; }
    const std::string& failure() const { return failure_; }
    const std::string& name() const { return name_; }  // "loop4"
    std::string path() const { return "/dev/" + name_; }

private:
    int device_ = -1;
    std::string name_;
    std::string failure_;
};

}  // namespace kxptest
