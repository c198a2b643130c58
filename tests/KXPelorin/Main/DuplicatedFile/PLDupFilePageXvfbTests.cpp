// The page on a real X server (Xvfb) over the real duplicate engine and, as the website edition
// removes, the bundle's own script helper, driven through its controls: Start scanning, Auto
// Select, Move to Trash, Confirm. The test binary runs itself again on the virtual display: the
// interface tests run offscreen, and a process keeps the display it started on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileBottomView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileCleaningView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileConfirmView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileContentView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileListView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileStartView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileText.h"
#include "KXPelorin/Main/DuplicatedFile/PLDuplicatedFileVC.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"
#include "support/XDisplay.h"

namespace fs = std::filesystem;

namespace {

using Status = PLDupFileViewModel::PageStatus;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the main queue and X events until `done`; fake time moves a frame at a time while a
// worker sleeps on it (the scan's progress timer, the removal's pacing).
testing::AssertionResult drive(kxptest::FakeClock& clock, const std::function<bool()>& done) {
    auto ended = kxptest::RealTimeWait(std::chrono::seconds(90))
                     .until(
                         [&] {
                             if (done()) return true;
                             QApplication::processEvents();
                             kxptest::MainQueue::drain();
                             return done();
                         },
                         kxptest::paceSleepers(clock, platform::seconds(1.0 / 60)));
    if (ended) kxptest::MainQueue::drain();
    return ended;
}

// Trash/info's entries by the original path they name, percent-decoded to bytes.
std::map<std::string, std::string> trashedByOrigin(const fs::path& trash) {
    std::map<std::string, std::string> found;
    if (!fs::exists(trash / "info")) return found;
    for (const auto& entry : fs::directory_iterator(trash / "info")) {
        const std::string text = read(entry.path());
        const auto at = text.find("\nPath=");
        if (at == std::string::npos) continue;
        const auto start = at + 6;
        const std::string value = text.substr(start, text.find('\n', start) - start);
        const std::string name = entry.path().filename().string();
        found[QByteArray::fromPercentEncoding(QByteArray::fromStdString(value)).toStdString()] =
            name.substr(0, name.size() - std::string(".trashinfo").size());
    }
    return found;
}

}  // namespace

TEST(PLDupFilePageXvfb, WebsiteEditionMovesTheSelectedCopiesThroughTheBundledHelper) {
    if (!kxptest::XDisplay::onX()) return kxptest::XDisplay::rerunCurrentTestOnX();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const fs::path helper = platform::Bundle::main()->bundlePath() / "Contents/Helpers/kxp-script-helper";
    ASSERT_TRUE(fs::exists(helper)) << helper;

    kxptest::FakeClock clock;
    setenv("KXP_SETTING_LAYOUT", "linux", 1);
    PLMacroDefines::macroDefinesForWebsite(true);
    ASSERT_FALSE(PLMacroDefines::isAppStoreVersion()) << "the website edition removes through the script helper";
    AnimationScale::set(0);
    auto& env = kxptest::TestEnvironment::current();

    // Three copies of a file whose name has a space, a "%" and a byte that is not UTF-8, and a pair
    // whose newer copy is edited after the scan. Copies are listed newest first; Auto Select keeps
    // the last, the oldest.
    const fs::path root = env.home() / "Duplicates";
    const std::string odd = "odd name 100% \xff.txt";
    const std::string content(4096, 'k');
    auto copy = [&](const std::string& folder, const std::string& name, const std::string& bytes, int age) {
        const fs::path path = root / folder / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * (age + 1)));
        return path;
    };
    const fs::path newest = copy("a", odd, content, 0);
    const fs::path middle = copy("b", odd, content, 1);
    const fs::path kept = copy("c", odd, content, 2);
    const fs::path edited = copy("d", "pair.txt", std::string(3000, 'p'), 0);
    const fs::path keptOfPair = copy("e", "pair.txt", std::string(3000, 'p'), 1);
    // A file of its own in each folder, so no two folders are copies of each other.
    for (const std::string folder : {"a", "b", "c", "d", "e"}) copy(folder, "own.txt", "only " + folder, 0);
    const auto keptTime = fs::last_write_time(kept);

    std::vector<int> events;
    auto model = PLDupFileViewModel::create(nullptr, nullptr, [&](int event) { events.push_back(event); });
    auto controller = std::make_shared<PLDuplicatedFileVC>(model, [&](int event) { events.push_back(event); });
    QWidget window;
    window.resize(1100, 760);
    MainWindowRegistry::setMainWindow(&window);
    controller->view()->setParent(&window);
    controller->view()->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(drive(clock, [&] { return window.isVisible() && window.windowHandle()->isExposed(); }));

    model->setScanPath(root.string());
    controller->startView()->startButton->click();
    ASSERT_TRUE(drive(clock, [&] { return model->pageStatus() == Status::scanned; }));
    ASSERT_EQ(model->originDupFiles()->size(), 2u);

    std::ofstream(edited, std::ios::app) << " edited after the scan";
    controller->splitContentView()->splitContentView->dupFileListView->autoButton->click();
    kxptest::MainQueue::drain();
    ASSERT_EQ(model->selectedCount(), 3);
    ASSERT_TRUE(controller->bottomView()->rightButton->isEnabled());
    controller->bottomView()->rightButton->click();
    kxptest::MainQueue::drain();
    ASSERT_TRUE(controller->confirmView);
    controller->confirmView->sureButton->click();
    ASSERT_TRUE(drive(clock, [&] { return bool(controller->cleanedView); }));

    const fs::path dataHome = std::getenv("XDG_DATA_HOME");
    const auto trashed = trashedByOrigin(dataHome / "Trash");
    for (const auto& moved : {newest, middle}) {
        EXPECT_FALSE(fs::exists(moved)) << moved;
        const auto name = trashed.find(moved.string());
        ASSERT_NE(name, trashed.end()) << "no .trashinfo names " << moved << " byte for byte";
        EXPECT_EQ(read(dataHome / "Trash/files" / name->second), content);
    }
    EXPECT_EQ(trashed.size(), 2u);
    EXPECT_EQ(read(kept), content) << "the kept copy";
    EXPECT_EQ(fs::last_write_time(kept), keptTime);
    EXPECT_TRUE(fs::exists(edited)) << "edited after the scan";
    EXPECT_TRUE(fs::exists(keptOfPair));

    EXPECT_EQ(controller->cleanedView->count(), 2u);
    EXPECT_TRUE(controller->cleanedView->failureLabel->text().contains(dupfile::text("changed since the scan")));
    ASSERT_EQ(model->originDupFiles()->size(), 1u) << "the emptied group pruned";
    EXPECT_EQ(model->originDupFiles()->front()->items().front()->filePath(), edited.string());
    EXPECT_TRUE(model->originDupFiles()->front()->items().front()->isSelected());
    PLDialogBox::dismiss();
    kxptest::MainQueue::drain();
    unsetenv("KXP_SETTING_LAYOUT");
}
