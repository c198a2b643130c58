#include "KXPelorin/Main/Common/QtFolderPrompt.h"

#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include "KXPelorin/Main/Common/MainWindowRegistry.h"

namespace {

QString fromPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

std::optional<std::filesystem::path> QtFolderPrompt::ask(const platform::FolderPromptRequest& request) {
    using Presentation = platform::FolderPromptRequest::Presentation;
    QWidget* parent = request.presentation == Presentation::sheet ? MainWindowRegistry::mainWindow() : nullptr;

    // Guarded: the parent's teardown may delete the dialog while it is still open.
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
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
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    std::filesystem::path folder = chosen.front().toStdString();
    if (request.shouldEnableURL && !request.shouldEnableURL(folder)) return std::nullopt;
    return folder;
}

void installQtFolderPrompt() { platform::FolderPrompt::setCurrent(std::make_shared<QtFolderPrompt>()); }
