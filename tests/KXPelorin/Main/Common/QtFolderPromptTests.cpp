#include <gtest/gtest.h>

#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QListView>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/QtFolderPrompt.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/Dispatch.h"
#include "Platform/FolderPrompt.h"
#include "support/FixtureShare.h"
#include "support/FixtureTree.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"
#include "support/TrappedLookups.h"

using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;
namespace fs = std::filesystem;

namespace {

QFileDialog* openFolderDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// The file dialog hides accept(); through its base it is the confirm button's press.
void confirm(QDialog* dialog) { dialog->accept(); }

QString nameField(QFileDialog* dialog) {
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    return name ? name->text() : QStringLiteral("(no name field)");
}

QString native(const fs::path& folder) { return QString::fromStdString(fs::weakly_canonical(folder).string()); }

// Runs `act` on the open dialog from a main-queue block, which runs inside the dialog's own loop;
// until the dialog is up the block queues itself again.
void whenDialogOpens(std::function<void(QFileDialog*)> act) {
    dispatch::mainQueue()->async([act = std::move(act)]() mutable {
        if (QFileDialog* dialog = openFolderDialog()) return act(dialog);
        whenDialogOpens(std::move(act));
    });
}

class QtFolderPromptTest : public testing::Test {
protected:
    void SetUp() override {
        installQtFolderPrompt();
        root = fs::temp_directory_path() / "prompt";
        fs::create_directories(root / "start");
        fs::create_directories(root / "chosen");
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        window->show();
        MainWindowRegistry::setMainWindow(window.get());
    }
    void TearDown() override {
        platform::FolderPrompt::setCurrent(nullptr);
        MainWindowRegistry::setMainWindow(nullptr);
    }

    platform::FolderPromptRequest request() const {
        platform::FolderPromptRequest r;
        r.title = "Choose a folder";
        r.message = "Pick the folder to scan";
        r.prompt = "Scan";
        r.directoryURL = root / "start";
        return r;
    }

    // Asks from a worker, as the engine does, and spins the main loop until it answers.
    std::optional<fs::path> askFromWorker(const platform::FolderPromptRequest& r) {
        auto answer = std::async(std::launch::async, [r] { return platform::FolderPrompt::askOnMainThread(r); });
        bool done = dispatch::mainLoopDriver()->runUntil(
            [&] { return answer.wait_for(0s) == std::future_status::ready; }, kxptest::scaled(60s));
        EXPECT_TRUE(done) << "the prompt never answered";
        return answer.get();
    }

    fs::path root;
    std::unique_ptr<QWidget> window;
};

}  // namespace

TEST_F(QtFolderPromptTest, InstallMakesItTheCurrentPrompt) {
    EXPECT_NE(dynamic_cast<QtFolderPrompt*>(platform::FolderPrompt::current().get()), nullptr);
}

TEST_F(QtFolderPromptTest, AcceptedDialogGivesTheWorkerTheChosenFolder) {
    QPointer<QWidget> parent;
    Qt::WindowModality modality = Qt::NonModal;
    QString title, startFolder, acceptText, lookInText;
    bool directoryMode = false, nonNative = false;
    whenDialogOpens([&](QFileDialog* dialog) {
        parent = dialog->parentWidget();
        modality = dialog->windowModality();
        title = dialog->windowTitle();
        startFolder = dialog->directory().absolutePath();
        acceptText = dialog->labelText(QFileDialog::Accept);
        lookInText = dialog->labelText(QFileDialog::LookIn);
        directoryMode = dialog->fileMode() == QFileDialog::Directory;
        nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
        dialog->setDirectory(QString::fromStdString((root / "chosen").string()));
        confirm(dialog);
    });

    auto answer = askFromWorker(request());

    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(fs::weakly_canonical(*answer), fs::weakly_canonical(root / "chosen"));
    EXPECT_EQ(parent.data(), window.get());
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(title, "Choose a folder");
    EXPECT_EQ(startFolder.toStdString(), fs::weakly_canonical(root / "start").string());
    EXPECT_EQ(acceptText, "Scan");
    EXPECT_EQ(lookInText, "Pick the folder to scan");
    EXPECT_TRUE(directoryMode);
    EXPECT_TRUE(nonNative);
}

TEST_F(QtFolderPromptTest, RejectedDialogGivesTheWorkerNothing) {
    whenDialogOpens([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(askFromWorker(request()), std::nullopt);
    EXPECT_EQ(openFolderDialog(), nullptr);
}

TEST_F(QtFolderPromptTest, WithoutAMainWindowTheDialogIsApplicationModal) {
    MainWindowRegistry::setMainWindow(nullptr);
    QPointer<QWidget> parent = window.get();
    Qt::WindowModality modality = Qt::NonModal;
    whenDialogOpens([&](QFileDialog* dialog) {
        parent = dialog->parentWidget();
        modality = dialog->windowModality();
        dialog->reject();
    });
    EXPECT_EQ(askFromWorker(request()), std::nullopt);
    EXPECT_EQ(parent.data(), nullptr);
    EXPECT_EQ(modality, Qt::ApplicationModal);
}

TEST_F(QtFolderPromptTest, OnTheMainThreadTheDialogIsAModalOneWithoutParent) {
    QPointer<QWidget> parent = window.get();
    Qt::WindowModality modality = Qt::NonModal;
    whenDialogOpens([&](QFileDialog* dialog) {
        parent = dialog->parentWidget();
        modality = dialog->windowModality();
        dialog->setDirectory(QString::fromStdString((root / "chosen").string()));
        confirm(dialog);
    });
    auto answer = platform::FolderPrompt::askOnMainThread(request());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(fs::weakly_canonical(*answer), fs::weakly_canonical(root / "chosen"));
    EXPECT_EQ(parent.data(), nullptr);
    EXPECT_EQ(modality, Qt::ApplicationModal);
}

TEST_F(QtFolderPromptTest, AFolderTheRequestDoesNotEnableIsRefusedWhileTheDialogStaysOpen) {
    auto r = request();
    r.shouldEnableURL = [](const fs::path& p) { return p.filename() != "chosen"; };
    bool openAfterRefusal = false;
    QString refusal;
    whenDialogOpens([&](QFileDialog* dialog) {
        dialog->setDirectory(QString::fromStdString((root / "chosen").string()));
        confirm(dialog);
        openAfterRefusal = dialog->isVisible();
        if (auto* box = dialog->findChild<QMessageBox*>("folderRefused"); box && box->isVisible()) {
            refusal = box->text();
            box->accept();
        }
        // The user chooses again.
        dialog->setDirectory(QString::fromStdString((root / "start").string()));
        confirm(dialog);
    });

    auto answer = askFromWorker(r);

    EXPECT_TRUE(openAfterRefusal);
    const std::string chosen = fs::weakly_canonical(root / "chosen").string();
    EXPECT_EQ(refusal.toStdString(), StringExtension::localizedFormat("auth.path.refused", chosen));
    EXPECT_TRUE(refusal.contains(QString::fromStdString(chosen))) << "the key has its text";
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(fs::weakly_canonical(*answer), fs::weakly_canonical(root / "start"));
    EXPECT_EQ(openFolderDialog(), nullptr);
}

namespace {

// What the open dialog showed, read inside its loop.
struct Shown {
    QFileDialog* dialog = nullptr;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    QString title, folder, acceptText, lookInText, name;
    bool directoryMode = false, dirsOnly = false, readOnly = false, hidden = false;
    QStringList selected;
};

Shown shownBy(QFileDialog* dialog) {
    Shown shown;
    shown.dialog = dialog;
    shown.parent = dialog->parentWidget();
    shown.modality = dialog->windowModality();
    shown.title = dialog->windowTitle();
    shown.folder = dialog->directory().absolutePath();
    shown.acceptText = dialog->labelText(QFileDialog::Accept);
    shown.lookInText = dialog->labelText(QFileDialog::LookIn);
    shown.name = nameField(dialog);
    shown.directoryMode = dialog->fileMode() == QFileDialog::Directory;
    shown.dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
    shown.readOnly = dialog->testOption(QFileDialog::ReadOnly);
    shown.hidden = dialog->filter().testFlag(QDir::Hidden);
    shown.selected = dialog->selectedFiles();
    return shown;
}

// Qt's own texts for a folder dialog whose request sets none.
struct QtTexts {
    QString lookIn, accept;
};

QtTexts qtTexts() {
    QFileDialog fresh;
    fresh.setOption(QFileDialog::DontUseNativeDialog);
    fresh.setFileMode(QFileDialog::Directory);
    return {fresh.labelText(QFileDialog::LookIn), fresh.labelText(QFileDialog::Accept)};
}

}  // namespace

// One dialog serves request after request: each shows its own title, texts, folder and options,
// none of the last one's name or choice, and gets its own answer.
TEST_F(QtFolderPromptTest, RequestsInTurnEachShowTheirOwnOptionsAndGetTheirOwnAnswer) {
    fs::create_directories(root / "start" / "inner");
    const QtTexts qt = qtTexts();
    auto plain = request();
    plain.title = "文件访问";
    plain.message.clear();
    plain.prompt.clear();
    plain.canChooseFiles = true;
    plain.canCreateDirectories = true;
    plain.showsHiddenFiles = true;
    auto elsewhere = request();
    elsewhere.title = "Choose another folder";
    elsewhere.directoryURL = root / "chosen";

    struct Turn {
        const char* what;
        platform::FolderPromptRequest request;
        bool fromWorker;
        std::function<void(QFileDialog*)> leave;
        std::optional<fs::path> answer;
        QString lookIn, accept;
    };
    const std::vector<Turn> turns{
        {"a worker's, a name typed", request(), true,
         [](QFileDialog* dialog) {
             dialog->findChild<QLineEdit*>("fileNameEdit")->setText("inner");
             confirm(dialog);
         },
         root / "start" / "inner", "Pick the folder to scan", "Scan"},
        {"the main thread's, in the same folder, confirmed as it opens", plain, false, confirm, root / "start",
         qt.lookIn, qt.accept},
        {"a worker's, elsewhere, cancelled", elsewhere, true, [](QFileDialog* dialog) { dialog->reject(); },
         std::nullopt, "Pick the folder to scan", "Scan"},
    };

    QFileDialog* first = nullptr;
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.what);
        Shown shown;
        whenDialogOpens([&](QFileDialog* dialog) {
            shown = shownBy(dialog);
            turn.leave(dialog);
        });
        const auto answer = turn.fromWorker ? askFromWorker(turn.request)
                                            : platform::FolderPrompt::askOnMainThread(turn.request);

        ASSERT_NE(shown.dialog, nullptr);
        if (!first) first = shown.dialog;
        EXPECT_EQ(shown.dialog, first) << "each request made a dialog of its own";
        EXPECT_EQ(answer.has_value(), turn.answer.has_value());
        if (answer && turn.answer) {
            EXPECT_EQ(fs::weakly_canonical(*answer), fs::weakly_canonical(*turn.answer));
        }
        EXPECT_EQ(shown.title.toStdString(), turn.request.title);
        EXPECT_EQ(shown.folder, native(turn.request.directoryURL));
        EXPECT_TRUE(shown.name.isEmpty()) << shown.name.toStdString();
        EXPECT_EQ(shown.selected, QStringList{native(turn.request.directoryURL)});
        EXPECT_EQ(shown.lookInText, turn.lookIn);
        EXPECT_EQ(shown.acceptText, turn.accept);
        EXPECT_TRUE(shown.directoryMode);
        EXPECT_EQ(shown.dirsOnly, !turn.request.canChooseFiles);
        EXPECT_EQ(shown.readOnly, !turn.request.canCreateDirectories);
        EXPECT_EQ(shown.hidden, turn.request.showsHiddenFiles);
        EXPECT_EQ(shown.parent, turn.fromWorker ? window.get() : nullptr);
        EXPECT_EQ(shown.modality, turn.fromWorker ? Qt::WindowModal : Qt::ApplicationModal);
        EXPECT_EQ(openFolderDialog(), nullptr);
    }
}

// Destroying the dialog waits for its file-information thread, which may wait on a share that
// stopped answering: the dialog outlives its request, and the window it was shown on.
TEST_F(QtFolderPromptTest, TheDialogOutlivesItsRequestAndTheWindowItWasShownOn) {
    QPointer<QFileDialog> shown;
    whenDialogOpens([&](QFileDialog* dialog) {
        shown = dialog;
        dialog->reject();
    });
    EXPECT_EQ(askFromWorker(request()), std::nullopt);

    ASSERT_TRUE(shown) << "the dialog went with its request";
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(shown->parentWidget(), nullptr);
    MainWindowRegistry::setMainWindow(nullptr);
    window.reset();
    EXPECT_TRUE(shown) << "the window's teardown took the dialog";
}

// A folder on another machine's share (by our mount table's text) is never looked up here: the
// dialog opens on the folder holding the share, and a folder on the share is taken as it is, where
// Qt's own check would look it up.
TEST_F(QtFolderPromptTest, AFolderOnAShareIsNeitherOpenedNorCheckedHere) {
    const fs::path share = root / "share";
    fs::create_directories(share / "inner");
    kxptest::FixtureTree(kxptest::TestEnvironment::current().systemRoot())
        .file("proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                     "40 22 0:60 / " + share.string() + " rw - nfs4 host:/export rw\n");
    auto r = request();
    r.directoryURL = share / "inner";
    QString opened;
    whenDialogOpens([&](QFileDialog* dialog) {
        opened = dialog->directory().absolutePath();
        // Were the folder looked up, Qt would say it is missing in a box of its own: that box and the
        // dialog then close, and the request gets nothing.
        dispatch::mainQueue()->async([dialog = QPointer<QFileDialog>(dialog)] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->reject();
            if (dialog && dialog->isVisible()) dialog->reject();
        });
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText("share/missing");
        confirm(dialog);
    });

    const auto answer = askFromWorker(r);

    EXPECT_EQ(opened, native(root));
    ASSERT_TRUE(answer.has_value()) << "the folder on the share was looked up";
    EXPECT_EQ(answer->lexically_normal(), (share / "missing").lexically_normal());
}

// A share reached through a link in the home (~/nas leading to it) shows nothing of it in its
// name: the way is judged on a worker, its links followed, and the dialog asked to open there
// looks nothing up here: it opens on the folder holding the link. This test runs itself again in
// a child, under a trap that counts the main thread's lookups of a name.
TEST_F(QtFolderPromptTest, AShareReachedThroughALinkIsNeitherOpenedNorCheckedHere) {
    kxptest::expectLookupsOfThisTest(
        [this] {
            const fs::path home = kxptest::TestEnvironment::current().home();
            kxptest::FixtureShare share(root);
            ASSERT_EQ(share.failure(), "");
            // Made by symlink and taken by unlink, which the trap does not count.
            ASSERT_EQ(::symlink(share.share().c_str(), (home / "nas").c_str()), 0);
            // As the place picker asks once the link was chosen: where the last choice ended.
            for (const fs::path& asked : {home / "nas", home / "nas" / "inner"}) {
                SCOPED_TRACE(asked);
                auto r = request();
                r.directoryURL = asked;
                QString opened;
                whenDialogOpens([&](QFileDialog* dialog) {
                    opened = dialog->directory().absolutePath();
                    confirm(dialog);
                });
                const auto answer = askFromWorker(r);
                EXPECT_EQ(opened, native(home));
                ASSERT_TRUE(answer.has_value());
                EXPECT_EQ(answer->lexically_normal(), home.lexically_normal());
            }
            // A lookup of the test's own here, so the trap is seen to count this run.
            std::error_code ec;
            EXPECT_FALSE(fs::exists(home / "trap-sees-the-run", ec));
            EXPECT_EQ(::unlink((home / "nas").c_str()), 0);
        },
        {{"nas", false}, {"far-share", false}, {"trap-sees-the-run", true}}, kxptest::LookupThreads::main);
}

// Between requests the hidden dialog stays on the home, wherever the user left it: its model's late
// answers about a folder on a share, which no text may show (a link), would be Qt's lookups here.
TEST_F(QtFolderPromptTest, BetweenRequestsTheDialogStaysOnTheHome) {
    const fs::path home = kxptest::TestEnvironment::current().home();
    kxptest::FixtureShare share(root);
    ASSERT_EQ(share.failure(), "");
    fs::create_symlink(share.share(), home / "nas");
    struct Row {
        const char* what;
        fs::path left;  // where the user goes in the dialog
        bool chooses;
    };
    const std::vector<Row> rows{
        {"a folder here, cancelled", root / "chosen", false},
        {"a share through a link, chosen", home / "nas", true},
        {"a folder here, chosen", root / "start", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QPointer<QFileDialog> shown;
        whenDialogOpens([&](QFileDialog* dialog) {
            shown = dialog;
            dialog->setDirectory(QString::fromStdString(row.left.string()));
            if (row.chooses)
                confirm(dialog);
            else
                dialog->reject();
        });
        const auto answer = askFromWorker(request());
        ASSERT_TRUE(shown);
        EXPECT_EQ(answer.has_value(), row.chooses);
        if (answer) {
            EXPECT_EQ(fs::weakly_canonical(*answer), fs::weakly_canonical(row.left));
        }
        EXPECT_FALSE(shown->isVisible());
        EXPECT_EQ(shown->directory().absolutePath(), native(home));
        EXPECT_TRUE(nameField(shown).isEmpty()) << nameField(shown).toStdString();
    }
    fs::remove(home / "nas");
}

namespace {

// Where the dialog stood, and which of Back and Forward it offered, at each step of the user's.
struct Walk {
    QString folder;
    bool back = false, forward = false;
};

Walk walkOf(QFileDialog* dialog) {
    Walk walk;
    walk.folder = dialog->directory().absolutePath();
    if (auto* back = dialog->findChild<QToolButton*>("backButton")) walk.back = back->isEnabled();
    if (auto* forward = dialog->findChild<QToolButton*>("forwardButton")) walk.forward = forward->isEnabled();
    return walk;
}

void PrintTo(const Walk& walk, std::ostream* out) {
    *out << walk.folder.toStdString() << (walk.back ? " back" : "") << (walk.forward ? " forward" : "");
}

bool operator==(const Walk& a, const Walk& b) { return a.folder == b.folder && a.back == b.back && a.forward == b.forward; }

}  // namespace

// Back and Forward walk the folders of the request that shows them, never back to a folder of an
// earlier request (one on a share that has stopped answering since, maybe): a new request's
// dialog has nowhere to go back or forward to, by its buttons or by the Back key.
TEST_F(QtFolderPromptTest, BackAndForwardWalkOnlyTheFoldersOfTheRequest) {
    whenDialogOpens([&](QFileDialog* dialog) {
        dialog->setDirectory(native(root / "chosen"));
        confirm(dialog);
    });
    ASSERT_TRUE(askFromWorker(request()).has_value());

    std::vector<Walk> walks;
    whenDialogOpens([&](QFileDialog* dialog) {
        auto* back = dialog->findChild<QToolButton*>("backButton");
        auto* forward = dialog->findChild<QToolButton*>("forwardButton");
        auto* list = dialog->findChild<QListView*>("listView");
        if (!back || !forward || !list) return dialog->reject();
        walks.push_back(walkOf(dialog));
        QTest::mouseClick(back, Qt::LeftButton);
        walks.push_back(walkOf(dialog));
        QTest::keyClick(list, Qt::Key_Back);
        walks.push_back(walkOf(dialog));
        // The user's own way in this request stays.
        dialog->setDirectory(native(root / "chosen"));
        walks.push_back(walkOf(dialog));
        QTest::mouseClick(back, Qt::LeftButton);
        walks.push_back(walkOf(dialog));
        QTest::mouseClick(forward, Qt::LeftButton);
        walks.push_back(walkOf(dialog));
        QTest::keyClick(list, Qt::Key_Back);
        walks.push_back(walkOf(dialog));
        dialog->reject();
    });
    EXPECT_EQ(askFromWorker(request()), std::nullopt);

    const Walk atStart{native(root / "start"), false, false};
    EXPECT_EQ(walks, (std::vector<Walk>{atStart, atStart, atStart,
                                        {native(root / "chosen"), true, false},
                                        {native(root / "start"), false, true},
                                        {native(root / "chosen"), true, false},
                                        {native(root / "start"), false, true}}));
}

namespace {

// The open dialog's name field, given the input focus by the user's click once the window system
// made the dialog the active window; nothing when it never did.
QLineEdit* clickedNameField(QFileDialog* dialog) {
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    dialog->activateWindow();
    if (!name) return nullptr;
    const auto active = kxptest::RealTimeWait(60s).until([dialog] { return QApplication::activeWindow() == dialog; },
                                                         [] {
                                                             QApplication::processEvents();
                                                             kxptest::pauseBetweenLooks();
                                                         });
    if (!active) {
        ADD_FAILURE() << "the dialog never became the active window: " << active.message();
        return nullptr;
    }
    QTest::mouseClick(name, Qt::LeftButton);
    return name;
}

bool completionListShown(QLineEdit* name) { return name->completer() && name->completer()->popup()->isVisible(); }

}  // namespace

// The user types a folder's path, which the name field's completion list offers, and chooses it
// with Return. The list, a window of its own, goes with the dialog rather than stay over the page
// below (where the next click would only close it); the next request's field completes again.
TEST_F(QtFolderPromptTest, TheCompletionListOfATypedPathGoesWithTheDialog) {
    fs::create_directories(root / "chosen" / "inner");
    for (const char* turn : {"first", "next"}) {
        SCOPED_TRACE(turn);
        QPointer<QLineEdit> name;
        bool focused = false, listedAtReturn = false;
        whenDialogOpens([&](QFileDialog* dialog) {
            name = clickedNameField(dialog);
            if (!name) return dialog->reject();
            focused = name->hasFocus();
            QTest::keyClicks(name, native(root / "chosen" / "inner"));
            listedAtReturn = completionListShown(name);
            QTest::keyClick(name, Qt::Key_Return);
        });

        const auto answer = askFromWorker(request());

        ASSERT_TRUE(name);
        EXPECT_TRUE(focused);
        EXPECT_TRUE(listedAtReturn) << "the field offered no completion";
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(fs::weakly_canonical(*answer), fs::weakly_canonical(root / "chosen" / "inner"));
        EXPECT_EQ(openFolderDialog(), nullptr);
        EXPECT_FALSE(completionListShown(name)) << "the completion list stayed on the screen";
    }
}
