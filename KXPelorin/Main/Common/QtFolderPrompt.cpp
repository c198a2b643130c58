#include "KXPelorin/Main/Common/QtFolderPrompt.h"

#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/MountTable.h"
#include "Platform/RemoteMounts.h"

namespace {

namespace fs = std::filesystem;

QString fromPath(const fs::path& path) { return QString::fromStdString(path.string()); }

std::optional<fs::path> firstSelected(const QFileDialog& dialog) {
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return fs::path(chosen.front().toStdString());
}

// The folder on the way to `folder` where another machine's file system begins, by our mount
// table's text alone; nothing when the whole way is on this machine.
std::optional<fs::path> shareOnTheWayTo(const fs::path& folder) {
    if (!folder.is_absolute()) return std::nullopt;
    const auto mounts = platform::RemoteMounts::ourMountTable();
    if (!mounts) return std::nullopt;
    fs::path way;
    for (const auto& part : folder.lexically_normal()) {
        if (part.empty()) continue;
        way /= part;
        const auto mount = platform::MountTable::holding(*mounts, way);
        if (mount && platform::RemoteMounts::asksAnotherMachine(*mount)) return way;
    }
    return std::nullopt;
}

// Where the dialog opens: Qt looks its folder up on this thread, so a folder on a share opens on
// the folder that holds the share.
fs::path startFolder(const fs::path& asked) {
    const auto share = shareOnTheWayTo(asked);
    return share ? share->parent_path() : asked;
}

// Refuses a folder the request does not enable while the dialog is still open, and says why, so
// the user can choose again rather than find their choice dropped.
class FolderDialog : public QFileDialog {
public:
    FolderDialog() {
        setOption(QFileDialog::DontUseNativeDialog);
        madeFilter_ = filter();
        madeLookIn_ = labelText(QFileDialog::LookIn);
    }

    // Everything a request sets, set anew: the dialog serves every request of the program.
    void prepare(const platform::FolderPromptRequest& request, QWidget* parent) {
        if (parentWidget() != parent) setParent(parent, windowFlags());
        shouldEnable_ = request.shouldEnableURL;
        forgetChoice();
        const fs::path start = request.directoryURL.empty() ? fs::path(directory().absolutePath().toStdString())
                                                            : request.directoryURL;
        setDirectory(fromPath(startFolder(start)));
        setOptions(QFileDialog::DontUseNativeDialog);
        setFilter(madeFilter_);
        setLabelText(QFileDialog::Accept, QString());
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, !request.canChooseFiles);
        setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
        if (request.showsHiddenFiles) setFilter(filter() | QDir::Hidden);
        setAcceptMode(QFileDialog::AcceptOpen);
        setWindowTitle(QString::fromStdString(request.title));
        setLabelText(QFileDialog::LookIn, request.message.empty() ? madeLookIn_ : QString::fromStdString(request.message));
        if (!request.prompt.empty()) setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
        setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    }

    void accept() override {
        const auto folder = firstSelected(*this);
        if (folder && shouldEnable_ && !shouldEnable_(*folder)) {
            refuse(*folder);
            return;
        }
        // Qt's own checks look the folder up on this thread; one on a share is taken as it is.
        if (folder && shareOnTheWayTo(*folder)) return QDialog::accept();
        QFileDialog::accept();
    }

    // Between requests the hidden dialog keeps no name and no folder on a share: its model's late
    // answers would have Qt look them up on this thread once the share stopped answering.
    void putAway() {
        forgetChoice();
        const fs::path at = directory().absolutePath().toStdString();
        if (shareOnTheWayTo(at)) setDirectory(fromPath(startFolder(at)));
    }

private:
    // The last request's name and selection go unseen: Qt would look them up against the folder
    // it is about to leave, which may be on a share.
    void forgetChoice() {
        if (auto* name = findChild<QLineEdit*>("fileNameEdit")) {
            const QSignalBlocker quiet(name);
            name->clear();
        }
        if (auto* list = findChild<QListView*>("listView"); list && list->selectionModel()) {
            const QSignalBlocker quiet(list->selectionModel());
            list->selectionModel()->clear();
        }
    }

    void refuse(const fs::path& folder) {
        const std::string text = StringExtension::localizedFormat("auth.path.refused", folder.string());
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), QString::fromStdString(text),
                                    QMessageBox::Ok, this);
        box->setObjectName("folderRefused");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
    }

    std::function<bool(const fs::path&)> shouldEnable_;
    QDir::Filters madeFilter_;
    QString madeLookIn_;
};

// The one dialog, never destroyed by us: its file-information thread may wait on a share that
// stopped answering, and destroying the dialog waits for that thread. At exit the process ends
// past it. Reached from a pointer that is never destroyed, so the leak check sees it held.
FolderDialog& keptDialog() {
    static auto* kept = new QPointer<FolderDialog>;
    if (!*kept) *kept = new FolderDialog;
    return **kept;
}

}  // namespace

std::optional<std::filesystem::path> QtFolderPrompt::ask(const platform::FolderPromptRequest& request) {
    using Presentation = platform::FolderPromptRequest::Presentation;
    QWidget* parent = request.presentation == Presentation::sheet ? MainWindowRegistry::mainWindow() : nullptr;

    // Guarded: the parent's teardown may delete the dialog while it is still open.
    QPointer<FolderDialog> dialog = &keptDialog();
    dialog->prepare(request, parent);
    if (parent) {
        parent->raise();
        parent->activateWindow();
    }
    const int result = dialog->exec();
    if (!dialog) return std::nullopt;
    // Off the window between uses: the window's teardown would destroy it, and wait for its thread.
    if (dialog->parentWidget()) dialog->setParent(nullptr, dialog->windowFlags());
    auto folder = result == QDialog::Accepted ? firstSelected(*dialog) : std::nullopt;
    dialog->putAway();
    if (!folder) return std::nullopt;
    // The dialog refused it already; a folder that got past it still never reaches the caller.
    if (folder && request.shouldEnableURL && !request.shouldEnableURL(*folder)) return std::nullopt;
    return folder;
}

void installQtFolderPrompt() { platform::FolderPrompt::setCurrent(std::make_shared<QtFolderPrompt>()); }
