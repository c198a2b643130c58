/*
 * Checks the update dialog singleton. showUpdateDlg takes an offer, caches any picture downloads
 * under the MD5 of each trimmed address, then presents a PLUpdateStartView from the main queue in
 * a frameless modal window parented to the registered main window. With cached pictures it shows a
 * carousel, otherwise tips. Confirm closes the window before the installer runs; cancel only
 * closes an optional update, but flags the close and calls the terminator for a forced one. The
 * fixture counts terminations and resets the singleton after each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Update/PLUpdateDialog.h"
#include "KXPelorin/Main/Update/PLUpdateManager.h"
#include "KXPelorin/Main/Update/PLUpdateStartView.h"
#include "KXPelorin/Utils/Tools/PLNetworkUtil.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/UserDefaults.h"
#include "UpdateTestSupport.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TlsTestServer.h"

namespace fs = std::filesystem;
using kxptest::TlsTestServer;
using testing::HasSubstr;

namespace {

// A fixed checksum set on every offer and expected unchanged in the installer call.
constexpr const char* kMd5 = "0123456789abcdef0123456789abcdef";

class PLUpdateDialogTest : public testing::Test {
protected:
    // The dialog uses the registered main window as its parent, and the test terminator counts
    // calls instead of ending the process.
    void SetUp() override {
        ::setenv("LANGUAGE", "en", 1);
        window.resize(1000, 700);
        window.show();
        MainWindowRegistry::setMainWindow(&window);
        PLUpdateDialog::setTerminatorForTesting([this] { ++terminations; });
    }
    // The shared instance outlives each test, so it is dismissed, given back its terminator and
    // emptied of pictures. The queue is then drained so nothing deferred spills into the next
    // test.
    void TearDown() override {
        PLUpdateDialog::shareInstance().dismiss();
        PLUpdateDialog::setTerminatorForTesting(nullptr);
        PLUpdateDialog::shareInstance().setPictures({});
        kxptest::MainQueue::drain();
    }

    // An enabled offer for version 1.0.1090 with one description line, a local download address
    // and kMd5; pictures are the addresses to fetch.
    static PLUpdateConfig offer(bool forced, std::vector<std::string> pictures = {}) {
        PLUpdateConfig config;
        config.setEnable(true);
        config.setForceUpdate(forced);
        config.setUpdateVersion("1.0.1090");
        config.setDesc({"faster scans"});
        config.setDownloadUrl("https://127.0.0.1/p.pkg");
        config.setDownloadMd5(kMd5);
        config.setPictures(std::move(pictures));
        return config;
    }

    // The dialog as a user finds it once the main queue has run.
    PLUpdateStartView* shown() {
        // Runs queued work until the dialog reports itself presented, then returns its start view,
        // or null when there is no container.
        kxptest::MainQueue::runUntil([] { return PLUpdateDialog::shareInstance().isPresented(); });
        auto container = PLUpdateDialog::shareInstance().container();
        if (!container) return nullptr;
        return qobject_cast<PLUpdateStartView*>(container->view());
    }

    // Serves picture bytes; "/missing" fails.
    static void servePictures(TlsTestServer& server) {
        for (const char* name : {"/a", "/b", "/c"})
            server.onGet(name, [name](const TlsTestServer::Request&) {
                // Each body names its path, so a cached file shows which address it came from.
                return TlsTestServer::Reply{200, std::string("picture ") + name};
            });
        server.start();
        server.trustCertificate();
    }

    QWidget window;
    int terminations = 0;
};

}  // namespace

TEST(PLUpdateDialogCache, CacheNamesIgnoreSurroundingBlanksButNotLineBreaks) {
    const std::string address = "https://127.0.0.1/a.png";
    // The cache name is the 32-character MD5 hex digest of the address.
    const std::string name = StringExtension::md5(address);
    EXPECT_EQ(PLUpdateDialog::cacheNameFor(address), name);
    EXPECT_EQ(name.size(), 32u);
    // Ordinary and Unicode spaces at either end are trimmed before hashing.
    for (const std::string& padded : {"  " + address + " ", "\t" + address + "\t", "\u00A0" + address + "\u3000",
                                      "\u2003" + address + "\u202F"})
        EXPECT_EQ(PLUpdateDialog::cacheNameFor(padded), name) << padded;
    // A trailing line break is kept, so it gives another name, and blanks inside the address are
    // kept as well.
    EXPECT_NE(PLUpdateDialog::cacheNameFor(address + "\n"), name);
    EXPECT_EQ(PLUpdateDialog::cacheNameFor("a b"), StringExtension::md5("a b")) << "inner blanks stay";
}

TEST(PLUpdateDialogCache, TheCacheLivesInTheApplicationSupportFolderOfTheLinuxLayout) {
    // With the Linux layout the folder sits under XDG_DATA_HOME.
    EXPECT_EQ(PLUpdateDialog::slideFolder(), fs::path(std::getenv("XDG_DATA_HOME")) / "Kexora" / "Slide");
}

TEST(PLUpdateDialogCache, TheMacosLayoutKeepsTheLibraryPath) {
    ::setenv("KXP_SETTING_LAYOUT", "macos", 1);
    // With the macos layout set, the folder moves under Library/Application Support in the test
    // home.
    EXPECT_EQ(PLUpdateDialog::slideFolder(),
              kxptest::TestEnvironment::current().home() / "Library/Application Support/Kexora/Slide");
}

TEST_F(PLUpdateDialogTest, PicturesAreCachedInTheConfigurationsOrderLeavingOutFailures) {
    TlsTestServer server;
    servePictures(server);
    const std::vector<std::string> addresses = {server.url("/a"), server.url("/missing"), server.url("/c")};
    // Download results are printed to standard output, which is captured to check the messages.
    testing::internal::CaptureStdout();
    PLUpdateDialog::shareInstance().showUpdateDlg(offer(false, addresses));
    // The dialog comes once the downloads settled.
    PLUpdateStartView* view = shown();
    const std::string out = testing::internal::GetCapturedStdout();

    const fs::path folder = PLUpdateDialog::slideFolder();
    const auto pictures = PLUpdateDialog::shareInstance().pictures();
    // The failed address is dropped, and the other two keep their order from the offer.
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0], (folder / PLUpdateDialog::cacheNameFor(addresses[0])).string());
    EXPECT_EQ(pictures[1], (folder / PLUpdateDialog::cacheNameFor(addresses[2])).string());
    EXPECT_EQ(kxptest::readFile(pictures[0]), "picture /a");
    EXPECT_EQ(kxptest::readFile(pictures[1]), "picture /c");
    // Only the two good files are in the folder.
    EXPECT_EQ(kxptest::namesIn(folder).size(), 2u) << "nothing of the failed download is kept";
    EXPECT_THAT(out, HasSubstr(addresses[1] + " download error:"));
    EXPECT_THAT(out, HasSubstr(addresses[0] + " download:"));

    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->viewType(), PLUpdateStartView::UpdateViewType::carousel);
    // With pictures the view is a carousel of 860 by 463.
    EXPECT_EQ(view->size(), QSize(860, 463));
}

TEST_F(PLUpdateDialogTest, ACachedPictureIsNotFetchedAgain) {
    TlsTestServer server;
    servePictures(server);
    const std::string address = server.url("/a");
    const fs::path cached = PLUpdateDialog::slideFolder() / PLUpdateDialog::cacheNameFor(address);
    fs::create_directories(cached.parent_path());
    // A file already under the address's cache name counts as cached, whatever its contents.
    std::ofstream(cached) << "kept";
    // The blanks around the first address are trimmed, so it maps to the seeded file.
    PLUpdateDialog::shareInstance().showUpdateDlg(offer(false, {" " + address + " ", server.url("/b")}));
    ASSERT_NE(shown(), nullptr);
    const auto pictures = PLUpdateDialog::shareInstance().pictures();
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0], cached.string());
    EXPECT_EQ(kxptest::readFile(cached), "kept");
    auto requests = server.requests();
    // The server saw only the request for "/b".
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/b");
}

TEST_F(PLUpdateDialogTest, AnErrorPageWithABodyIsNoPicture) {
    TlsTestServer server;
    server.onGet("/gone", [](const TlsTestServer::Request&) {
        return TlsTestServer::Reply{404, "<html>Not Found</html>"};
    });
    server.start();
    server.trustCertificate();
    testing::internal::CaptureStdout();
    // A 404 with a body counts as a failed download: it is logged with its status, nothing is
    // cached and no picture is listed.
    PLUpdateDialog::shareInstance().showUpdateDlg(offer(false, {server.url("/gone")}));
    ASSERT_NE(shown(), nullptr);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("status 404"));
    EXPECT_TRUE(PLUpdateDialog::shareInstance().pictures().empty());
    EXPECT_TRUE(kxptest::namesIn(PLUpdateDialog::slideFolder()).empty()) << "an error page is never cached";
}

TEST_F(PLUpdateDialogTest, AnAbortedDownloadLeavesNothingInTheCache) {
    ::setenv("KXP_SETTING_MAX_REPLY_BYTES", "1000", 1);
    TlsTestServer server;
    // With replies capped at 1000 bytes by the setting above, this 50000-byte body is aborted
    // partway.
    server.onGet("/big", TlsTestServer::bytes(50000));
    server.start();
    server.trustCertificate();
    testing::internal::CaptureStdout();
    PLUpdateDialog::shareInstance().showUpdateDlg(offer(false, {server.url("/big")}));
    PLUpdateStartView* view = shown();
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(" download error:"));
    EXPECT_TRUE(PLUpdateDialog::shareInstance().pictures().empty());
    EXPECT_TRUE(kxptest::namesIn(PLUpdateDialog::slideFolder()).empty()) << "no partial or temporary file";
    ASSERT_NE(view, nullptr);
    // When every download fails, the dialog falls back to the tips view.
    EXPECT_EQ(view->viewType(), PLUpdateStartView::UpdateViewType::tips) << "every download failed";
}

// Nothing waits for the downloads: a server that never answers holds no thread, so the exit,
// which aborts the transfer, is never delayed by its time-out.
TEST_F(PLUpdateDialogTest, APictureDownloadHoldsNoThread) {
    TlsTestServer server;
    server.setMode(TlsTestServer::Mode::neverAnswer);
    server.start();
    server.trustCertificate();
    // A 120-second idle time-out would keep a blocking call far past the 30-second bound below.
    PLNetworkUtil::setIdleTimeoutForTesting(std::chrono::seconds(120));
    auto call = std::async(std::launch::async, [&] {
        PLUpdateDialog::shareInstance().showUpdateDlg(offer(false, {server.url("/held")}));
    });
    // The real limit only fails the test: a waiting call would return after the time-out.
    EXPECT_EQ(call.wait_for(kxptest::scaled(std::chrono::seconds(30))), std::future_status::ready);
    // Stopping the server ends the held transfer, and the time-out is then set back to 0.
    server.stop();
    call.wait();
    PLNetworkUtil::setIdleTimeoutForTesting(std::chrono::milliseconds(0));
    // The dialog still appears, without the picture.
    EXPECT_NE(shown(), nullptr);
}

TEST_F(PLUpdateDialogTest, WithoutPicturesTheTipsDialogOpensInABorderlessModalWindow) {
    PLUpdateDialog::shareInstance().showUpdateDlg(offer(false));
    // Without pictures nothing is fetched, so the cache folder is never created.
    EXPECT_FALSE(fs::exists(PLUpdateDialog::slideFolder())) << "no fetch, no folder";
    EXPECT_EQ(PLUpdateDialog::shareInstance().window(), nullptr) << "the window opens from the main queue";
    PLUpdateStartView* view = shown();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->viewType(), PLUpdateStartView::UpdateViewType::tips);
    // The tips view is 360 by 393, and the window's minimum size matches it.
    EXPECT_EQ(view->size(), QSize(360, 393));
    EXPECT_EQ(view->versionLabel()->text(), "Version 1.0.1090");
    QWidget* dialog = PLUpdateDialog::shareInstance().window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The window is modal only to the main window it is parented to, and its background is
    // translucent.
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->minimumSize(), QSize(360, 393));
    EXPECT_EQ(view->window(), dialog);
}

TEST_F(PLUpdateDialogTest, UpdateNowClosesTheWindowBeforeTheUpdateStarts) {
    updatetest::FakeInstaller installer;
    bool closedFirst = false;
    // Records, at the moment of the install call, whether the window is already closed.
    installer.onCall = [&] { closedFirst = PLUpdateDialog::shareInstance().window() == nullptr; };
    PLUpdateDialog::shareInstance().showUpdateDlg(offer(false));
    PLUpdateStartView* view = shown();
    ASSERT_NE(view, nullptr);
    view->confirmButton()->click();
    ASSERT_EQ(installer.calls.size(), 1u);
    EXPECT_TRUE(closedFirst);
    // The offer's checksum reaches the installer, and the terminator is not called.
    EXPECT_EQ(installer.calls[0].md5, kMd5);
    EXPECT_FALSE(PLUpdateDialog::shareInstance().isPresented());
    EXPECT_EQ(terminations, 0);
}

TEST_F(PLUpdateDialogTest, NextTimeOnAnOptionalUpdateOnlyClosesTheWindow) {
    updatetest::FakeInstaller installer;
    PLUpdateDialog::shareInstance().showUpdateDlg(offer(false));
    PLUpdateStartView* view = shown();
    ASSERT_NE(view, nullptr);
    view->cancelButton()->click();
    EXPECT_FALSE(PLUpdateDialog::shareInstance().isPresented());
    // An optional update neither sets the forced-close flag nor stores it in the user defaults.
    EXPECT_FALSE(PLUpdateManager::shareInstance().isForceUpdateCloseApp());
    EXPECT_FALSE(platform::UserDefaults::standard()->contains("ForceUpdateCloseApp"));
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(installer.calls.empty());
}

TEST_F(PLUpdateDialogTest, NextTimeOnAForcedUpdateFlagsTheCloseAndTerminates) {
    updatetest::FakeInstaller installer;
    bool flaggedFirst = false;
    // Records whether the forced-close flag is already set by the time the terminator runs.
    PLUpdateDialog::setTerminatorForTesting([&] {
        ++terminations;
        flaggedFirst = PLUpdateManager::shareInstance().isForceUpdateCloseApp();
    });
    PLUpdateDialog::shareInstance().showUpdateDlg(offer(true));
    PLUpdateStartView* view = shown();
    ASSERT_NE(view, nullptr);
    // The cancel button reads "Next time" even when the update is forced.
    EXPECT_EQ(view->cancelButton()->normalTitle(), "Next time") << "a forced update looks the same";
    view->cancelButton()->click();
    EXPECT_FALSE(PLUpdateDialog::shareInstance().isPresented());
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(flaggedFirst);
    EXPECT_TRUE(installer.calls.empty());
    // The main log records that a forced update was shown.
    EXPECT_THAT(kxptest::mainLogText(), HasSubstr("checkUpdate show udpate dialog. forceupdate:true"));
}

TEST_F(PLUpdateDialogTest, ASecondOfferIsLaidOverTheFirstInTheSameWindow) {
    updatetest::FakeInstaller installer;
    PLUpdateDialog::shareInstance().showUpdateDlg(offer(false));
    PLUpdateStartView* first = shown();
    ASSERT_NE(first, nullptr);
    QWidget* dialog = PLUpdateDialog::shareInstance().window();

    PLUpdateConfig second = offer(false);
    second.setUpdateVersion("1.0.2000");
    PLUpdateDialog::shareInstance().showUpdateDlg(second);
    // The second offer appears as a child view of the first, in the same window, once the main
    // queue has run.
    kxptest::MainQueue::runUntil([&] { return first->findChild<PLUpdateStartView*>() != nullptr; });
    auto* over = first->findChild<PLUpdateStartView*>();
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(PLUpdateDialog::shareInstance().window(), dialog);
    EXPECT_TRUE(over->isVisible());
    // It covers the first view exactly and shows the new version.
    EXPECT_EQ(over->geometry(), first->rect());
    EXPECT_EQ(over->versionLabel()->text(), "Version 1.0.2000");

    over->confirmButton()->click();
    EXPECT_FALSE(PLUpdateDialog::shareInstance().isPresented()) << "either answer closes the one window";
    // Confirming the second offer starts one install.
    ASSERT_EQ(installer.calls.size(), 1u);
}
