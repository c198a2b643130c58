/*
 * Attaches a file to a free loop device. It asks loop-control for a free number, opens that device
 * and configures it with the image's descriptor, retrying when the device is taken first. Any
 * failure leaves device_ negative and failure_ set. The destructor detaches the device and closes
 * it.
 */
#include "support/LoopDevice.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kxptest {

LoopDevice::LoopDevice(const std::filesystem::path& file, bool readOnly) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        failure_ = std::string("no /dev/loop-control: ") + std::strerror(errno);
        return;
    }
    const int mode = readOnly ? O_RDONLY : O_RDWR;
    const int backing = ::open(file.c_str(), mode | O_CLOEXEC);
    // A failed open leaves backing negative, so the loop is skipped but control is still closed
    // below.
    if (backing < 0) failure_ = std::string("cannot open the image: ") + std::strerror(errno);
    // Another test may take the free device first.
    for (int attempt = 0; backing >= 0 && device_ < 0 && attempt < 16; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            failure_ = std::string("no free loop device: ") + std::strerror(errno);
            break;
        }
        const int device = ::open(("/dev/loop" + std::to_string(number)).c_str(), mode | O_CLOEXEC);
        if (device < 0) {
            failure_ = "cannot open /dev/loop" + std::to_string(number) + ": " + std::strerror(errno);
            break;
        }
        loop_config config{};
        config.fd = static_cast<__u32>(backing);
        // With AUTOCLEAR the kernel detaches the device once its last user goes, as when the mount
        // that holds it goes.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR | (readOnly ? LO_FLAGS_READ_ONLY : 0);
        if (::ioctl(device, LOOP_CONFIGURE, &config) == 0) {
            device_ = device;
            name_ = "loop" + std::to_string(number);
            // Messages from earlier EBUSY attempts are cleared on success.
            failure_.clear();
            break;
        }
        const int error = errno;
        ::close(device);
        failure_ = std::string("cannot attach a loop device: ") + std::strerror(error);
        // Only EBUSY (the device was taken between GET_FREE and configure) tries again; any other
        // error stops with its message kept.
        if (error != EBUSY) break;
    }
    // Once configured, the device holds the file itself, so this descriptor is no longer needed.
    if (backing >= 0) ::close(backing);
    ::close(control);
}

LoopDevice::~LoopDevice() {
    if (device_ < 0) return;
    // While mounted, the kernel detaches it once the mount goes.
    ::ioctl(device_, LOOP_CLR_FD);
    ::close(device_);
}

}  // namespace kxptest
