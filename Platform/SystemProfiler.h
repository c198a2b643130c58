#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Error.h"
#include "Value.h"

namespace platform {

// What our profiler program prints: the data types the overview reads, each as a property list
// whose root array holds one dictionary with the type's records under "_items". Texts are
// cleaned, so one odd byte never spoils a document.
class SystemProfiler {
public:
    struct Sources {
        std::filesystem::path root = "/";  // proc/, sys/, dev/ and run/udev/ lie below it
        std::filesystem::path pciIds;      // the PCI ID list; empty: libpci's own
    };

    // "SPHardwareDataType", "SPMemoryDataType", "SPDisplaysDataType".
    static const std::vector<std::string>& dataTypes();

    SystemProfiler();  // this machine
    explicit SystemProfiler(Sources sources);

    // An error for a type that is not one of dataTypes().
    Result<Value> document(const std::string& dataType) const;
    Result<std::string> xml(const std::string& dataType) const;

private:
    Sources sources_;
};

}  // namespace platform
