// The page in a real window on a private X server: scan a folder of sparse files, choose a
// bucket, tick every file and remove them, one removal failing for real.
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <QApplication>
#include <QGuiApplication>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include "KXPelorin/CoreServices/BigFile/PLBigFileFilterModel.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/Main/BigFile/Controller/PLBigFileController.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileConfirmView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailCollectionViewItem.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileFilterCollectionViewItem.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileFailedView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileFilterView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileScanResultView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileSplitView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileStartPageView.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Error.h"
#include "support/XDisplay.h"
#include "tests/KXPelorin/Main/BigFile/BigFilePageFixture.h"

namespace {

using namespace bigpagetest;
using Status = PLBigFileController::PageStatus;

// A left click as the window system delivers it: press and release at `at` in `w`.
void click(QWidget* w, QPoint at) {
    // Press then release: the press reports the left button held, the release reports no buttons
    // held, as a real click does.
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        // The global position is mapped from the widget, so handlers that read either coordinate
        // get the same point.
        QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        // sendEvent delivers synchronously, so the click has been handled when this returns.
        QApplication::sendEvent(w, &event);
    }
}
void click(QWidget* w) { click(w, w->rect().center()); }

class Page {
public:
    Page() {
        PLMacroDefines::setIsAppStoreVersion(false);
        // Shred Files is not pressed here: a remover that fails the test if it is.
        bigFileOperationManager::setSharedManager(bigFileOperationManager::create(
            [](const std::vector<std::string>&, std::function<void()>) {
                // Fails the test without stopping it and reports the removal as failed.
                ADD_FAILURE() << "Shred Files ran";
                return false;
            }));
        window.resize(1000, 720);
        window.show();
        // Registered as the main window before the page is created.
        MainWindowRegistry::setMainWindow(&window);
        page = std::make_unique<PLBigFileController>();
        // Event posting and the satisfaction prompt are replaced with no-ops, so this run sends
        // nothing and asks nothing.
        page->setEventPoster([](int) {});
        page->setSatisfactionPrompt([] {});
        page->view()->setParent(&window);
        page->view()->setGeometry(window.rect());
        page->view()->show();
        // Points the shared view model at the folder the tests fill.
        PLBigFileViewModel::sharedInstance().setScanPath(scanFolder().string());
    }
    ~Page() {
        // Dismisses any dialog still up before the page is destroyed.
        PLDialogBox::dismiss();
        page.reset();
    }

    // Returns the first visible T among the overlay's children, or null when no dialog is up; the
    // helper in the other test file keeps the last match instead.
    template <class T> T* dialog() {
        QWidget* overlay = PLDialogBox::dialog().sheetOverlay();
        if (!overlay || !PLDialogBox::dialog().isUp()) return nullptr;
        for (T* v : overlay->findChildren<T*>())
            if (v->isVisible()) return v;
        return nullptr;
    }
    bool until(const std::function<bool()>& done) { return clock.runUntil(done); }
    PLBigFileSplitView& split() { return *page->detailPage()->splitView(); }
    // File names in the detail view's current model, in its order.
    std::vector<std::string> listed() {
        std::vector<std::string> names;
        for (const auto& e : split().detailView()->model()->entries()) names.push_back(e->fileName());
        return names;
    }

    void scan() {
        // Waits until the X server has exposed the window before clicking, then until the page
        // reports scanned; runUntil moves the fake clock on while workers sleep.
        ASSERT_TRUE(until([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
        click(page->startPage()->scanButton());
        ASSERT_TRUE(until([&] { return page->pageStatus() == Status::scanned; }));
    }
    void chooseBucket(const std::string& title) {
        QListView* column = split().filterView()->filterListView();
        const auto& rows = split().filterView()->rows()->rows();
        // Only rows with a non-negative item are buckets; the row index is also the list model's
        // row, which is scrolled into view so its visual rect is on screen before its centre is
        // clicked.
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].item >= 0 && rows[i].model->title() == title) {
                const QModelIndex index = column->model()->index(static_cast<int>(i), 0);
                column->scrollTo(index);
                return click(column->viewport(), column->visualRect(index).center());
            }
        // Reached only when no row has the title, and recorded as a non-fatal failure.
        ADD_FAILURE() << "no bucket " << title;
    }
    // Ticks every listed file by its check box.
    void tickAll() {
        QListView* list = split().detailView()->listView();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            list->scrollTo(index);
            // Clicks the centre of the check box area the item class computes from each row's
            // rect, not the middle of the row.
            click(list->viewport(), PLBigFileDetailCollectionViewItem::checkRect(list->visualRect(index)).center());
        }
    }
    // Removes the ticked files; the failed dialog when one failed.
    PLBigFileFailedView* remove() {
        // Clean, then the confirm dialog's remove button, each step waiting for its dialog;
        // returns null if the confirm dialog never appears, with that failure already recorded.
        click(page->detailPage()->cleanButton());
        EXPECT_TRUE(until([&] { return dialog<PLBigFileConfirmView>() != nullptr; }));
        if (!dialog<PLBigFileConfirmView>()) return nullptr;
        click(dialog<PLBigFileConfirmView>()->removeButton());
        EXPECT_TRUE(until([&] { return dialog<PLBigFileFailedView>() != nullptr; }));
        return dialog<PLBigFileFailedView>();
    }
    // What the X server shows of the window.
    QImage onScreen() {
        // Pending events are processed before the window is grabbed from the X server.
        QApplication::processEvents();
        return window.screen()->grabWindow(window.winId()).toImage();
    }

    DrivingClock clock;
    QWidget window;
    std::unique_ptr<PLBigFileController> page;
};

// The part both runs share: the scan, a bucket, every file ticked and removed, `failing` not.
void scanFilterAndRemove(Page& p, const std::vector<std::string>& all, const fs::path& failing,
                         const std::function<void()>& afterScan, const std::string& reason) {
    // The scan must find every file; Video lists only film.mkv and movie.mp4, then All Files
    // brings them all back before afterScan runs and every file is ticked.
    ASSERT_NO_FATAL_FAILURE(p.scan());
    EXPECT_EQ(p.listed().size(), all.size());
    p.chooseBucket("Video");
    EXPECT_EQ(PLBigFileViewModel::sharedInstance().curFilter()->title(), "Video");
    EXPECT_EQ(p.listed(), (std::vector<std::string>{"film.mkv", "movie.mp4"}));
    p.chooseBucket("All Files");
    ASSERT_EQ(p.listed().size(), all.size());
    if (afterScan) afterScan();
    p.tickAll();
    EXPECT_EQ(PLBigFileViewModel::sharedInstance().totalSelectedCount(), all.size());
    // Grabbed before removal, so the area the failed dialog later covers can be compared.
    const QImage before = p.onScreen();

    PLBigFileFailedView* failed = p.remove();
    ASSERT_NE(failed, nullptr);
    // Exactly one entry fails, namely failing, with the expected localized reason, and that file
    // stays on disk; every other name must be gone from the scan folder.
    ASSERT_EQ(failed->model()->rowCount(), 1);
    const auto entry = failed->model()->entryAt(0);
    EXPECT_EQ(entry->filePath(), failing.string());
    EXPECT_EQ(entry->failDesc().value_or(""), reason);
    EXPECT_TRUE(fs::exists(failing));
    for (const auto& name : all)
        if (name != failing.filename()) {
            EXPECT_FALSE(fs::exists(scanFolder() / name)) << name;
        }
    // The dialog is on the display, over the page.
    const QImage after = p.onScreen();
    ASSERT_FALSE(after.isNull());
    const QRect shown(failed->mapTo(&p.window, QPoint(0, 0)), failed->size());
    ASSERT_TRUE(after.rect().contains(shown));
    // The window's pixels inside the dialog's rect must differ from before, which shows the dialog
    // was really drawn on the display.
    EXPECT_NE(after.copy(shown), before.copy(shown));
    click(failed->cancelButton());
}

}  // namespace

TEST(PLBigFilePageOnX, ScanFilterAndRemoveWithTheRootOwnedFileFailing) {
    // As root the root-owned file could be removed, and without the fixture there is nothing to
    // fail on; either way the test is skipped.
    if (kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root may remove the root-owned file";
    const auto fixture = kxptest::TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "no root-owned fixture (KXP_TEST_ROOT_FIXTURE)";
    // Off X, the test reruns itself under the private X server and returns.
    if (!kxptest::XDisplay::onX()) return kxptest::XDisplay::rerunCurrentTestOnX();
    Page p;
    makeFiles(scanFolder(), fourFiles());
    makeFiles(scanFolder(), {{"film.mkv", 80'000'000, 3}, {"stand-in.iso", 90'000'000, 3}});
    const fs::path locked = *fixture / "locked" / "file";
    // The fixture is far below the size a scan lists: the entry of one scanned file (then gone)
    // becomes the one the scan would have made for it.
    const auto standIn = [&] {
        // Reads the locked file's metadata, so the entry's size and identity match that file as a
        // scan would have recorded them.
        struct stat info {};
        ASSERT_EQ(::stat(locked.c_str(), &info), 0);
        for (const auto& e : PLBigFileViewModel::sharedInstance().dataArray())
            if (e->fileName() == "stand-in.iso") {
                // The scanned file is deleted, and its entry is pointed at the locked path with
                // name file, that file's real size, and a removal record holding its identity.
                fs::remove(e->filePath());
                e->setFilePath(locked.string());
                e->setFileName("file");
                e->setFileSize(static_cast<std::uint64_t>(info.st_size));
                e->setScanRecord(platform::removal::Record{{}, platform::removal::Identity::of(info)});
            }
    };
    scanFilterAndRemove(p, {"manual.pdf", "backup.zip", "stand-in.iso", "film.mkv", "song.mp3", "movie.mp4"}, locked,
                        standIn,
                        StringExtension::localized("This cleanup failed and access to the files being cleaned was denied.",
                                                   StringExtension::largeFiles()));
}

TEST(PLBigFilePageOnXAsRoot, ScanFilterAndRemoveWithAFileOnAReadOnlyMountFailing) {
    // Root is needed to bind-mount the folder onto itself and remount it read-only.
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root for the read-only bind mount";
    if (!kxptest::XDisplay::onX()) return kxptest::XDisplay::rerunCurrentTestOnX();
    Page p;
    makeFiles(scanFolder(), fourFiles());
    const fs::path readOnly = scanFolder() / "kept";
    // film.mkv lives in kept, the folder made read-only, so its removal fails while the four other
    // files go.
    makeFiles(readOnly, {{"film.mkv", 80'000'000, 3}});
    // A bind mount of the folder onto itself, then a read-only remount of that bind, makes only
    // this subfolder read-only.
    ASSERT_EQ(::mount(readOnly.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    const bool readOnlyMount =
        ::mount(nullptr, readOnly.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    EXPECT_TRUE(readOnlyMount) << std::strerror(errno);
    // The run goes ahead only if the remount worked; the expected reason is the localized failure
    // sentence and the read-only reason joined by a space.
    if (readOnlyMount)
        scanFilterAndRemove(p, {"manual.pdf", "backup.zip", "film.mkv", "song.mp3", "movie.mp4"}, readOnly / "film.mkv",
                            nullptr,
                            // The reason in words, never a bare error number.
                            StringExtension::format("%@ %@", {StringExtension::localized("This cleanup failed，",
                                                                                         StringExtension::largeFiles()),
                                                              StringExtension::localized("removal.reason.readOnly")}));
    ::umount2(readOnly.c_str(), MNT_DETACH);
}
