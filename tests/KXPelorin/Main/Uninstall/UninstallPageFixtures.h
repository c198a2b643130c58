/*
 * Shared scaffolding for the uninstall page tests. Page builds a view model over fresh bundle and
 * file-remove tasks, forces English and instant animations, and shows a 1000x700 window.
 * ContentPage adds the content view on that window and gives access to its list and detail panes.
 * Fixture applications are written under the test home's Applications folder, and their related
 * files are created on disk before any model points at them, so loading reads real files. The free
 * helpers send synthetic mouse and enter/leave events and sample a rendered pixel, so tests can
 * drive widgets without a real pointer.
 */
#pragma once

#include <QApplication>
#include <QColor>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <cstdlib>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../CoreServices/Uninstaller/UninstallFixtures.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleFile.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTask.h"
#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "KXPelorin/Main/Uninstall/Views/UninstallViewKit.h"
#include "KXPelorin/Main/Common/View/PLSearchBar.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUContentView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppDetaiView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppListView.h"
#include "PLLib/Utility/Localize.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"
#include "support/ui/RenderImage.h"

namespace uninstallpage {

namespace fs = std::filesystem;
using AppList = PLAUViewModel::AppList;

// Every fixture path is built from the current test environment's home, so files written here and
// paths given to models agree.
inline fs::path home() { return kxptest::TestEnvironment::current().home(); }

// The page's view model over tasks of its own, in English, with animations ending at once.
struct Page {
    std::shared_ptr<PLAUViewModel> model;
    QWidget window;

    Page() {
        // The overwrite flag 1 replaces a language left behind by an earlier test, such as the
        // zh-Hans pass in the content tests.
        setenv("LANGUAGE", "en", 1);
        AnimationScale::set(0);
        // The last argument is a callback taking an int; the empty lambda ignores it.
        model = PLAUViewModel::create(std::make_shared<PLAppBundleTask>(), std::make_shared<PLFileRemoveTask>(),
                                      [](int) {});
        // Away from the pointer, which rests at the screen's origin.
        window.setGeometry(300, 300, 1000, 700);
        window.show();
    }
    // The destructor body runs before the members are destroyed, so work queued during the test
    // still finds the window and the model alive.
    ~Page() { kxptest::MainQueue::drain(); }

    // An application bundle under ~/Applications with the given related files (kind, path under
    // the home, size; a path ending in "/" is a folder), loaded when asked.
    std::shared_ptr<PLAUModel> app(const std::string& name, std::vector<std::pair<PLRelatedFileType, std::string>> files = {},
                                   bool load = true) {
        // The bundle is written on disk with the identifier org.example.<name>; for example,
        // "Editor" gets org.example.Editor.
        const auto bundle = kxptest::writeApp(home() / "Applications", name, "org.example." + name);
        auto app = PLAUModel::create(std::make_shared<PLAppBundleFile>(bundle.string()));
        // Each related file is first created on disk by file() with the default 10 bytes, then
        // attached under its kind.
        for (const auto& [type, rel] : files) app->addRelatedFile(file(rel), type);
        // load=false leaves the model unloaded, which the header test uses to reach the loading
        // state.
        if (load) loadNow(app);
        return app;
    }
    // A path ending in '/' is written as a folder holding one file named "inside", so the folder
    // exists and has content. For example, "data/s/logs/" creates data/s/logs/inside with ten 'x'
    // bytes, while the returned object points at the folder itself.
    static std::shared_ptr<PLFileObject> file(const std::string& rel, std::size_t size = 10) {
        if (!rel.empty() && rel.back() == '/')
            kxptest::FixtureTree(home()).file(rel + "inside", std::string(size, 'x'));
        else
            kxptest::FixtureTree(home()).file(rel, std::string(size, 'x'));
        return std::make_shared<PLFileObject>((home() / rel).string());
    }
    static void loadNow(const std::shared_ptr<PLAUModel>& app) {
        app->getRelatedFiles();
        // Requests the related files, then runs queued work until isLoaded turns true, so callers
        // see a loaded model as soon as loadNow returns.
        kxptest::MainQueue::runUntil([&] { return app->isLoaded(); });
    }
    void setApps(AppList apps) { model->setOriginApps(std::move(apps)); }
};

// The content view as the page controller shows it once scanned.
struct ContentPage : Page {
    // Stays null until build() runs; list(), detail() and type() dereference it, so build() must
    // come first.
    PLAUContentView* content = nullptr;
    void build() {
        // Parented to the window, which deletes it along with the page.
        content = new PLAUContentView(model, &window);
        content->setGeometry(window.rect());
        content->show();
        // Hands over the view model's current list, as after a scan. The drain lets queued updates
        // settle before tests inspect the panes.
        content->setApps(model->apps());
        kxptest::MainQueue::drain();
    }
    PLAppListView* list() { return content->appListView(); }
    PLAppDetaiView* detail() { return content->appDetailView(); }
    // Typing into the search field.
    void type(const QString& text) {
        list()->searchBar()->textField()->setText(text);
        // The field shows the text and textDidChange passes the same text on, so the visible value
        // and the search both follow.
        list()->searchBar()->textDidChange(text);
    }
};

inline void click(QWidget* widget, QPoint at = QPoint(-1, -1)) {
    // The point (-1, -1) means "use the widget's centre".
    if (at == QPoint(-1, -1)) at = widget->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers the event straight to the widget without an event-loop turn, even if
    // another widget lies on top of it at that point.
    QApplication::sendEvent(widget, &press);
    // The release reports no buttons still held, as after a real release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

inline void hover(QWidget* widget, bool inside) {
    if (inside) {
        // Enter arrives at local point (1, 1); neither branch moves the real cursor.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// A pixel of the widget drawn alone on a clear image.
inline QColor pixel(QWidget* widget, QPoint at) { return kxptest::grab(*widget).pixelColor(at); }

}  // namespace uninstallpage
