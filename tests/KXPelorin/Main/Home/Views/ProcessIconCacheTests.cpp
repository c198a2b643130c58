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

TEST(ProcessIconCache, APictureFileIsReadOncePerModification) {
    ProcessIconCache cache;
    const fs::path path = picture("viewer.png", Qt::red);
    const QPixmap first = cache.pixmap(path.string());
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(ProcessIconCache::side, ProcessIconCache::side));
    EXPECT_EQ(centre(first), QColor(Qt::red));
    for (int tick = 0; tick < 10; ++tick) cache.pixmap(path.string());
    EXPECT_EQ(cache.fileLoads(), 1u);

    // The program was updated with a new icon: read again, once.
    picture("viewer.png", Qt::blue);
    touch(path, 60);
    EXPECT_EQ(centre(cache.pixmap(path.string())), QColor(Qt::blue));
    cache.pixmap(path.string());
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

    // A FIFO with no writer would block an ordinary open for ever; the bound only stops a hang.
    auto pixmaps = std::async(std::launch::async, [&] {
        return std::vector<QPixmap>{cache.pixmap(fifo.string()), cache.pixmap("/dev/zero"),
                                    cache.pixmap(folder.string()), cache.pixmap(notAPicture.string()),
                                    cache.pixmap((TestEnvironment::current().tmp() / "missing.png").string()),
                                    cache.pixmap("")};
    });
    ASSERT_EQ(pixmaps.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "reading an icon blocked";
    for (const auto& pixmap : pixmaps.get()) EXPECT_TRUE(pixmap.isNull());
    EXPECT_EQ(cache.fileLoads(), 1u) << "only the regular file was opened";
}

TEST(PLSoftItemCellView, RowsOfEveryTickShowTheIconReadOnce) {
    ProcessIconCache::shared().clear();
    const auto before = ProcessIconCache::shared().fileLoads();
    const fs::path path = picture("electron-app.png", QColor(0, 200, 80));
    PLSoftItemCellView row(QRect(0, 0, 220, 30));
    const auto model = rowModelFor(path.string());
    for (int tick = 0; tick < 20; ++tick) row.setModel(model);
    EXPECT_EQ(ProcessIconCache::shared().fileLoads() - before, 1u);
    const QPixmap shown = row.iconImageView()->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(centre(shown), QColor(0, 200, 80));
}
