#include "SystemProfilerPci.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <pci/pci.h>
}

namespace platform::profiler {

namespace {

// libpci reports a damaged list through its error hook, which must not return to it.
thread_local std::jmp_buf* failureExit = nullptr;

void quiet(char*, ...) {}

// The GNU spelling: libpci's pointer type carries it, and clang counts it as part of the type.
__attribute__((noreturn)) void fail(char*, ...) {
    if (failureExit) std::longjmp(*failureExit, 1);
    std::abort();
}

}  // namespace

struct PciNames::State {
    pci_access* access = nullptr;
    bool broken = false;
};

PciNames::PciNames(const std::filesystem::path& idsFile) : state_(std::make_unique<State>()) {
    state_->access = pci_alloc();
    if (!state_->access) return;
    state_->access->error = fail;
    state_->access->warning = quiet;
    state_->access->debug = quiet;
    // No cache and no network, whatever the defaults.
    state_->access->id_lookup_mode = 0;
    if (!idsFile.empty()) pci_set_name_list_path(state_->access, strdup(idsFile.c_str()), 1);
}

PciNames::~PciNames() {
    if (state_->access) pci_cleanup(state_->access);
}

namespace {

std::optional<std::string> lookup(pci_access* access, bool& broken, int flags, int first, int second) {
    if (!access || broken) return std::nullopt;
    char buffer[512];
    std::jmp_buf exit;
    failureExit = &exit;
    const char* volatile name = nullptr;  // read after a jump back
    if (setjmp(exit) == 0) {
        name = pci_lookup_name(access, buffer, sizeof buffer, flags | PCI_LOOKUP_NO_NUMBERS | PCI_LOOKUP_NO_HWDB,
                               first, second);
    } else {
        broken = true;
    }
    failureExit = nullptr;
    if (!name || !*name) return std::nullopt;
    return std::string(name);
}

}  // namespace

std::optional<std::string> PciNames::vendor(std::uint16_t vendorId) {
    return lookup(state_->access, state_->broken, PCI_LOOKUP_VENDOR, vendorId, 0);
}

std::optional<std::string> PciNames::device(std::uint16_t vendorId, std::uint16_t deviceId) {
    return lookup(state_->access, state_->broken, PCI_LOOKUP_DEVICE, vendorId, deviceId);
}

}  // namespace platform::profiler
