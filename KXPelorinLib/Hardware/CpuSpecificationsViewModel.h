#pragma once

#include <filesystem>
#include <string>

// The processor's brand text, from <root>/proc/cpuinfo.
class CpuSpecificationsViewModel {
public:
    static CpuSpecificationsViewModel& sharedInstance();
    explicit CpuSpecificationsViewModel(std::filesystem::path root = "/");

    // The first processor's model name; empty when the file names none.
    std::string brandString() const;

private:
    std::filesystem::path root_;
};
