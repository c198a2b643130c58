#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Elevator.h"
#include "support/TestEnvironment.h"

namespace kxptest {

// A flatpak stand-in set as the program of FLATPAK_PROGRAM: it appends its arguments (one call a
// block, ended by a line "--end--") to a log and answers with the status and message it is told.
class FakeFlatpakProgram {
public:
    FakeFlatpakProgram() {
        const auto folder = TestEnvironment::current().root() / "fake-flatpak";
        std::filesystem::create_directories(folder);
        program_ = folder / "flatpak";
        log_ = folder / "calls.log";
        answer_ = folder / "answer";
        std::ofstream(program_) << "#!/bin/sh\n"
                                << "{ echo \"$0\"; for a in \"$@\"; do echo \"$a\"; done; echo --end--; } >> '"
                                << log_.string() << "'\n"
                                << "status=0\n[ -f '" << answer_.string() << "' ] && . '" << answer_.string() << "'\n"
                                << "exit $status\n";
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
        setenv("KXP_SETTING_FLATPAK_PROGRAM", program_.c_str(), 1);
    }

    const std::filesystem::path& program() const { return program_; }

    // Every following call fails with this status and error line.
    void fail(int status, const std::string& message) {
        std::ofstream(answer_) << "echo 'Uninstalling…'\necho '" << message << "' >&2\nstatus=" << status << "\n";
    }

    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> calls;
        std::ifstream in(log_);
        std::vector<std::string> call;
        for (std::string line; std::getline(in, line);) {
            if (line == "--end--") {
                calls.push_back(std::move(call));
                call.clear();
            } else {
                call.push_back(line);
            }
        }
        return calls;
    }

private:
    std::filesystem::path program_, log_, answer_;
};

// Records the privileged helper's arguments instead of running it.
class FakeElevator : public platform::Elevator {
public:
    FakeElevator() : platform::Elevator("/nonexistent/kxp-privileged-helper") {}

    platform::Result<Outcome> run(const std::vector<std::string>& arguments,
                                  std::optional<std::string_view> = std::nullopt) override {
        std::lock_guard lock(mutex);
        calls.push_back(arguments);
        if (failure) return *failure;
        return outcome;
    }

    std::mutex mutex;
    std::vector<std::vector<std::string>> calls;
    Outcome outcome{0, "ok\n"};
    std::optional<platform::Error> failure;
};

}  // namespace kxptest
