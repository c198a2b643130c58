#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KXPelorin/CoreServices/BigFile/PLBigFileViewModel.h"
#include "KXPelorin/CoreServices/BigFile/bigFileOperationManager.h"
#include "Platform/Clock.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

namespace bigpagetest {

namespace fs = std::filesystem;

struct FileSpec {
    std::string name;
    std::uint64_t size;
    double daysAgo = 0;  // last access and modification
};

// Sparse files of those sizes, last used that many days before the clock's now.
inline void makeFiles(const fs::path& folder, const std::vector<FileSpec>& files) {
    fs::create_directories(folder);
    for (const auto& f : files) {
        const fs::path path = folder / f.name;
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(f.size)), 0);
        const double when = platform::Clock::current().secondsSince1970() - f.daysAgo * 86'400;
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }
}

// Fake time that moves on whenever a worker sleeps on it while the main queue runs.
class DrivingClock : public kxptest::FakeClock {
public:
    ~DrivingClock() override { close(); }  // out before it stops being a DrivingClock

    bool runUntil(const std::function<bool()>& done) {
        return kxptest::MainQueue::runUntil([&] {
            if (sleeperCount() > 0) advance(std::chrono::milliseconds(100));
            return done();
        });
    }
};

inline fs::path scanFolder() { return kxptest::TestEnvironment::current().home() / "scan"; }

// The usual mix: four files of three kinds, sizes and ages.
inline std::vector<FileSpec> fourFiles() {
    return {{"movie.mp4", 60'000'000, 2},
            {"backup.zip", 300'000'000, 40},
            {"manual.pdf", 1'200'000'000, 400},
            {"song.mp3", 70'000'000, 10}};
}

// Scans the folder with the shared manager (its own callbacks) and fills the shared view model.
inline void scanIntoViewModel(DrivingClock& clock, const fs::path& folder) {
    auto manager = bigFileOperationManager::sharedManager();
    std::atomic<bool> done{false};
    manager->setScanComplete([&] { done = true; });
    manager->setScanFailed([&](const platform::Error&) { done = true; });
    ASSERT_TRUE(manager->scanBigFileByPath(folder.string()));
    ASSERT_TRUE(clock.runUntil([&] { return done.load(); }));
    manager->setScanComplete(nullptr);
    manager->setScanFailed(nullptr);
    PLBigFileViewModel::sharedInstance().setScanPath(folder.string());
    PLBigFileViewModel::sharedInstance().initData();
}

}  // namespace bigpagetest
