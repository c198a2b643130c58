#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <memory>

#include "KXPelorin/Main/Cleaner/CleanerPageFixture.h"
#include "KXPelorin/Main/Cleaner/PLCleanBottomView.h"
#include "KXPelorin/Main/Cleaner/PLCleanContentView.h"
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"
#include "KXPelorin/Main/Cleaner/PLCleanerPageViewController.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"

namespace cleanerpage {

// Lets fake time pass in small steps, running the main queue, until `done`: a wait for work on
// other threads (a scan, a removal), bounded in real time only. Each step gives that work a moment
// of real time to report.
inline testing::AssertionResult settle(kxptest::FakeClock& clock, const std::function<bool()>& done,
                                       std::chrono::seconds realBound = std::chrono::seconds(60)) {
    return kxptest::RealTimeWait(realBound).until(done, [&] {
        if (!kxptest::MainQueue::runUntil(done, std::chrono::milliseconds(20))) clock.advanceSeconds(0.1);
    });
}

// A left click at `at` (in `w`'s coordinates): press and release.
inline void click(QWidget* w, QPoint at) {
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
}
inline void click(QWidget* w) { click(w, w->rect().center()); }

inline void hover(QWidget* w, QPoint at) {
    QMouseEvent event(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// The junk page in a main window of its own, on a fake scan and fake removal.
struct ShownPage {
    kxptest::FakeClock clock;
    Page page;
    QWidget window;
    std::shared_ptr<PLCleanerPageViewController> controller;

    explicit ShownPage(std::shared_ptr<PLJunkRemover> remover = nullptr, bool realScan = false)
        : page(false, std::move(remover), realScan) {
        // The page listens itself.
        page.model->setDelegate(nullptr);
        page.model->setAuthDelegate(nullptr);
        page.model->setRemoveDelegate(nullptr);
        window.resize(1152 - 220, 702);
        MainWindowRegistry::setMainWindow(&window);
        controller = std::make_shared<PLCleanerPageViewController>(page.model.get());
        controller->view()->setParent(&window);
        controller->view()->setGeometry(window.rect());
        window.show();
        kxptest::MainQueue::drain();
    }
    ~ShownPage() {
        PLDialogBox::dismiss();
        kxptest::MainQueue::drain();
        controller.reset();
        MainWindowRegistry::setMainWindow(nullptr);
    }

    PLCleanContentView* hub() const { return controller->contentView(); }

    // Scans and waits, as fake time passes, for the result to be shown.
    void scanToResult(PLCleanupTask::Results results) {
        page.task->next = std::move(results);
        click(hub()->bottomView()->scanJunkBtn());
        EXPECT_TRUE(settle(clock, [&] { return page.model->status() == PLCleanerStatus::scanned; }));
    }

    // The view laid on top in the dialog box, if any.
    template <class View>
    View* dialog() const {
        if (!PLDialogBox::dialog().isUp()) return nullptr;
        View* found = nullptr;
        for (auto* view : window.findChildren<View*>()) {
            if (view->isVisible()) found = view;
        }
        return found;
    }
};

}  // namespace cleanerpage
