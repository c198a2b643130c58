/*
 * Drives the picker that offers the start-up volume, the home folder and a folder chosen in a
 * panel, and checks its menu, labels, layout and reports. SetUp replaces the start-up volume
 * reader with fixed figures and installs a scripted prompt, which answers each panel request with
 * whatever willAnswer or willCancel queued and keeps every request it was given. Each test builds
 * a picker and attaches Reports to both callbacks when it needs them. It then selects an entry by
 * triggering a menu action or calling setSelectedType, and reads the child widgets back through
 * the picker's accessors. TearDown puts the real reader back, so a test that wants real disks
 * clears the reader itself.
 */
#include "KXPelorin/Main/Common/View/PLFilePathPickerView.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KXPelorin/Main/Common/View/PLLinearProgressBar.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Utility/Localize.h"
#include "support/FakeDisks.h"
#include "support/MainQueue.h"
#include "support/ScriptedFolderPrompt.h"
#include "support/TestEnvironment.h"
#include "support/TrappedLookups.h"

namespace fs = std::filesystem;

namespace {

using Picker = PLFilePathPickerView;

// Localized title of the third menu entry; with LANGUAGE set to en it reads "Choose a folder...".
std::string finderTitle() { return NSStringExtension::localized("Select in Finder..."); }

// Home folder of the test environment, the path the home entry holds and the first panel opens in.
std::string home() { return kxptest::TestEnvironment::current().home().string(); }

// Every report in the order the picker made it.
struct Reports {
    // Names of the callbacks in call order, so a test can check that callback fires before
    // pathCallback.
    std::vector<std::string> seen;
    // Each model passed to callback.
    std::vector<PLFilePathModel> models;
    // Each object passed to pathCallback, held as the shared pointer the picker handed over.
    std::vector<std::shared_ptr<PLFilePathModelClass>> objects;

    // Overwrites both picker callbacks; the lambdas capture this, so the Reports must stay alive
    // for any selection the picker reports.
    void attach(Picker& picker) {
        picker.callback = [this](const PLFilePathModel& m) {
            seen.push_back("callback");
            models.push_back(m);
        };
        picker.pathCallback = [this](const std::shared_ptr<PLFilePathModelClass>& o) {
            seen.push_back("pathCallback");
            objects.push_back(o);
        };
    }
};

// Fixture shared by the picker tests; each test starts with the fixed volume and the prompt
// installed in SetUp.
class PLFilePathPickerViewTest : public testing::Test {
protected:
    void SetUp() override {
        // Two byte counts, 1,000,000,000,000 and 500,000,000,000, which the picker shows as 500.00
        // GB used of 1000.00 GB with the bar at 0.5.
        Picker::setStartupDiskReaderForTesting([] {
            return Picker::StartupDisk{1'000'000'000'000, 500'000'000'000, std::string("Data"), std::nullopt};
        });
        // Tests queue answers on this prompt and read back every request the picker made.
        prompt = kxptest::ScriptedFolderPrompt::install();
    }
    // Clearing the reader lets the picker measure real volumes again; without it the fixed figures
    // would reach tests outside this fixture.
    void TearDown() override { Picker::setStartupDiskReaderForTesting(nullptr); }

    // Checked state of each menu action in menu order, e.g. {true, false, false} while the volume
    // entry is selected.
    std::vector<bool> checks(const Picker& picker) const {
        std::vector<bool> out;
        for (QAction* a : picker.pickerMenu()->actions()) out.push_back(a->isChecked());
        return out;
    }

    std::shared_ptr<kxptest::ScriptedFolderPrompt> prompt;
};

}  // namespace

// A fresh picker selects the volume entry: usage label and bar shown, path label hidden, and no
// callback fired.
TEST_F(PLFilePathPickerViewTest, StartsOnTheDiskWithItsUsageAndReportsNothing) {
    Picker picker(QRect(0, 0, 360, 72));
    Reports reports;
    reports.attach(picker);
    EXPECT_EQ(picker.downArrowBtn()->text(), "Data");
    const QString usage = picker.storageLabel()->text();
    // The expected text is built with the same localized format, so the test follows any
    // translation of the pattern.
    EXPECT_EQ(usage.toStdString(), StringExtension::localizedFormat("%.2f  GB Used / %.2f  GB Total",
                                                                   {PLFormatArgument(500.0), PLFormatArgument(1000.0)},
                                                                   StringExtension::largeFiles()));
    // Also checks the raw figures, so a format that lost the numbers cannot pass just by matching
    // itself.
    EXPECT_TRUE(usage.contains("500.00") && usage.contains("1000.00")) << usage.toStdString();
    // 500 of 1000 GB gives 0.5.
    EXPECT_DOUBLE_EQ(picker.progressView()->progress(), 0.5);
    EXPECT_FALSE(picker.storageLabel()->isHidden());
    EXPECT_FALSE(picker.progressView()->isHidden());
    EXPECT_TRUE(picker.pathNameLabel()->isHidden());
    ASSERT_TRUE(picker.selectedFileModel());
    EXPECT_EQ(picker.selectedFileModel()->type, PLFilePathType::root);
    EXPECT_EQ(picker.selectedFileModel()->path, "/");
    EXPECT_EQ(picker.selectedFileClass()->path, "/");
    EXPECT_EQ(checks(picker), (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(reports.seen.empty());
}

// Entries in order: the volume (icon, path "/", its name, checked 1), the home folder (title
// "home", unchecked) and the panel entry, whose path stays empty until a folder is chosen.
TEST_F(PLFilePathPickerViewTest, EntriesAreTheDiskTheHomeFolderAndTheFinder) {
    Picker picker(QRect(0, 0, 360, 72));
    const auto& data = picker.dataArray();
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0], (PLFilePathModel{"icon_bigfile_home_path", "/", "Data", std::nullopt, 1, PLFilePathType::root}));
    EXPECT_EQ(data[1], (PLFilePathModel{"", home(), "home", std::nullopt, 0, PLFilePathType::home}));
    EXPECT_EQ(data[2], (PLFilePathModel{"", "", finderTitle(), std::nullopt, 0, PLFilePathType::finder}));
    QStringList titles;
    for (QAction* a : picker.pickerMenu()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Data", "home", QString::fromStdString(finderTitle())}));
    EXPECT_FALSE(titles.back().contains(QStringLiteral("Finder"))) << "a program this system does not have is not named";
    // Switching LANGUAGE and notifying Localize shows the title's English text; both steps are
    // undone so later tests get the default language.
    setenv("LANGUAGE", "en", 1);
    Localize::onLanguageChanged();
    EXPECT_EQ(finderTitle(), "Choose a folder...");
    unsetenv("LANGUAGE");
    Localize::onLanguageChanged();
    // A language change leaves the selection on the first action.
    EXPECT_EQ(picker.selectedMenuItem(), picker.pickerMenu()->actions().at(0));
}

// With the real reader and the home on a separate disk, the title still names the start-up volume
// while the usage describes the home's disk, prefixed by its mount path.
TEST_F(PLFilePathPickerViewTest, MeasuresTheDiskHoldingTheHomeAndNamesItWhenItIsNotTheStartUpDisk) {
    // Clears the fixed reader from SetUp so the fake disks are read instead.
    Picker::setStartupDiskReaderForTesting(nullptr);
    kxptest::SeparateHomeDisk separate;
    Picker picker(QRect(0, 0, 360, 72));
    EXPECT_EQ(picker.downArrowBtn()->text(), "System") << "the entry is still the whole start-up volume";
    EXPECT_EQ(picker.selectedFileModel()->path, "/");
    const std::string figures = StringExtension::localizedFormat(
        "%.2f  GB Used / %.2f  GB Total", {PLFormatArgument(400.0), PLFormatArgument(1000.0)}, StringExtension::largeFiles());
    EXPECT_EQ(picker.storageLabel()->text().toStdString(), separate.homes.string() + ": " + figures);
    // 400 of 1000 GB gives 0.4.
    EXPECT_DOUBLE_EQ(picker.progressView()->progress(), 0.4);

    // A mount table with only the root puts the home on the start-up disk: the label loses its
    // prefix, and the figures come from that disk, 99 of 100 GB, so the bar reads 0.99.
    separate.disks->writeMountTable({{"/", "8:1", "/dev/sda1"}});
    Picker onOneDisk(QRect(0, 0, 360, 72));
    EXPECT_EQ(onOneDisk.storageLabel()->text().toStdString(),
              StringExtension::localizedFormat("%.2f  GB Used / %.2f  GB Total",
                                               {PLFormatArgument(99.0), PLFormatArgument(100.0)},
                                               StringExtension::largeFiles()));
    EXPECT_DOUBLE_EQ(onOneDisk.progressView()->progress(), 0.99);
}

// A volume with no name falls back to its path as the title.
TEST_F(PLFilePathPickerViewTest, AnUnnamedVolumeIsTitledByItsPath) {
    Picker::setStartupDiskReaderForTesting([] { return Picker::StartupDisk{0, 0, std::nullopt, std::nullopt}; });
    Picker picker(QRect(0, 0, 360, 72));
    EXPECT_EQ(picker.downArrowBtn()->text(), "/");
    // A volume that cannot be measured shows an empty bar rather than a division by zero.
    EXPECT_DOUBLE_EQ(picker.progressView()->progress(), 0.0);
}

TEST_F(PLFilePathPickerViewTest, WithoutTheFinderThereAreTwoItemsAndNoPanel) {
    // Passing true as the first argument leaves out the panel entry, so there are two entries and
    // two actions.
    Picker picker(true, QRect(0, 0, 360, 72));
    Reports reports;
    reports.attach(picker);
    EXPECT_EQ(picker.dataArray().size(), 2u);
    ASSERT_EQ(picker.pickerMenu()->actions().size(), 2);
    for (QAction* a : picker.pickerMenu()->actions()) EXPECT_NE(a->text().toStdString(), finderTitle());
    // Index 2 no longer exists, so this neither opens a panel nor reports anything.
    picker.setSelectedType(2);
    EXPECT_EQ(prompt->askCount(), 0u);
    EXPECT_TRUE(reports.seen.empty());
}

// Choosing home fires callback then pathCallback, once each, and swaps the usage label and bar for
// the path label, which shows the home path as text and tooltip.
TEST_F(PLFilePathPickerViewTest, ChoosingHomeInTheMenuReportsItOnceToEachCallbackInOrder) {
    Picker picker(QRect(0, 0, 360, 72));
    Reports reports;
    reports.attach(picker);
    picker.pickerMenu()->actions().at(1)->trigger();
    EXPECT_EQ(reports.seen, (std::vector<std::string>{"callback", "pathCallback"}));
    ASSERT_EQ(reports.models.size(), 1u);
    EXPECT_EQ(reports.models[0].type, PLFilePathType::home);
    EXPECT_EQ(reports.models[0].path, home());
    EXPECT_EQ(reports.objects[0]->type, PLFilePathType::home);
    EXPECT_EQ(reports.objects[0]->path, home());
    EXPECT_EQ(checks(picker), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(picker.downArrowBtn()->text(), "home");
    EXPECT_FALSE(picker.pathNameLabel()->isHidden());
    EXPECT_EQ(picker.pathNameLabel()->text().toStdString(), home());
    EXPECT_EQ(picker.pathNameLabel()->toolTip().toStdString(), home());
    EXPECT_TRUE(picker.storageLabel()->isHidden());
    EXPECT_TRUE(picker.progressView()->isHidden());
}

// setSelectedType takes the same path as a click; going back to index 0 reports the volume and
// shows the usage label again.
TEST_F(PLFilePathPickerViewTest, SetSelectedTypeMovesTheCheckMarkAndReportsLikeAClick) {
    Picker picker(QRect(0, 0, 360, 72));
    Reports reports;
    reports.attach(picker);
    picker.setSelectedType(1);
    EXPECT_EQ(checks(picker), (std::vector<bool>{false, true, false}));
    ASSERT_EQ(reports.models.size(), 1u);
    EXPECT_EQ(reports.models[0].type, PLFilePathType::home);
    picker.setSelectedType(0);
    EXPECT_EQ(checks(picker), (std::vector<bool>{true, false, false}));
    ASSERT_EQ(reports.models.size(), 2u);
    EXPECT_EQ(reports.models[1].type, PLFilePathType::root);
    EXPECT_FALSE(picker.storageLabel()->isHidden());
}

// A panel answer naming the volume or the home folder is reported as that entry, with home's
// trailing slash stripped. Any other folder is reported as the panel entry, with its last
// component as selectTitle and no action checked.
TEST_F(PLFilePathPickerViewTest, APanelAnswerIsReportedAsTheEntryItNames) {
    const fs::path other = kxptest::TestEnvironment::current().home() / "Movies" / "Trips";
    // Expected type, path, selectTitle and check marks for one panel answer.
    struct Case {
        const char* name;
        fs::path answer;
        PLFilePathType type;
        std::string path;
        std::optional<std::string> selectTitle;
        std::vector<bool> checks;
    };
    const std::vector<Case> cases = {
        {"disk", "/", PLFilePathType::root, "/", std::nullopt, {true, false, false}},
        {"home", home(), PLFilePathType::home, home(), std::nullopt, {false, true, false}},
        {"home with a slash", home() + "/", PLFilePathType::home, home(), std::nullopt, {false, true, false}},
        {"other", other, PLFilePathType::finder, other.string(), std::string("Trips"), {false, false, false}},
    };
    // A fresh picker per case, so each answer is the first selection after construction.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picker picker(QRect(0, 0, 360, 72));
        Reports reports;
        reports.attach(picker);
        prompt->willAnswer(c.answer);
        picker.pickerMenu()->actions().at(2)->trigger();
        ASSERT_EQ(reports.models.size(), 1u);
        EXPECT_EQ(reports.seen, (std::vector<std::string>{"callback", "pathCallback"}));
        EXPECT_EQ(reports.models[0].type, c.type);
        EXPECT_EQ(reports.models[0].path, c.path);
        EXPECT_EQ(reports.models[0].selectTitle, c.selectTitle);
        EXPECT_EQ(reports.objects[0]->selectTitle, c.selectTitle);
        EXPECT_EQ(checks(picker), c.checks);
        // The usage label shows only when the answer lands on the volume.
        EXPECT_EQ(picker.storageLabel()->isHidden(), c.type != PLFilePathType::root);
    }
}

// A chosen folder becomes the title (its last component) and the path label, is stored in the
// third entry, and is where the next panel opens.
TEST_F(PLFilePathPickerViewTest, AChosenFolderIsShownAndTheNextPanelStartsThere) {
    const fs::path folder = kxptest::TestEnvironment::current().home() / "Pictures";
    Picker picker(QRect(0, 0, 360, 72));
    prompt->willAnswer(folder);
    picker.setSelectedType(2);
    EXPECT_EQ(picker.downArrowBtn()->text(), "Pictures");
    EXPECT_EQ(picker.pathNameLabel()->text().toStdString(), folder.string());
    EXPECT_EQ(picker.selectedMenuItem(), picker.pickerMenu()->actions().at(2));
    EXPECT_EQ(picker.dataArray()[2].path, folder.string());
    // The second panel is cancelled only to record its request.
    prompt->willCancel();
    picker.setSelectedType(2);
    const auto asked = prompt->asked();
    ASSERT_EQ(asked.size(), 2u);
    // The first panel opens in the home folder, the second where the first ended.
    EXPECT_EQ(asked[0].request.directoryURL, fs::path(home()));
    EXPECT_EQ(asked[1].request.directoryURL, folder);
    // Panels choose a single folder, never files.
    EXPECT_TRUE(asked[0].request.canChooseDirectories);
    EXPECT_FALSE(asked[0].request.canChooseFiles);
    EXPECT_FALSE(asked[0].request.allowsMultipleSelection);
}

// The chosen folder may lie on a share whose server no longer answers: the picker shows it, icon
// included, by its name alone. This test runs itself again in a child, under a trap that counts
// the lookups of a name on every thread.
TEST_F(PLFilePathPickerViewTest, AChosenFolderIsShownWithoutLookingItUp) {
    // The second argument tells, per name, whether a lookup of it is expected: picked-far never,
    // trap-sees-the-run yes.
    kxptest::expectLookupsOfThisTest(
        [this] {
            const fs::path home = kxptest::TestEnvironment::current().home();
            const fs::path folder = home / "picked-far";
            // Made by mkdir, which the trap does not count.
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            Picker picker(QRect(0, 0, 360, 72));
            prompt->willAnswer(folder);
            picker.setSelectedType(2);
            EXPECT_EQ(picker.downArrowBtn()->text(), "picked-far");
            EXPECT_EQ(picker.pathNameLabel()->text().toStdString(), folder.string());
            // The icon is drawn even though the folder is never looked up.
            EXPECT_FALSE(picker.iconImageView()->pixmap().isNull());
            // Moving to the other entries must not look the chosen folder up either.
            picker.setSelectedType(1);
            picker.setSelectedType(0);
            // A lookup of the test's own, so the trap is seen to count this run.
            std::error_code ec;
            EXPECT_FALSE(fs::exists(home / "trap-sees-the-run", ec));
            // Taken by rmdir, which the trap does not count either: the test's clean-up finds nothing to look up.
            EXPECT_EQ(::rmdir(folder.c_str()), 0);
        },
        {{"picked-far", false}, {"trap-sees-the-run", true}});
}

// Cancelling the panel after choosing home leaves the selection, check marks, title, report count
// and stored panel path as they were.
TEST_F(PLFilePathPickerViewTest, ACancelledPanelChangesNothing) {
    Picker picker(QRect(0, 0, 360, 72));
    Reports reports;
    reports.attach(picker);
    picker.setSelectedType(1);
    const auto shownBefore = picker.selectedFileModel();
    prompt->willCancel();
    // The picker prints a fixed line to stdout on cancel; capturing stdout lets the test find it.
    testing::internal::CaptureStdout();
    picker.setSelectedType(2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("用户取消了授权\n"), std::string::npos);
    EXPECT_EQ(reports.models.size(), 1u);
    EXPECT_EQ(picker.selectedFileModel(), shownBefore);
    EXPECT_EQ(picker.selectedMenuItem(), picker.pickerMenu()->actions().at(1));
    EXPECT_EQ(checks(picker), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(picker.downArrowBtn()->text(), "home");
    EXPECT_TRUE(picker.dataArray()[2].path.empty());
}

// Only the folders /Applications, /System, /Library and the home's Applications are disabled, and
// /Applications/ counts as /Applications; their subfolders, the root and the home stay enabled.
TEST_F(PLFilePathPickerViewTest, ThePanelRefusesOnlyTheSystemsOwnApplicationAndLibraryFolders) {
    const std::string userApps = home() + "/Applications";
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/Applications", false}, {"/Applications/", false},      {"/System", false},
        {"/Library", false},      {userApps, false},              {"/Applications/Tools", true},
        {"/Library/Caches", true}, {userApps + "/Games", true},   {"/", true},
        {home(), true},           {"/Users/Shared", true},
    };
    for (const auto& [path, enabled] : cases) {
        EXPECT_EQ(Picker::panelShouldEnableURL(path), enabled) << path;
    }
    Picker picker(QRect(0, 0, 360, 72));
    prompt->willCancel();
    picker.setSelectedType(2);
    ASSERT_EQ(prompt->askCount(), 1u);
    // The picker hands the same rule to the panel request as shouldEnableURL.
    const auto test = prompt->asked()[0].request.shouldEnableURL;
    ASSERT_TRUE(test);
    EXPECT_FALSE(test("/Applications"));
    EXPECT_TRUE(test("/Applications/Tools"));
}

// Layout in an 80-high picker: 48x48 background at (16,16), a 36x36 icon centred on it, the title
// 8 px to its right, and the bar and path label under the title, reaching the right edge.
TEST_F(PLFilePathPickerViewTest, ViewsSitWhereTheUserExpectsThem) {
    Picker picker(QRect(0, 0, 360, 80));
    const QRect bg = picker.bgImageView()->geometry();
    EXPECT_EQ(bg, QRect(16, 16, 48, 48));
    EXPECT_EQ(picker.iconImageView()->geometry().size(), QSize(36, 36));
    EXPECT_EQ(picker.iconImageView()->geometry().center(), bg.center());
    const QRect title = picker.downArrowBtn()->geometry();
    // QRect::right() is left+width-1, so bg.right()+1 is 64 and the title starts at 72.
    EXPECT_EQ(title.left(), bg.right() + 1 + 8);
    EXPECT_EQ(title.top(), bg.top());
    EXPECT_EQ(title.height(), 24);
    const QRect bar = picker.progressView()->geometry();
    EXPECT_EQ(bar.left(), title.left());
    EXPECT_EQ(bar.right(), picker.width() - 1);
    EXPECT_EQ(bar.height(), 4);
    // bg.bottom()+1 is 64, so the bar ends at row 59: its 4 rows sit 4 px above the background's
    // bottom.
    EXPECT_EQ(bar.bottom() + 1, bg.bottom() + 1 - 4);
    const QRect storage = picker.storageLabel()->geometry();
    EXPECT_EQ(storage.top(), bg.top());
    EXPECT_EQ(storage.right(), picker.width() - 1);
    // The storage label is at least as wide as its text asks for, so the usage figures are not
    // cut.
    EXPECT_GE(storage.width(), picker.storageLabel()->sizeHint().width());
    // The path label appears only after leaving the volume entry.
    picker.setSelectedType(1);
    const QRect path = picker.pathNameLabel()->geometry();
    EXPECT_EQ(path.left(), bar.left());
    EXPECT_EQ(path.right(), bar.right());
    EXPECT_EQ(path.bottom(), bar.bottom());
    EXPECT_EQ(picker.pathNameLabel()->lineBreakMode(), PLLabel::LineBreakMode::TruncatingMiddle);
    EXPECT_EQ(picker.pathNameLabel()->font().pixelSize(), 12);
    EXPECT_EQ(picker.downArrowBtn()->font().pixelSize(), 16);
    EXPECT_TRUE(picker.downArrowBtn()->font().bold());
}

// Before the window is shown a click opens nothing; once shown, the menu pops up only after the
// click handler returns, 200 px right of and 1 px below the arrow's bottom-left corner.
TEST_F(PLFilePathPickerViewTest, TheArrowPopsTheMenuUpOnlyOnceThePickerIsShown) {
    QWidget window;
    window.resize(480, 120);
    // The window owns the picker and deletes it.
    auto* picker = new Picker(QRect(0, 0, 360, 72), &window);
    picker->downArrowBtn()->click();
    kxptest::MainQueue::drain();
    EXPECT_FALSE(picker->pickerMenu()->isVisible());

    window.show();
    picker->downArrowBtn()->click();
    // It opens after the click handler has returned.
    EXPECT_FALSE(picker->pickerMenu()->isVisible());
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return picker->pickerMenu()->isVisible(); }));
    const QPoint expected = picker->mapToGlobal(picker->downArrowBtn()->geometry().bottomLeft() + QPoint(200, 1));
    EXPECT_EQ(picker->pickerMenu()->pos(), expected);
    // Closed so the popup does not outlive the test.
    picker->pickerMenu()->close();
}

// The object form copies each field of the model and cannot be built without one.
TEST(PLFilePathModelClass, CopiesEveryFieldOfTheModel) {
    const PLFilePathModel model{"i", "/p", "t", std::string("s"), 1, PLFilePathType::finder};
    const PLFilePathModelClass object(model);
    EXPECT_EQ(object.icon, "i");
    EXPECT_EQ(object.path, "/p");
    EXPECT_EQ(object.title, "t");
    EXPECT_EQ(object.selectTitle, std::optional<std::string>("s"));
    EXPECT_EQ(object.checked, 1);
    EXPECT_EQ(object.type, PLFilePathType::finder);
    static_assert(!std::is_default_constructible_v<PLFilePathModelClass>);
}

// "&" marks a shortcut in button and menu texts: a volume or folder named with one still reads
// as named, in the title and in the menu, and gives the picker no keyboard shortcut.
TEST_F(PLFilePathPickerViewTest, AnAmpersandInANameIsShownLiterally) {
    Picker::setStartupDiskReaderForTesting([] {
        return Picker::StartupDisk{1'000'000'000'000, 500'000'000'000, std::string("Data & Backup"), std::nullopt};
    });
    const fs::path folder = kxptest::TestEnvironment::current().home() / "Tom & Jerry &Co";
    fs::create_directories(folder);
    QWidget window;
    auto* picker = new Picker(QRect(0, 0, 360, 72), &window);
    window.show();
    auto shown = [&] {
        // Reads the title as accessibility reports it, the text a user is shown.
        QAccessibleInterface* title = QAccessible::queryAccessibleInterface(picker->downArrowBtn());
        return title ? title->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(shown(), QStringLiteral("Data & Backup"));
    // A menu item reads as its text without shortcut markers.
    EXPECT_EQ(picker->pickerMenu()->actions().at(0)->iconText(), QStringLiteral("Data & Backup"));

    prompt->willAnswer(folder);
    picker->setSelectedType(2);
    EXPECT_EQ(shown(), QStringLiteral("Tom & Jerry &Co"));
    // The title gives the button no shortcut, even though the folder name contains "&C".
    EXPECT_TRUE(picker->downArrowBtn()->shortcut().isEmpty());
    EXPECT_EQ(picker->pathNameLabel()->text().toStdString(), folder.string());
}
