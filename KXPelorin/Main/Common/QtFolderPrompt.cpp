#include "KXPelorin/Main/Common/QtFolderPrompt.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "PLLib/Extension/StringExtension.h"

namespace {

QString fromPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::optional<std::filesystem::path> firstSelected(const QFileDialog& dialog) {
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.front().toStdString());
}

// Refuses a folder the request does not enable while the dialog is still open, and says why, so
// the user can choose again rather than find their choice dropped.
class FolderDialog : public QFileDialog {
public:
    FolderDialog(QWidget* parent, std::function<bool(const std::filesystem::path&)> shouldEnable)
        : QFileDialog(parent), shouldEnable_(std::move(shouldEnable)) {}

    void accept() override {
        const auto folder = firstSelected(*this);
        if (folder && shouldEnable_ && !shouldEnable_(*folder)) {
            refuse(*folder);
            return;
        }
        QFileDialog::accept();
    }

private:
    void refuse(const std::filesystem::path& folder) {
        const std::string text = StringExtension::localizedFormat("auth.path.refused", folder.string());
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), QString::fromStdString(text),
                                    QMessageBox::Ok, this);
        box->setObjectName("folderRefused");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
    }

    std::function<bool(const std::filesystem::path&)> shouldEnable_;
};

}  // namespace

std::optional<std::filesystem::path> QtFolderPrompt::ask(const platform::FolderPromptRequest& request) {
    using Presentation = platform::FolderPromptRequest::Presentation;
    QWidget* parent = request.presentation == Presentation::sheet ? MainWindowRegistry::mainWindow() : nullptr;

    // Guarded: the parent's teardown may delete the dialog while it is still open.
    QPointer<QFileDialog> dialog = new FolderDialog(parent, request.shouldEnableURL);
    std::unique_ptr<QFileDialog> owner(dialog.data());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, !request.canChooseFiles);
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    if (request.showsHiddenFiles) dialog->setFilter(dialog->filter() | QDir::Hidden);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowTitle(QString::fromStdString(request.title));
    if (!request.message.empty()) dialog->setLabelText(QFileDialog::LookIn, QString::fromStdString(request.message));
    if (!request.prompt.empty()) dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    if (!request.directoryURL.empty()) dialog->setDirectory(fromPath(request.directoryURL));
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

    if (parent) {
        parent->raise();
        parent->activateWindow();
    }
    const int result = dialog->exec();
    if (!dialog) {
        owner.release();
        return std::nullopt;
    }
    if (result != QDialog::Accepted) return std::nullopt;
    auto folder = firstSelected(*dialog);
    // The dialog refused it already; a folder that got past it still never reaches the caller.
    if (folder && request.shouldEnableURL && !request.shouldEnableURL(*folder)) return std::nullopt;
    return folder;
}

void installQtFolderPrompt() { platform::FolderPrompt::setCurrent(std::make_shared<QtFolderPrompt>()); }
