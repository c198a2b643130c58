#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Error.h"
#include "Subprocess.h"

namespace platform {

inline constexpr const char* kElevatorErrorDomain = "com.orb.solvane.Elevator";
inline constexpr const char* kElevationUnavailable = "elevation unavailable";
// Why a request that the program's exit ended (its prompt unanswered, or the helper still at
// work) did nothing it could tell of; the error's code is ECANCELED.
inline constexpr const char* kElevationCancelled = "cancelled";

// Administrator rights: runs the privileged helper with the given arguments (argv entries, never
// command text). The helper runs through pkexec, or directly when we are root, and only when the
// helper and every folder above it are root-owned and writable by nobody else; otherwise the
// request fails with "elevation unavailable". The program's exit ends a request whose password
// prompt still waits (it then fails "cancelled"), but never signals or waits for the helper once
// it runs as root: that work finishes on its own (subprocess::AtExit::endUnlessPrivileged; as root,
// AtExit::leave). Tests substitute their own subclass.
class Elevator {
public:
    struct Outcome {
        int status = 0;      // the helper's exit status
        std::string output;  // its standard output
    };

    explicit Elevator(std::filesystem::path helper, std::filesystem::path pkexec = "/usr/bin/pkexec");
    virtual ~Elevator() = default;

    // `input` goes to the helper's stdin (how lists reach it: see subprocess::appendList and
    // endLists).
    virtual Result<Outcome> run(const std::vector<std::string>& arguments,
                                std::optional<std::string_view> input = std::nullopt);

    // The input of the helper's "remove": the paths, what the scan saw of each ("" for nothing,
    // removal::Identity text), and the end without which the helper does nothing.
    static std::string removalInput(const std::vector<std::string>& paths, const std::vector<std::string>& identities);

    // Success when `path` and every folder above it are owned by root and not writable by group
    // or others (a sticky folder, such as /tmp, may be).
    static Result<void> checkRootOwned(const std::filesystem::path& path);

    const std::filesystem::path& helper() const { return helper_; }
    // Where a password prompt runs. Own (the default): a process group of its own, ended whole at
    // our exit. The caller's: it goes when whoever started us ends our group (a helper that is
    // itself a child run of the program). As root there is no prompt, and the helper always runs
    // in a session of its own.
    void setProcessGroup(subprocess::ProcessGroup group) { group_ = group; }

    // The helper answers with a line per request. A line may name a file, and a file name may hold
    // any byte but NUL, so the helper writes each control character and backslash as "\xHH".
    static std::string escapedAnswer(std::string_view line) {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string text;
        text.reserve(line.size());
        for (const char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte != 0x7f && c != '\\') {
                text += c;
                continue;
            }
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 15];
        }
        return text;
    }
    // The helper's answer lines, each as it was before escapedAnswer; only whole lines count (a
    // helper that ended mid-line gave no answer there).
    static std::vector<std::string> answerLines(std::string_view output);

private:
    std::filesystem::path helper_;
    std::filesystem::path pkexec_;
    subprocess::ProcessGroup group_ = subprocess::ProcessGroup::own;
};

}  // namespace platform
