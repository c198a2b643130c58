#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Error.h"

namespace platform {

inline constexpr const char* kElevatorErrorDomain = "com.orb.solvane.Elevator";
inline constexpr const char* kElevationUnavailable = "elevation unavailable";

// Administrator rights: runs the privileged helper with the given arguments (argv entries, never
// command text). The helper runs through pkexec, or directly when we are root, and only when the
// helper and every folder above it are root-owned and writable by nobody else; otherwise the
// request fails with "elevation unavailable". Tests substitute their own subclass.
class Elevator {
public:
    struct Outcome {
        int status = 0;      // the helper's exit status
        std::string output;  // its standard output
    };

    explicit Elevator(std::filesystem::path helper, std::filesystem::path pkexec = "/usr/bin/pkexec");
    virtual ~Elevator() = default;

    // `input` goes to the helper's stdin (how lists reach it: see subprocess::appendList).
    virtual Result<Outcome> run(const std::vector<std::string>& arguments,
                                std::optional<std::string_view> input = std::nullopt);

    // Success when `path` and every folder above it are owned by root and not writable by group
    // or others (a sticky folder, such as /tmp, may be).
    static Result<void> checkRootOwned(const std::filesystem::path& path);

    const std::filesystem::path& helper() const { return helper_; }

private:
    std::filesystem::path helper_;
    std::filesystem::path pkexec_;
};

}  // namespace platform
