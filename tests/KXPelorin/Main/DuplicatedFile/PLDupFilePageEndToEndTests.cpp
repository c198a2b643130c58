/*
 * Drives the whole duplicate page through its controller as a user would. Removal goes through the
 * real PLFileRemoveTask of the App Store edition, which moves files into the freedesktop Trash
 * under XDG_DATA_HOME. RealPage fakes only the scan: it writes copies with chosen ages and feeds
 * their groups to the task as a finished result. It then clicks Auto Select, Move to Trash and
 * Confirm. The tests check which files left the disk and that each has a .trashinfo naming its
 * original path. They also check what the cleaned view counts and says, and that an unreadable
 * scan location brings the page back to its start view with a readable message.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "DupPageFixtures.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileBottomView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileCleaningView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileConfirmView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileContentView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileListView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileStartView.h"
#include "KXPelorin/Main/DuplicatedFile/PLDuplicatedFileVC.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileText.h"
#include "PLLib/Appearance/PLLabel.h"

#include <QRegularExpression>
#include <QUrl>

namespace fs = std::filesystem;

namespace {

// The real removal task of the App Store edition: the layout's freedesktop Trash.
struct RealPage {
    std::shared_ptr<PLDuplicateFileTask> task = std::make_shared<PLDuplicateFileTask>();
    std::vector<int> events;
    std::shared_ptr<PLDupFileViewModel> model;
    std::shared_ptr<PLDuplicatedFileVC> controller;
    QWidget window;
    PLDupFileViewModel::ResultGroups results;
    fs::path root = kxptest::TestEnvironment::current().tmp() / "copies";

    RealPage() {
        // The layout and edition are set before the model and controller are built. The destructor
        // unsets the layout so it does not leak into later tests.
        setenv("KXP_SETTING_LAYOUT", "linux", 1);
        // False means the App Store edition, whose removal goes to the Trash rather than through
        // the website edition's helper.
        PLMacroDefines::macroDefinesForWebsite(false);
        AnimationScale::set(0);
        model = PLDupFileViewModel::create(task, std::make_shared<PLFileRemoveTask>(),
                                           [this](int event) { events.push_back(event); });
        controller = std::make_shared<PLDuplicatedFileVC>(model, [this](int event) { events.push_back(event); });
        window.resize(1100, 760);
        window.show();
        MainWindowRegistry::setMainWindow(&window);
        // The controller's view is embedded and stretched to fill the window, so its buttons can
        // be clicked and its dialogs shown.
        controller->view()->setParent(&window);
        controller->view()->setGeometry(window.rect());
        controller->view()->show();
        fs::create_directories(root);
    }
    ~RealPage() {
        PLDialogBox::dismiss();
        kxptest::MainQueue::drain();
        unsetenv("KXP_SETTING_LAYOUT");
    }
    // Each age gets its own folder, so copies of one name never collide. The file's time goes back
    // age + 1 days: age 0 is 24 hours old and age 2 is 72 hours old, so a larger age is older.
    std::string copy(const std::string& name, const std::string& content, int age) {
        const fs::path path = root / std::to_string(age) / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * (age + 1)));
        return path.string();
    }
    void group(const std::vector<std::string>& paths) {
        std::vector<std::shared_ptr<PLFileInterface>> files;
        for (const auto& path : paths) files.push_back(std::make_shared<PLFileObject>(path));
        results.push_back(files);
    }
    // Results are set while running and before finished. The model is then run until it reports
    // scanned, so the page shows the groups before any click.
    void scan() {
        task->setState(PLTaskStatus::running);
        task->setResults(results);
        task->setState(PLTaskStatus::finished);
        kxptest::MainQueue::runUntil([this] { return model->pageStatus() == PLDupFileViewModel::PageStatus::scanned; });
        kxptest::MainQueue::drain();
    }
    // Auto Select, Move to Trash, Confirm, as a user clicks them.
    void autoSelectAndRemove() {
        controller->splitContentView()->splitContentView->dupFileListView->autoButton->click();
        kxptest::MainQueue::drain();
        controller->bottomView()->rightButton->click();
        kxptest::MainQueue::drain();
        // The confirm dialog exists only after Move to Trash was clicked with something selected.
        ASSERT_TRUE(controller->confirmView);
        controller->confirmView->sureButton->click();
        // The removal finishes off the current call; waiting for the cleaned view to appear marks
        // its end.
        ASSERT_TRUE(kxptest::MainQueue::runUntil([this] { return bool(controller->cleanedView); }));
        kxptest::MainQueue::drain();
    }
    static fs::path trash() {
        const char* data = std::getenv("XDG_DATA_HOME");
        return fs::path(data) / "Trash";
    }
    // Returns the name of the .trashinfo file whose Path= value decodes to `original`, or empty if
    // none does.
    static std::string infoFor(const std::string& original) {
        for (const auto& entry : fs::directory_iterator(trash() / "info")) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            if (text.str().find("Path=") != std::string::npos) {
                const auto line = text.str().substr(text.str().find("Path=") + 5);
                const auto value = line.substr(0, line.find('\n'));
                // Two matches are tried: a text decode compared with the path read as local 8-bit,
                // and a byte decode compared byte for byte. The second still matches a name
                // holding a byte that is not valid UTF-8.
                if (QUrl::fromPercentEncoding(QByteArray::fromStdString(value)).toStdString() ==
                    QString::fromLocal8Bit(QByteArray::fromStdString(original)).toStdString() ||
                    QByteArray::fromPercentEncoding(QByteArray::fromStdString(value)).toStdString() == original)
                    return entry.path().filename().string();
            }
        }
        return {};
    }
};

}  // namespace

TEST(PLDupFilePageEndToEndTest, SelectedCopiesLandInTheTrashWithTheirOriginalPaths) {
    RealPage page;
    // A space, a "%" and the byte \xff all need percent-encoding in the .trashinfo Path line, so
    // this name tests that the original path survives it.
    const std::string odd = std::string("odd name 100% \xff.txt");
    const auto newest = page.copy(odd, "same content", 0);
    const auto middle = page.copy(odd, "same content", 1);
    const auto oldest = page.copy(odd, "same content", 2);
    const auto editedNew = page.copy("b.txt", "other content", 0);
    const auto editedOld = page.copy("b.txt", "other content", 1);
    // Groups list copies newest first; Auto Select keeps the oldest, so newest and middle are
    // selected and oldest stays.
    page.group({newest, middle, oldest});
    page.group({editedNew, editedOld});
    page.scan();
    // Appending after the scan makes this copy differ from what was scanned, so removal leaves it
    // and reports it as changed.
    std::ofstream(editedNew, std::ios::app) << " edited after the scan";
    page.autoSelectAndRemove();
    EXPECT_FALSE(fs::exists(newest));
    EXPECT_FALSE(fs::exists(middle));
    EXPECT_TRUE(fs::exists(oldest)) << "the kept copy";
    EXPECT_TRUE(fs::exists(editedNew)) << "edited after the scan";
    for (const auto& moved : {newest, middle}) {
        const auto info = RealPage::infoFor(moved);
        ASSERT_FALSE(info.empty()) << "no .trashinfo names " << moved;
        // Removing the ".trashinfo" suffix from the info file's name gives the name under
        // Trash/files.
        const auto name = info.substr(0, info.size() - std::string(".trashinfo").size());
        EXPECT_TRUE(fs::exists(RealPage::trash() / "files" / name));
    }
    // Two copies moved: newest and middle. The edited copy counts as a failure, not a removal.
    EXPECT_EQ(page.controller->cleanedView->count(), 2u);
    EXPECT_TRUE(page.controller->cleanedView->failureLabel->text().contains(dupfile::text("changed since the scan")));
    // The first group keeps only the oldest copy and is pruned. The second group stays, with its
    // edited copy still selected.
    ASSERT_EQ(page.model->originDupFiles()->size(), 1u) << "the emptied group pruned";
    EXPECT_TRUE(page.model->originDupFiles()->front()->items().front()->isSelected());
}

TEST(PLDupFilePageEndToEndTest, ACopyTheUserMayNotMoveStaysListedAndSelected) {
    const char* fixture = std::getenv("KXP_TEST_ROOT_FIXTURE");
    // Needs a root-owned file that the fixture provides; root could move it, so the test is
    // skipped under root.
    if (!fixture || !fs::exists(fs::path(fixture) / "locked/file")) GTEST_SKIP() << "no root-owned fixture";
    if (geteuid() == 0) GTEST_SKIP() << "root may move anything";
    RealPage page;
    const std::string locked = (fs::path(fixture) / "locked/file").string();
    std::ifstream in(locked);
    std::stringstream content;
    content << in.rdbuf();
    // Same content as the locked file, so the two form a group. Listed second, this copy is the
    // one Auto Select keeps, and the locked file is the one selected.
    const auto mine = page.copy("file", content.str(), 400);
    page.group({locked, mine});
    page.scan();
    page.autoSelectAndRemove();
    EXPECT_TRUE(fs::exists(locked));
    // Nothing moved, so the count is 0 and the failure label is visible.
    EXPECT_EQ(page.controller->cleanedView->count(), 0u);
    EXPECT_TRUE(page.controller->cleanedView->failureLabel->isVisibleTo(page.controller->cleanedView));
    ASSERT_EQ(page.model->originDupFiles()->size(), 1u);
    const auto& first = page.model->originDupFiles()->front()->items().front();
    EXPECT_EQ(first->filePath(), locked);
    EXPECT_TRUE(first->isSelected());
    // The locked copy stays selected, so Move to Trash stays enabled for another try.
    EXPECT_TRUE(page.controller->bottomView()->rightButton->isEnabled());
}

// The scan's own work looks the location up, off the main thread: one that cannot be read still
// brings the page back to its start, saying so in words.
TEST(PLDupFilePageEndToEndTest, ALocationThatCannotBeReadIsToldOnTheStartView) {
    RealPage page;
    const fs::path plain = page.root / "plain";
    // A regular file, not a folder: the second location that cannot be scanned, after a path that
    // does not exist.
    std::ofstream(plain) << "text";
    for (const fs::path& location : {page.root / "absent", plain}) {
        SCOPED_TRACE(location.string());
        const std::size_t before = page.events.size();
        page.model->setScanPath(location.string());
        page.controller->startView()->startButton->click();
        // Waits until more than one new event has been posted, then lets the main queue settle
        // before checking the views.
        ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return page.events.size() > before + 1; }));
        kxptest::MainQueue::drain();
        PLDupFileStartView* start = page.controller->startView();
        EXPECT_TRUE(start->isVisibleTo(&page.window));
        // A failed scan must not show the not-found view, which is for a scan that found nothing.
        EXPECT_FALSE(page.controller->notFoundView) << "a failure is no empty result";
        const QString told = start->failureLabel->text();
        EXPECT_TRUE(start->failureLabel->isVisibleTo(start));
        EXPECT_TRUE(told.startsWith(dupfile::text("The scan could not read this location."))) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("Domain"))) << told.toStdString();
        // The message starts with the readable sentence and contains no "Domain" and no digit, so
        // no raw error code reaches the user.
        EXPECT_FALSE(told.contains(QRegularExpression(QStringLiteral("[0-9]")))) << told.toStdString();
    }
}
