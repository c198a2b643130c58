#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTextDocument>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleFile.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTask.h"
#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLPopoverBox.h"
#include "KXPelorin/Main/Common/View/SlidingHostView.h"
#include "KXPelorin/Main/Uninstall/PLAppUninstallerController.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUConfirmView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUContentView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUEmptyView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemoveExceptionView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemovedView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemovingView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUFlowKit.h"
#include "PLLib/Utility/Localize.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Dispatch.h"
#include "Platform/PropertyList.h"
#include "support/FakeClock.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"
#include "support/ScriptedFolderPrompt.h"
#include "support/TestEnvironment.h"

namespace uninstallflow {

namespace fs = std::filesystem;

// Removes, in the test's folders, every handed file but the kept ones, and finishes with the
// chosen code; a held task finishes only when the test releases it.
class FakeRemoveTask : public PLFileRemoveTask {
public:
    std::set<std::string> keep;
    std::optional<PLTaskErrorCode> code;
    bool hold = false;
    std::vector<std::vector<std::string>> runs;

    void release() {
        hold = false;
        if (!pending_) return;
        auto done = std::move(pending_);
        pending_ = nullptr;
        done(outcome_);
    }

private:
    void removeFilesByRemoveItem(const FileList& list, Completion done) override { run(list, std::move(done)); }
    void removeFilesViaCombine(const FileList& list, Completion done) override { run(list, std::move(done)); }
    void run(const FileList& list, Completion done) {
        std::vector<std::string> paths;
        FileList failed;
        for (const auto& file : list) {
            paths.push_back(file->filePath());
            if (keep.count(file->filePath()))
                failed.push_back(file);
            else if (code != PLTaskErrorCode::authCancelled)
                fs::remove_all(file->filePath());
        }
        runs.push_back(paths);
        outcome_ = nullptr;
        if (code) {
            outcome_ = std::make_shared<PLTaskException>(*code, "it failed");
            if (*code == PLTaskErrorCode::removeFailed) outcome_->setFailedFiles(failed);
            outcome_->setError(platform::Error{"NSCocoaErrorDomain", 513, "no permission"});
        }
        pending_ = std::move(done);
        platform::dispatch::mainQueue()->async([this] {
            if (!hold) release();
        });
    }
    Completion pending_;
    std::shared_ptr<PLTaskException> outcome_;
};

inline fs::path home() { return kxptest::TestEnvironment::current().home(); }

// <home>/Applications/<name>.app with its Info.plist and one file of its own.
inline std::shared_ptr<PLAUModel> makeApp(const std::string& name, const std::vector<std::string>& related = {},
                                          std::size_t size = 1000) {
    const fs::path app = home() / "Applications" / (name + ".app");
    fs::create_directories(app / "Contents/MacOS");
    platform::Dict keys{{"CFBundleIdentifier", std::string("com.example." + name)},
                        {"CFBundleExecutable", name},
                        {"CFBundleShortVersionString", std::string("1.2")}};
    platform::PropertyList::writeFile(app / "Contents/Info.plist", platform::Value(keys), platform::PropertyList::Format::xml);
    std::ofstream(app / "Contents/MacOS" / name) << std::string(size, 'x');
    auto model = PLAUModel::create(std::make_shared<PLAppBundleFile>(app.string()));
    PLAUModel::FileList files;
    for (const auto& rel : related) {
        kxptest::FixtureTree(home()).file(rel, std::string(size, 'r'));
        files.push_back(std::make_shared<PLFileObject>((home() / rel).string()));
    }
    if (!files.empty()) model->addRelatedFiles(files, PLRelatedFileType::preference);
    return model;
}

// The uninstaller page's view model over fake tasks, in a main window of its own, with fake time.
struct PageFixture {
    kxptest::FakeClock clock;
    std::shared_ptr<PLAppBundleTask> bundleTask = std::make_shared<PLAppBundleTask>();
    std::shared_ptr<FakeRemoveTask> removeTask = std::make_shared<FakeRemoveTask>();
    // The related-file load reports from its own thread, also after the test has ended.
    struct Recorder {
        std::mutex mutex;
        bool open = true;
        std::vector<int> events;
    };
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    // The events posted so far.
    std::vector<int> events() const {
        std::lock_guard lock(recorder->mutex);
        return recorder->events;
    }
    std::shared_ptr<PLAUViewModel> model;
    QWidget window;
    std::vector<std::string> revealed;
    // The store edition asks for folders before it scans and removes: the user grants each.
    std::shared_ptr<kxptest::ScriptedFolderPrompt> prompt = kxptest::ScriptedFolderPrompt::install();

    explicit PageFixture(bool sandboxed = false, PLAUViewModel::EventPoster poster = nullptr,
                         bool fakeTasks = true) {
        auto* asked = prompt.get();
        prompt->onAsk([asked](const platform::FolderPromptRequest& request) { asked->willAnswer(request.directoryURL); });
        if (sandboxed)
            setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.store", 1);
        else
            unsetenv("APP_SANDBOX_CONTAINER_ID");
        PLMacroDefines::setIsAppStoreVersion(sandboxed);
        setenv("LANGUAGE", "en", 1);
        Localize::setCurrentLanguage("en");
        AnimationScale::set(0);
        auto record = [poster, recorder = recorder](int event) {
            std::lock_guard lock(recorder->mutex);
            if (!recorder->open) return;
            recorder->events.push_back(event);
            if (poster) poster(event);
        };
        model = fakeTasks ? PLAUViewModel::create(bundleTask, removeTask, record) : PLAUViewModel::create(nullptr, nullptr, record);
        window.resize(1100, 760);
        window.show();
        MainWindowRegistry::setMainWindow(&window);
        auflow::revealer() = [this](const std::string& path) { revealed.push_back(path); };
    }
    ~PageFixture() {
        {
            std::lock_guard lock(recorder->mutex);
            recorder->open = false;
        }
        PLPopoverBox::dismiss();
        PLDialogBox::dismiss();
        kxptest::MainQueue::drain();
        MainWindowRegistry::setMainWindow(nullptr);
        PLMacroDefines::setIsAppStoreVersion(false);
        unsetenv("APP_SANDBOX_CONTAINER_ID");
    }

    // Puts the applications in the list, each with everything selected.
    void list(const PLAUViewModel::AppList& apps, bool select = true) {
        model->setOriginApps(apps);
        if (select)
            for (const auto& app : apps) app->setSelectFlag(1);
        model->selectedSizeChanged();
    }
    // Runs the main queue and lets fake time pass in small steps until `done`: a wait for work on
    // real threads (a scan, a removal), bounded in real time only.
    testing::AssertionResult settle(const std::function<bool()>& done) {
        return wait(kxptest::RealTimeWait(kRealBound), done);
    }
    // The same for a test of the page's own timing: `done` within `fakeSeconds` of fake time.
    testing::AssertionResult within(double fakeSeconds, const std::function<bool()>& done) {
        return wait(kxptest::RealTimeWait(kRealBound).fakeLimit(clock, platform::seconds(fakeSeconds)), done);
    }
    // Lets `seconds` of fake time pass in small steps, running the main queue.
    void pass(double seconds) {
        for (double passed = 0; passed <= seconds; passed += kStep) {
            kxptest::MainQueue::drain();
            clock.advanceSeconds(kStep);
        }
    }

    // The dialog content on top of the sheet, or null when no sheet is up.
    static QWidget* onTop() { return PLDialogBox::dialog().topContent(); }
    template <class View>
    static View* top() {
        return qobject_cast<View*>(onTop());
    }

private:
    static constexpr double kStep = 0.01;  // fake seconds per turn
    static constexpr std::chrono::seconds kRealBound{60};

    testing::AssertionResult wait(const kxptest::RealTimeWait& bounds, const std::function<bool()>& done) {
        kxptest::MainQueue::drain();
        return bounds.until(done, [this] {
            clock.advanceSeconds(kStep);
            kxptest::MainQueue::drain();
            kxptest::pauseBetweenLooks();
        });
    }
};

// The page itself over the fixture's view model.
struct ShownPage : PageFixture {
    std::shared_ptr<PLAppUninstallerController> controller;

    explicit ShownPage(bool sandboxed = false, PLAUViewModel::EventPoster poster = nullptr, bool fakeTasks = true)
        : PageFixture(sandboxed, std::move(poster), fakeTasks) {
        controller = std::make_shared<PLAppUninstallerController>(model);
        QWidget* root = controller->view();
        root->setParent(&window);
        root->setGeometry(window.rect());
        root->show();
        kxptest::MainQueue::drain();
    }
    ~ShownPage() {
        PLDialogBox::dismiss();
        kxptest::MainQueue::drain();
        controller.reset();
    }
    QWidget* shown() const {
        QWidget* found = nullptr;
        for (auto* child : controller->mainView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible()) found = found ? nullptr : child;  // exactly one, or none
        return found;
    }
    std::string shownName() {
        QWidget* view = shown();
        if (!view) return "nothing";
        if (view == controller->emptyView()) return "empty";
        if (view == controller->scanningView()) return "scanning";
        if (view == controller->contentView()) return "content";
        return "other";
    }
};

inline std::string dialogName(QWidget* view) {
    if (!view) return "closed";
    if (qobject_cast<PLAUConfirmView*>(view)) return "confirm";
    if (qobject_cast<PLAURemovingView*>(view)) return "removing";
    if (qobject_cast<PLAURemoveExceptionView*>(view)) return "exception";
    if (qobject_cast<PLAURemovedView*>(view)) return "removed";
    return view->metaObject()->className();
}

// What a rich-text label reads as, without its leading and trailing blanks.
inline QString plain(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText().trimmed();
}

inline void click(QWidget* w, QPoint at) {
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
    // What the click set going (a sheet to present) runs before the test looks.
    kxptest::MainQueue::drain();
}
inline void click(QWidget* w) { click(w, w->rect().center()); }

}  // namespace uninstallflow
