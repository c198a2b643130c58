#pragma once

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicateFileTask.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/DuplicatedFile/PLDupFileDetailListView.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Dispatch.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

namespace duppage {

namespace fs = std::filesystem;

// Removes for real, in the test's folder, every listed file but the kept ones, and finishes with
// the chosen outcome; a held task finishes only when the test releases it.
class FakeRemoveTask : public PLFileRemoveTask {
public:
    std::set<std::string> keep;
    std::shared_ptr<PLTaskException> outcome;
    bool hold = false;
    int starts = 0;

    void startTask() override {
        ++starts;
        PLFileRemoveTask::startTask();
    }
    void release() {
        hold = false;
        if (pending_) {
            auto done = std::move(pending_);
            pending_ = nullptr;
            listenTaskProgress(1.0);
            done(outcome);
        }
    }

private:
    void removeFilesViaFinder(const FileList& list, Completion done) override { run(list, std::move(done)); }
    void removeFilesByTrashItem(const FileList& list, Completion done) override { run(list, std::move(done)); }
    void run(const FileList& list, Completion done) {
        for (const auto& file : list)
            if (!keep.count(file->filePath())) fs::remove(file->filePath());
        platform::dispatch::mainQueue()->async([this, done = std::move(done)]() mutable {
            listenTaskProgress(0.5);
            if (hold) {
                pending_ = std::move(done);
                return;
            }
            listenTaskProgress(1.0);
            done(outcome);
        });
    }
    Completion pending_;
};

// A view model over fake tasks; events of the view model and the page land in one list.
struct Page {
    std::shared_ptr<PLDuplicateFileTask> task = std::make_shared<PLDuplicateFileTask>();
    std::shared_ptr<FakeRemoveTask> removeTask = std::make_shared<FakeRemoveTask>();
    std::vector<int> events;
    std::shared_ptr<PLDupFileViewModel> model =
        PLDupFileViewModel::create(task, removeTask, [this](int event) { events.push_back(event); });
    kxptest::FixtureTree tree{kxptest::TestEnvironment::current().tmp() / "dups"};
    PLDupFileViewModel::ResultGroups results;
    QWidget window;

    Page() {
        PLMacroDefines::macroDefinesForWebsite(true);
        AnimationScale::set(0);
        window.resize(1100, 760);
        window.show();
        MainWindowRegistry::setMainWindow(&window);
    }
    ~Page() {
        PLDialogBox::dismiss();
        kxptest::MainQueue::drain();
    }

    std::function<void(int)> poster() {
        return [this](int event) { events.push_back(event); };
    }
    // A group of copies with the same content, newest last.
    std::vector<std::string> group(const std::string& name, int copies, const std::string& content = "same bytes") {
        std::vector<std::string> paths;
        std::vector<std::shared_ptr<PLFileInterface>> files;
        for (int i = 0; i < copies; ++i) {
            const std::string rel = "c" + std::to_string(i) + "/" + name;
            tree.file(rel, content);
            tree.modified(rel, platform::Clock::WallTime(std::chrono::seconds(1'700'000'000 + i)));
            paths.push_back(tree.path(rel).string());
            files.push_back(std::make_shared<PLFileObject>(paths.back()));
        }
        results.push_back(files);
        return paths;
    }
    void startScan() { task->setState(PLTaskStatus::running); }
    void finishScan(std::shared_ptr<PLTaskException> exception = nullptr) {
        task->setState(PLTaskStatus::running);
        task->setResults(results);
        task->setTaskException(std::move(exception));
        task->setState(PLTaskStatus::finished);
        kxptest::MainQueue::runUntil([this] { return model->pageStatus() == PLDupFileViewModel::PageStatus::scanned; });
        kxptest::MainQueue::drain();
    }
    static void settle() { kxptest::MainQueue::drain(); }
};

// The copy list as the window shows it: read from its pixels, driven by the mouse.
struct CopyRows {
    PLDupFileDetailListView* list = nullptr;

    QWidget* viewport() const { return list->listView->viewport(); }
    QImage shown() const { return viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32); }
    // What the screen shows of the list (or of `widget`) once the paints it asked for have run (not
    // a fresh rendering): the window's due update, delivered now rather than on the platform's timer.
    QImage onScreen() const { return onScreen(viewport()); }
    static QImage onScreen(QWidget* widget) {
        QApplication::processEvents();
        QWidget* window = widget->window();
        QEvent update(QEvent::UpdateRequest);
        QApplication::sendEvent(window, &update);
        const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
        return window->screen()->grabWindow(window->winId()).toImage().copy(area).convertToFormat(QImage::Format_ARGB32);
    }
    QRect row(int i) const { return list->rowRect(i); }
    // The ticked box is green.
    static bool ticked(const QImage& image, const QRect& box) {
        int green = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) > 128 && qGreen(pixel) > qRed(pixel) + 60 && qGreen(pixel) > qBlue(pixel) + 30) ++green;
            }
        return green > 20;
    }
    bool ticked(int i) const { return ticked(shown(), checkBox(i)); }
    QRect checkBox(int i) const { return PLDupFilePreListCell::checkRect(row(i)); }
    void clickTick(int i) const { QTest::mouseClick(viewport(), Qt::LeftButton, {}, checkBox(i).center()); }
    // Pixels that are not fully transparent.
    static int drawn(const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0) ++count;
        return count;
    }
};

}  // namespace duppage
