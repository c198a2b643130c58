#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/QtFolderPrompt.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/Dispatch.h"
#include "Platform/FolderPrompt.h"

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
            [&] { return answer.wait_for(0s) == std::future_status::ready; }, 60s);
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
