/*
 * Runs the update offer from configuration to answer. downloadPic caches each listed picture in
 * the slide folder under a hashed name, and the last download to settle stores the ordered paths
 * and goes on. showUpdateDlg then builds, on the main queue, the carousel or the tips view, chosen
 * by whether any picture paths are stored. show and present put that view in a frameless
 * window-modal window centred on the main window. container_ and window_ are shared by show,
 * present, isPresented and dismiss on the main thread, while pictures_ is guarded by mutex_.
 */
#include "KXPelorin/Main/Update/PLUpdateDialog.h"

#include <QMouseEvent>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "KXPelorin/Main/Common/ApplicationExtension.h"
#include "KXPelorin/Main/Common/View/LayeredContent.h"
#include "KXPelorin/Main/Update/PLUpdateManager.h"
#include "KXPelorin/Main/Update/PLUpdateStartView.h"
#include "KXPelorin/Utils/Tools/PLNetworkUtil.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLAppHandleUtil.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Dispatch.h"
#include "Platform/Utf8.h"

namespace fs = std::filesystem;

namespace {

// Window sizes: the carousel layout when any picture path is stored, else the release-notes
// layout.
const QSize kCarouselSize(860, 463);
const QSize kTipsSize(360, 393);

// Guards terminatorOverride between setTerminatorForTesting and terminateApplication.
std::mutex terminatorMutex;
PLUpdateDialog::Terminator terminatorOverride;

void terminateApplication() {
    // The terminator is copied under the lock and called after the lock is released, so a
    // terminator that itself calls setTerminatorForTesting does not block on the mutex.
    PLUpdateDialog::Terminator terminator;
    {
        std::lock_guard lock(terminatorMutex);
        terminator = terminatorOverride;
    }
    if (terminator)
        terminator();
    else
        PLAppHandleUtil::relaunchApp();
}

// Tab, or a character of Unicode category Zs, at `i` of UTF-8 text: its length, else 0.
std::size_t blankAt(const std::string& s, std::size_t i) {
    const auto character = platform::utf8::decode(s, i);
    // Bytes that do not decode count as non-blank, which stops trimming there.
    if (!character) return 0;
    const char32_t c = character->codePoint;
    const bool blank = c == '\t' || c == ' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
                       c == 0x202F || c == 0x205F || c == 0x3000;
    return blank ? character->length : 0;
}

// Strips blanks from both ends and keeps inner ones: for " a b\t" the front loop skips the space,
// the back scan records a run at index 1, drops it at 'b', records the tab at index 3, and the
// result is "a b".
std::string trimmedBlanks(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t n = blankAt(text, start);
        if (!n) break;
        start += n;
    }
    std::string rest = text.substr(start);
    // From the front, remember where the last run of blanks began.
    std::size_t end = rest.size();
    std::size_t i = 0;
    std::optional<std::size_t> runStart;
    while (i < rest.size()) {
        std::size_t n = blankAt(rest, i);
        if (n) {
            if (!runStart) runStart = i;
            i += n;
        } else {
            runStart.reset();
            // Non-blank input moves on one byte at a time and ends any run of blanks.
            ++i;
        }
    }
    if (runStart) end = *runStart;
    return rest.substr(0, end);
}

// Writes the whole body under a temporary name and renames it into place, so the cache only
// ever holds complete pictures.
bool storeComplete(const fs::path& path, const platform::Data& body, std::string& why) {
    // The temporary file has a leading dot and sits in the target's own folder, so the rename
    // stays on one file system and puts the cache name in place in one step; mkstemp replaces the
    // XXXXXX.
    std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".part-XXXXXX")).string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < body.size()) {
        ssize_t n = ::write(fd, body.data() + written, body.size() - written);
        // An interrupted write is retried; any other error or a zero-length write ends the loop
        // short of the body size.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // fsync runs before the rename so the bytes are on disk before the file takes its cache name.
    const bool complete = written == body.size() && ::fsync(fd) == 0;
    if (!complete) why = std::strerror(errno);
    ::close(fd);
    // On any failure the temporary file is removed and why holds the errno text.
    if (complete && ::rename(pattern.c_str(), path.c_str()) == 0) return true;
    if (complete) why = std::strerror(errno);
    ::unlink(pattern.c_str());
    return false;
}

// Lets the borderless window be moved by dragging its background.
class ModalWindow : public QWidget {
public:
    // A frameless dialog with a translucent background, modal to its parent's window.
    explicit ModalWindow(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setWindowModality(Qt::WindowModal);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The offset from the window's top-left to the press point; moving keeps it constant, so
        // the window follows the cursor without jumping.
        if (event->button() == Qt::LeftButton) grabOffset_ = event->globalPosition().toPoint() - pos();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - grabOffset_);
    }

private:
    QPoint grabOffset_;
};

}  // namespace

PLUpdateDialog& PLUpdateDialog::shareInstance() {
    static PLUpdateDialog* dialog = new PLUpdateDialog;  // never released
    return *dialog;
}

void PLUpdateDialog::setTerminatorForTesting(Terminator terminator) {
    std::lock_guard lock(terminatorMutex);
    terminatorOverride = std::move(terminator);
}

// Returns a copy under the lock, since the download completion sets the list on whichever thread
// settled last.
std::vector<std::string> PLUpdateDialog::pictures() const {
    std::lock_guard lock(mutex_);
    return pictures_;
}

void PLUpdateDialog::setPictures(std::vector<std::string> pictures) {
    std::lock_guard lock(mutex_);
    pictures_ = std::move(pictures);
}

fs::path PLUpdateDialog::slideFolder() {
    auto supports = PLFilePaths::shared().applicationSupportPaths();
    // Only the first application-support path is used; none, or an empty first path, disables
    // caching.
    if (supports.empty() || supports.front().empty()) return {};
    return supports.front() / "Kexora" / "Slide";
}

std::string PLUpdateDialog::cacheNameFor(const std::string& address) {
    // Trimming first makes an address with and without surrounding blanks share one cache file.
    return StringExtension::md5(trimmedBlanks(address));
}

void PLUpdateDialog::showUpdateDlg(const PLUpdateConfig& config) {
    PLLog::info(std::string("checkUpdate show udpate dialog. forceupdate:") + (config.forceUpdate() ? "true" : "false"));
    // The configuration is copied into a shared pointer so the deferred presentation and both
    // button handlers still have it after the caller's object is gone.
    auto shown = std::make_shared<const PLUpdateConfig>(config);
    auto present = [this, shown] {
        // The layout is chosen at presentation time from the stored list; a configuration without
        // picture addresses leaves the previous list in place, because downloadPic then returns
        // before setPictures.
        const bool carousel = !pictures().empty();
        const QSize size = carousel ? kCarouselSize : kTipsSize;
        auto* view = new PLUpdateStartView(QRect(QPoint(0, 0), size),
                                           carousel ? PLUpdateStartView::UpdateViewType::carousel
                                                    : PLUpdateStartView::UpdateViewType::tips);
        view->setConfig(*shown);
        view->confirmEvent = [this, shown] { confirm(*shown); };
        view->cancelEvent = [this, shown] { cancel(*shown); };
        show(view, true);
    };
    // downloadPic may call on from whichever thread settled last, so presentation moves to the
    // main queue.
    downloadPic(config, [present] { platform::dispatch::mainQueue()->async(present); });
}

void PLUpdateDialog::downloadPic(const PLUpdateConfig& config, std::function<void()> then) {
    const std::vector<std::string>& addresses = config.pictures();
    // With no addresses the caller goes on at once, on the calling thread.
    if (addresses.empty()) {
        then();
        return;
    }

    const fs::path folder = slideFolder();
    if (folder.empty()) PLLog::info("update pictures are not cached: there is no application-support folder");

    // The last download to settle stores the pictures and goes on: no thread waits for them.
    struct Fetch {
        // settled counts every address, results only the successful ones, each tagged with its
        // 1-based position.
        std::mutex lock;
        std::size_t settled = 0;
        std::size_t total = 0;
        std::vector<std::pair<std::size_t, std::string>> results;
        std::function<void(std::vector<std::pair<std::size_t, std::string>>)> done;

        void settle(std::optional<std::pair<std::size_t, std::string>> result) {
            std::vector<std::pair<std::size_t, std::string>> all;
            {
                std::lock_guard guard(lock);
                if (result) results.push_back(std::move(*result));
                // Only the call that brings settled to total gets past here, so done runs once,
                // outside the lock.
                if (++settled != total) return;
                all.swap(results);
            }
            done(std::move(all));
        }
    };
    auto fetch = std::make_shared<Fetch>();
    fetch->total = addresses.size();
    fetch->done = [this, then = std::move(then)](std::vector<std::pair<std::size_t, std::string>> results) {
        // Sorting by position restores the configuration's order whatever order the replies came
        // in: with three addresses and the second failing, (3, c) then (1, a) become [a, c].
        std::sort(results.begin(), results.end());
        std::vector<std::string> paths;
        for (auto& result : results) paths.push_back(std::move(result.second));
        setPictures(std::move(paths));
        // Once the program ends, nothing more is shown.
        if (!platform::dispatch::isShuttingDown()) then();
    };

    std::size_t position = 0;
    for (const std::string& address : addresses) {
        // Positions start at 1 and count failed and cached addresses too, so they match the
        // addresses' places in the list.
        ++position;
        if (folder.empty()) {
            // Without a folder every address settles as a failure and the list becomes empty,
            // which selects the tips layout.
            fetch->settle(std::nullopt);
            continue;
        }
        const fs::path path = folder / cacheNameFor(address);
        std::error_code ec;
        // A file under the cache name is taken as complete, since storeComplete renames only
        // finished writes into place; an error from exists counts as absent.
        if (fs::exists(path, ec)) {
            fetch->settle(std::make_pair(position, path.string()));
            continue;
        }
        // Errors here are not checked; a missing folder shows up later as a storeComplete failure.
        fs::create_directories(folder, ec);
        // The callback's copy of fetch keeps the shared count alive until this reply settles it.
        PLNetworkUtil::get(address, std::nullopt, [fetch, address, path, position](platform::Result<platform::Dict> reply) {
            std::string why;
            if (!reply.ok()) {
                why = reply.error().description();
            } else {
                auto body = reply.value().find("data");
                // A missing data entry, or one that is not bytes, leaves bytes null.
                const platform::Data* bytes = body == reply.value().end() ? nullptr : body->second.get<platform::Data>();
                auto status = reply.value().find("status");
                // A reply without a status is not rejected for that; only a present status outside
                // 200–299 is.
                const std::int64_t* code = status == reply.value().end() ? nullptr : status->second.get<std::int64_t>();
                std::printf("%s download:%g\n", address.c_str(), 1.0);
                // An error page is no picture: only a 2xx reply is cached.
                if (code && (*code < 200 || *code > 299))
                    why = "the server answered with status " + std::to_string(*code);
                else if (!bytes)
                    why = "the reply has no body";
                else if (storeComplete(path, *bytes, why))
                    why.clear();
                else if (why.empty())
                    why = "cannot write the picture";
            }
            // Any failure settles without a path, so that picture is left out while it still
            // counts toward total.
            if (!why.empty()) {
                std::printf("%s download error:%s\n", address.c_str(), why.c_str());
                std::fflush(stdout);
                fetch->settle(std::nullopt);
                return;
            }
            std::fflush(stdout);
            fetch->settle(std::make_pair(position, path.string()));
        });
    }

}

bool PLUpdateDialog::isPresented() const {
    // Presented means a container exists, its view is loaded and it sits in window_; after dismiss
    // window_ is null.
    return container_ && window_ && container_->isViewLoaded() && container_->view()->window() == window_;
}

void PLUpdateDialog::show(QWidget* content, bool fillParent) {
    if (!content) return;
    // While presented, new content is laid over the current view instead of opening a second
    // window.
    if (isPresented()) {
        QWidget* containerView = container_->view();
        if (content->size() != containerView->size()) {
            window_->setMinimumSize(content->size());
            if (fillParent) {
                // With fillParent the content takes the container's geometry; otherwise the window
                // and the container take the content's size.
                content->setGeometry(containerView->geometry());
            } else {
                window_->resize(content->size());
                containerView->resize(content->size());
            }
        }
        LayeredContent::layOver(containerView, content, containerView->rect());
        return;
    }
    auto controller = std::make_shared<PLViewController>();
    controller->setView(content);
    // container_ is set before presenting so the deferred check in present matches only this
    // controller.
    container_ = controller;
    present(std::move(controller));
}

void PLUpdateDialog::present(std::shared_ptr<PLViewController> controller) {
    // A weak reference: if the controller has been replaced or dropped by the time a main window
    // is available, nothing is shown.
    std::weak_ptr<PLViewController> pending = controller;
    ApplicationExtension::withKeyOrMainWindow(true, [this, pending](QWidget* mainWindow) {
        auto controller = pending.lock();
        if (!controller || controller != container_ || !mainWindow) return;
        QWidget* view = controller->view();
        auto* window = new ModalWindow(mainWindow);
        const QSize size = view->size();
        // Reparenting moves the view into the new window at its top-left corner.
        view->setParent(window);
        view->move(0, 0);
        LayeredContent::followSize(view);
        window->setMinimumSize(size);
        window->resize(size);
        QRect frame(QPoint(0, 0), size);
        // The window is centred on the main window's geometry.
        frame.moveCenter(mainWindow->geometry().center());
        window->move(frame.topLeft());
        window_ = window;
        view->show();
        window->show();
    });
}

void PLUpdateDialog::dismiss() {
    // With no window there is nothing to close, so a second call does nothing.
    if (!window_) return;
    // The container keeps its view; the window goes once the answer's event is over.
    if (container_ && container_->isViewLoaded()) {
        QWidget* view = container_->view();
        view->hide();
        // Detaching the view keeps it from being deleted with the window, since Qt deletes a
        // widget's children along with it.
        view->setParent(nullptr);
    }
    window_->hide();
    // deleteLater waits until control returns to the event loop, so the button handler that called
    // dismiss does not run inside a destroyed window.
    window_->deleteLater();
    window_ = nullptr;
}

void PLUpdateDialog::confirm(const PLUpdateConfig& config) {
    dismiss();
    // The window closes before the update starts.
    PLUpdateManager::shareInstance().startUpdate(config);
}

void PLUpdateDialog::cancel(const PLUpdateConfig& config) {
    dismiss();
    // Cancelling an optional update only closes the dialog.
    if (!config.forceUpdate()) return;
    // The flag is stored before quitting; without a test terminator the application is relaunched
    // through PLAppHandleUtil.
    PLUpdateManager::shareInstance().setForceUpdateCloseAppFlag(true);
    terminateApplication();
}
