#include "KXPelorin/Main/Home/Views/ProcessIconCache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <QColor>
#include <QImage>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "KXPelorin/Main/Home/Views/PLSoftItemCellView.h"
#include "KXPelorinLib/Hardware/ProcessStatisticsModel.h"
#include "KXPelorinLib/Hardware/ProcessStatisticsViewModel.h"
#include "Platform/RunningApplications.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::TestEnvironment;

namespace {

// A large one-colour PNG, as AppImage and Electron programs name in their Icon= line.
fs::path picture(const std::string& name, QColor color, int side = 512) {
    const fs::path path = TestEnvironment::current().tmp() / name;
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return path;
}

// Moves the file's modification time, as a program update that rewrites its icon does.
void touch(const fs::path& path, int secondsLater) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const timeval times[2] = {{st.st_atim.tv_sec, 0}, {st.st_mtim.tv_sec + secondsLater, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

QColor centre(const QPixmap& pixmap) { return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2); }

std::shared_ptr<ProcessStatisticsViewModel> rowModelFor(const std::string& icon) {
    platform::RunningApplication::Description d;
    d.processIdentifier = 4242;
    d.localizedName = "Picture Viewer";
    d.icon = icon;
    auto viewModel = std::make_shared<ProcessStatisticsViewModel>();
    auto sample = std::make_shared<ProcessStatisticsModel>();
    sample->application = std::make_shared<platform::RunningApplication>(d, TestEnvironment::current().root());
    viewModel->setStatistics(sample);
    return viewModel;
}

}  // namespace

namespace {

// The picture of `icon` once the cache has read it (null when it never gives one).
QPixmap loaded(ProcessIconCache& cache, const std::string& icon, const QColor& expected) {
    QPixmap pixmap;
    kxptest::MainQueue::runUntil([&] {
        pixmap = cache.pixmap(icon);
        return !pixmap.isNull() && centre(pixmap) == expected;
    });
    return pixmap;
}

}  // namespace

TEST(ProcessIconCache, APictureFileIsReadOncePerModification) {
    ProcessIconCache cache;
    const fs::path path = picture("viewer.png", Qt::red);
    const QPixmap first = loaded(cache, path.string(), Qt::red);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(ProcessIconCache::side, ProcessIconCache::side));
    for (int tick = 0; tick < 10; ++tick) EXPECT_EQ(centre(cache.pixmap(path.string())), QColor(Qt::red));
    kxptest::MainQueue::drain();
    EXPECT_EQ(cache.fileLoads(), 1u);

    // The program was updated with a new icon: the old picture until the new one is read, once.
    picture("viewer.png", Qt::blue);
    touch(path, 60);
    EXPECT_EQ(centre(cache.pixmap(path.string())), QColor(Qt::red));
    EXPECT_FALSE(loaded(cache, path.string(), Qt::blue).isNull());
    cache.pixmap(path.string());
    kxptest::MainQueue::drain();
    EXPECT_EQ(cache.fileLoads(), 2u);
}

TEST(ProcessIconCache, OnlyRegularFilesAreOpenedAndNothingBlocks) {
    ProcessIconCache cache;
    const fs::path fifo = TestEnvironment::current().tmp() / "icon.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = TestEnvironment::current().tmp() / "folder.png";
    fs::create_directories(folder);
    const fs::path notAPicture = TestEnvironment::current().tmp() / "notes.png";
    std::ofstream(notAPicture) << "plain text\n";

    for (const auto& icon : {fifo.string(), std::string("/dev/zero"), folder.string(), notAPicture.string(),
                             (TestEnvironment::current().tmp() / "missing.png").string(), std::string()})
        EXPECT_TRUE(cache.pixmap(icon).isNull()) << icon;
    EXPECT_TRUE(kxptest::MainQueue::runUntil([&] { return cache.fileLoads() == 1; })) << "the regular file is read";
    kxptest::MainQueue::drain();
    EXPECT_TRUE(cache.pixmap(notAPicture.string()).isNull());
    EXPECT_EQ(cache.fileLoads(), 1u) << "only the regular file was opened";

    // A FIFO with no writer would block an ordinary open for ever, even when it took the place of
    // a file after the look; the bound only stops a hang.
    auto image = std::async(std::launch::async, [&] { return ProcessIconCache::loadFile(fifo.string()); });
    ASSERT_EQ(image.wait_for(kxptest::scaled(std::chrono::seconds(30))), std::future_status::ready) << "reading an icon blocked";
    EXPECT_TRUE(image.get().isNull());
}

TEST(PLSoftItemCellView, RowsOfEveryTickShowTheIconReadOnce) {
    ProcessIconCache::shared().clear();
    const auto before = ProcessIconCache::shared().fileLoads();
    const fs::path path = picture("electron-app.png", QColor(0, 200, 80));
    PLSoftItemCellView row(QRect(0, 0, 220, 30));
    const auto model = rowModelFor(path.string());
    // Ticks come until the picture has been read; then every tick shows it.
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] {
        row.setModel(model);
        return !row.iconImageView()->pixmap().isNull();
    }));
    for (int tick = 0; tick < 20; ++tick) row.setModel(model);
    kxptest::MainQueue::drain();
    EXPECT_EQ(ProcessIconCache::shared().fileLoads() - before, 1u);
    EXPECT_EQ(centre(row.iconImageView()->pixmap()), QColor(0, 200, 80));
}
