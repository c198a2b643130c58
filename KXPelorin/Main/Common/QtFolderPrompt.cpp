#include "KXPelorin/Main/Common/QtFolderPrompt.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QString>
#include <QStringList>
#include <QToolButton>

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/Dispatch.h"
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

// The way (as `folder` spells it) to the first place our mount table gives to another machine,
// each link on the way followed; nothing when the whole way stays on this machine. Each step is
// judged by the table's text before it is looked up, so nothing on a share is ever looked up.
// Looks the way up: never on the main thread.
std::optional<fs::path> shareReachedBy(const fs::path& folder, const std::vector<platform::MountEntry>& mounts) {
    const auto remote = [&mounts](const fs::path& path) {
        const auto mount = platform::MountTable::holding(mounts, path);
        return mount && platform::RemoteMounts::asksAnotherMachine(*mount);
    };
    fs::path spelled = "/", resolved = "/";
    int links = 0;
    for (const auto& part : folder.lexically_normal().relative_path()) {
        if (part.empty()) continue;
        spelled /= part;
        std::deque<fs::path> pending{part};
        while (!pending.empty()) {
            const fs::path step = pending.front();
            pending.pop_front();
            if (step.empty() || step == ".") continue;
            if (step == "..") {
                resolved = resolved.parent_path();
                continue;
            }
            const fs::path next = resolved / step;
            if (remote(next)) return spelled;
            struct stat item {};
            // A missing or looping way stays here; Qt's own check tells the user.
            if (::lstat(next.c_str(), &item) != 0 || !S_ISLNK(item.st_mode) || ++links > 40) {
                resolved = next;
                continue;
            }
            std::error_code ec;
            const fs::path target = fs::read_symlink(next, ec);
            if (ec) {
                resolved = next;
                continue;
            }
            if (target.is_absolute()) resolved = "/";
            const fs::path rest = target.relative_path();
            pending.insert(pending.begin(), rest.begin(), rest.end());
        }
    }
    return std::nullopt;
}

// Where the way to `folder` first reaches a share, judged on a worker. A way still unjudged after
// the limit is taken as reaching one at once: the root.
std::optional<fs::path> shareOnTheWayTo(const fs::path& folder) {
    constexpr auto kJudgeLimit = std::chrono::seconds(2);
    if (!folder.is_absolute()) return std::nullopt;
    const auto mounts = platform::RemoteMounts::ourMountTable();
    if (!mounts) return std::nullopt;
    struct Judgement {
        std::mutex mutex;
        std::optional<fs::path> share;
    };
    auto judgement = std::make_shared<Judgement>();
    platform::dispatch::Semaphore judged;
    platform::dispatch::globalQueue(platform::dispatch::QoS::userInitiated)
        ->async([folder, mounts = *mounts, judgement, judged]() mutable {
            auto share = shareReachedBy(folder, mounts);
            {
                const std::lock_guard lock(judgement->mutex);
                judgement->share = std::move(share);
            }
            judged.signal();
        });
    if (!judged.waitFor(kJudgeLimit)) return fs::path("/");
    const std::lock_guard lock(judgement->mutex);
    return judgement->share;
}

fs::path home() { return QDir::homePath().toStdString(); }

// Where the dialog opens: Qt looks its folder up on this thread, so a folder on a share opens on
// the folder that holds the way onto the share (the home, for a link in it to a share).
fs::path startFolder(const fs::path& asked) {
    const auto share = shareOnTheWayTo(asked);
    if (!share) return asked;
    return share->has_relative_path() ? share->parent_path() : home();
}

// Refuses a folder the request does not enable while the dialog is still open, and says why, so
// the user can choose again rather than find their choice dropped.
class FolderDialog : public QFileDialog {
public:
    FolderDialog() {
        setOption(QFileDialog::DontUseNativeDialog);
        madeFilter_ = filter();
        madeLookIn_ = labelText(QFileDialog::LookIn);
        walkOwnHistory();
    }

    // Everything a request sets, set anew: the dialog serves every request of the program.
    void prepare(const platform::FolderPromptRequest& request, QWidget* parent) {
        if (parentWidget() != parent) setParent(parent, windowFlags());
        shouldEnable_ = request.shouldEnableURL;
        forgetChoice();
        const fs::path start = request.directoryURL.empty() ? fs::path(directory().absolutePath().toStdString())
                                                            : request.directoryURL;
        setDirectory(fromPath(startFolder(start)));
        beginHistory();
        if (auto* name = nameField(); name && name->completer()) name->completer()->setWidget(name);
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
        // Qt's own checks look the folder up on this thread; one on a share, also through a link,
        // is taken as it is.
        if (folder && shareOnTheWayTo(*folder)) return QDialog::accept();
        QFileDialog::accept();
    }

    // The name field's list of completions is a window of its own, which the dialog's closing
    // leaves on the screen, over whatever lies below; a listing that comes in later would show it
    // there again. Without its field the list neither stays nor comes back (prepare gives it back).
    void done(int result) override {
        if (auto* name = nameField(); name && name->completer()) name->completer()->setWidget(nullptr);
        QFileDialog::done(result);
    }

    // Between requests the hidden dialog keeps no name and stays on the home: its model's late
    // answers about a folder the user went to (on a share, maybe through a link no text shows)
    // would have Qt look it up on this thread once the share stopped answering.
    void putAway() {
        forgetChoice();
        setDirectory(fromPath(home()));
    }

protected:
    // Back in a folder view (the key, or Alt+Left) walks this request's history too.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Back || (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier)) {
                walk(-1);
                return true;
            }
        }
        return QFileDialog::eventFilter(watched, event);
    }

private:
    QLineEdit* nameField() const { return findChild<QLineEdit*>("fileNameEdit"); }

    // Back and Forward walk the folders of this request only. Qt's own history holds every
    // earlier request's folders too, one on a share that has stopped answering since maybe, and
    // has no way to be cleared: its buttons and keys walk this one instead.
    void walkOwnHistory() {
        back_ = findChild<QToolButton*>("backButton");
        forward_ = findChild<QToolButton*>("forwardButton");
        auto* model = findChild<QFileSystemModel*>();
        if (!back_ || !forward_ || !model) return;
        disconnect(back_, &QAbstractButton::clicked, this, nullptr);
        disconnect(forward_, &QAbstractButton::clicked, this, nullptr);
        connect(back_, &QAbstractButton::clicked, this, [this] { walk(-1); });
        connect(forward_, &QAbstractButton::clicked, this, [this] { walk(1); });
        // After Qt's own handler, whose states of the buttons this one sets anew.
        connect(model, &QFileSystemModel::rootPathChanged, this, [this](const QString& folder) { entered(folder); });
        for (const char* view : {"listView", "treeView"})
            if (auto* found = findChild<QAbstractItemView*>(view)) found->installEventFilter(this);
    }

    void beginHistory() {
        visited_.clear();
        if (auto* model = findChild<QFileSystemModel*>()) visited_.push_back(model->rootPath());
        at_ = 0;
        showHistory();
    }

    void entered(const QString& folder) {
        if (!walking_ && (visited_.empty() || visited_[at_] != folder)) {
            if (!visited_.empty()) visited_.resize(at_ + 1);
            visited_.push_back(folder);
            at_ = visited_.size() - 1;
        }
        showHistory();
    }

    void walk(int by) {
        const auto to = static_cast<std::ptrdiff_t>(at_) + by;
        if (to < 0 || to >= static_cast<std::ptrdiff_t>(visited_.size())) return;
        at_ = static_cast<std::size_t>(to);
        walking_ = true;
        setDirectory(visited_[at_]);
        walking_ = false;
        showHistory();
    }

    void showHistory() {
        if (!back_ || !forward_) return;
        back_->setEnabled(at_ > 0);
        forward_->setEnabled(at_ + 1 < visited_.size());
    }

    // The last request's name and selection go unseen: Qt would look them up against the folder
    // it is about to leave, which may be on a share.
    void forgetChoice() {
        if (auto* name = nameField()) {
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
    QPointer<QToolButton> back_, forward_;
    std::vector<QString> visited_;  // this request's folders, as Qt's model names them
    std::size_t at_ = 0;
    bool walking_ = false;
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
