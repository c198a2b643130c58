/*
 * Tests the first-entry page. It shows a welcome title and an agreement text with two links, and a
 * box that mirrors the stored privacy acceptance and stores every change. The enter button runs
 * the page's show-main-view closure at once when the terms are accepted, and otherwise raises a
 * protocol confirmation dialog through PLDialogBox. The fixture shows a 1152x702 window registered
 * as the main window, so the dialog has a host; TearDown dismisses any dialog and drains the
 * queue, so the next test starts without one. The link tests install a fake opener and read its
 * marker file to learn which address it received.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "KXPelorin/Main/Base/PLFirstEntryViewController.h"
#include "KXPelorin/Main/Base/PLProtocolConfirmView.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"
#include "support/AppBundleFixture.h"
#include "support/MainQueue.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Strings for the page and for its dialog come from this table.
const char* const table = "PLFirstEntryViewController";

QString text(const char* key) { return QString::fromStdString(StringExtension::localized(key, table)); }

class PLFirstEntryViewControllerTest : public testing::Test {
protected:
    void SetUp() override {
        window.resize(1152, 702);
        window.show();
        MainWindowRegistry::setMainWindow(&window);
    }
    void TearDown() override {
        PLDialogBox::dismiss();
        kxptest::MainQueue::drain();
    }

    // A page shown in the window whose leaving is counted.
    std::unique_ptr<PLFirstEntryViewController> makePage(bool withClosure = true) {
        auto page = std::make_unique<PLFirstEntryViewController>();
        // left counts each time the page hands over to the main view.
        if (withClosure) page->setShowMainView([this] { ++left; });
        page->view()->setParent(&window);
        page->view()->setGeometry(window.rect());
        page->view()->show();
        return page;
    }
    // Drains the main queue first, so work queued by a click has run. It returns null when no
    // dialog is up or its view is not a protocol confirm view.
    static PLProtocolConfirmView* dialog() {
        kxptest::MainQueue::drain();
        if (!PLDialogBox::dialog().isUp()) return nullptr;
        return qobject_cast<PLProtocolConfirmView*>(PLDialogBox::dialog().container()->view());
    }
    // Waits for the fake opener's file, reads it and removes it, so the next open writes a fresh
    // file holding only its own address.
    static std::string readMarker(const fs::path& marker) {
        EXPECT_TRUE(kxptest::waitForFile(marker));
        std::string content = kxptest::readFile(marker);
        fs::remove(marker);
        return content;
    }

    QWidget window;
    int left = 0;
};

}  // namespace

TEST_F(PLFirstEntryViewControllerTest, ShowsTheWelcomeAndTheAgreementTextWithTwoLinks) {
    auto page = makePage();
    const QString name = QString::fromStdString(StringExtension::localized("CFBundleDisplayName_M", "InfoPlist"));
    // The title is the localized prefix followed by the display name from the InfoPlist table.
    EXPECT_EQ(page->titleLabel()->text(), text("title.0") + name);
    // With the markup stripped, the description is the five localized pieces in order; the two
    // links and their colour sit only in the markup.
    const QString plain = QTextDocumentFragment::fromHtml(page->descriptionLabel()->text()).toPlainText();
    EXPECT_EQ(plain, text("des.0") + text("des.1") + text("des.2") + text("des.3") + text("des.4"));
    EXPECT_TRUE(page->descriptionLabel()->text().contains("color:#0EC24B"));
    EXPECT_EQ(page->descriptionLabel()->text().count("<a "), 2);
    EXPECT_TRUE(page->enterAPPBtn()->isEnabled());
    EXPECT_NE(page->enterAPPBtn()->text(), "");
    EXPECT_EQ(page->userProtocolBgView()->parentWidget(), page->view());
}

TEST_F(PLFirstEntryViewControllerTest, TheBoxMirrorsTheStoredAcceptance) {
    // The acceptance is read when the page is built, so each page shows the value stored just
    // before it.
    for (bool accepted : {false, true}) {
        UserDefaultsExtension::setUserPrivacyStatus(accepted);
        auto page = makePage();
        EXPECT_EQ(page->selectBtnImageName(), accepted ? "icon_common_checkbox_on" : "icon_common_checkbox_off");
    }
}

TEST_F(PLFirstEntryViewControllerTest, TickingAndUntickingStoresTheAcceptanceEachTime) {
    auto page = makePage();
    page->selectBtn()->click();
    EXPECT_TRUE(UserDefaultsExtension::getUserPrivacyStatus());
    EXPECT_EQ(page->selectBtnImageName(), "icon_common_checkbox_on");
    page->selectBtn()->click();
    EXPECT_FALSE(UserDefaultsExtension::getUserPrivacyStatus());
    EXPECT_EQ(page->selectBtnImageName(), "icon_common_checkbox_off");

    // Unticking withdrew the acceptance, so entering raises the dialog and the page does not
    // leave.
    page->enterAPPBtn()->click();
    EXPECT_NE(dialog(), nullptr) << "withdrawn acceptance asks again";
    EXPECT_EQ(left, 0);
}

TEST_F(PLFirstEntryViewControllerTest, EnteringWithTheBoxTickedLeavesAtOnceWithoutTheDialog) {
    auto page = makePage();
    page->selectBtn()->click();
    // With the box ticked, entering runs the closure once and no dialog comes up.
    page->enterAPPBtn()->click();
    EXPECT_EQ(left, 1);
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(PLFirstEntryViewControllerTest, CancelInTheDialogKeepsThePageAndTheStoredValues) {
    auto page = makePage();
    page->enterAPPBtn()->click();
    PLProtocolConfirmView* confirm = dialog();
    ASSERT_NE(confirm, nullptr);
    // Cancel dismisses the dialog and leaves the stored value, the box and the page as they were.
    confirm->cancelButton()->click();
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_FALSE(UserDefaultsExtension::getUserPrivacyStatus());
    EXPECT_EQ(page->selectBtnImageName(), "icon_common_checkbox_off");
    EXPECT_EQ(left, 0);
}

TEST_F(PLFirstEntryViewControllerTest, ConfirmInTheDialogTicksTheBoxStoresAndLeavesInOneClick) {
    auto page = makePage();
    page->enterAPPBtn()->click();
    PLProtocolConfirmView* confirm = dialog();
    ASSERT_NE(confirm, nullptr);
    // One confirm click dismisses the dialog, ticks the box, stores the acceptance and runs the
    // closure.
    confirm->confirmButton()->click();
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_TRUE(UserDefaultsExtension::getUserPrivacyStatus());
    EXPECT_EQ(page->selectBtnImageName(), "icon_common_checkbox_on");
    EXPECT_EQ(left, 1);
}

TEST_F(PLFirstEntryViewControllerTest, WithoutItsClosureThePageStaysButTheAcceptanceIsStored) {
    auto page = makePage(false);
    page->enterAPPBtn()->click();
    PLProtocolConfirmView* confirm = dialog();
    ASSERT_NE(confirm, nullptr);
    confirm->confirmButton()->click();
    EXPECT_TRUE(UserDefaultsExtension::getUserPrivacyStatus());
    // Without a closure, confirming still stores the acceptance; the page simply has nothing to
    // run.
    EXPECT_FALSE(page->hasShowMainView());
    // The acceptance is now stored, so entering raises no dialog again.
    page->enterAPPBtn()->click();
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(PLFirstEntryViewControllerTest, TheDialogIsLaidOutOnItsDarkContainer) {
    PLProtocolConfirmView view(QRect(0, 0, 400, 294));
    view.show();
    EXPECT_EQ(view.size(), QSize(400, 294));
    EXPECT_EQ(view.containerView()->geometry(), QRect(0, 0, 400, 294));
    // The logo is centred, (400-64)/2 = 168, and 36 px from the top.
    EXPECT_EQ(view.logoImageView()->geometry(), QRect(168, 36, 64, 64));
    // The title starts 17 px below the logo (117), and the description 50 px below it (150).
    EXPECT_EQ(view.titleLabel()->y(), 36 + 64 + 17);
    EXPECT_EQ(view.titleLabel()->text(), text("prompt.title"));
    EXPECT_EQ(view.descriptionLabel()->y(), 36 + 64 + 50);
    EXPECT_EQ(view.descriptionLabel()->geometry().left(), 24);
    // QRect::right() is left+width-1, so 375 means a 24 px margin on the right as on the left.
    EXPECT_EQ(view.descriptionLabel()->geometry().right(), 400 - 24 - 1);
    // These buttons keep 44 px from the sides: cancel at 400-44-117 = 239, both at y 294-36-44 =
    // 214.
    EXPECT_EQ(view.confirmButton()->geometry(), QRect(44, 294 - 36 - 44, 117, 44));
    EXPECT_EQ(view.cancelButton()->geometry(), QRect(400 - 44 - 117, 294 - 36 - 44, 117, 44));
    EXPECT_EQ(view.confirmButton()->text(), text("btn.sure"));
    EXPECT_EQ(view.cancelButton()->text(), text("btn.think"));
    EXPECT_EQ(view.confirmButton()->focusPolicy(), Qt::NoFocus);
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(10, 10), PLColor::pl_color("#25354d"));
    const QString plain = QTextDocumentFragment::fromHtml(view.descriptionLabel()->text()).toPlainText();
    // The dialog text starts with its own prompt and ends with the same des.3 piece the page uses.
    EXPECT_TRUE(plain.startsWith(text("prompt.des.0")));
    EXPECT_TRUE(plain.endsWith(text("des.3")));
}

TEST_F(PLFirstEntryViewControllerTest, TheDialogClosuresRunOnlyWhenSet) {
    PLProtocolConfirmView view(QRect(0, 0, 400, 294));
    // Clicks before any closure is set do nothing, so both counts start at 0.
    view.confirmButton()->click();
    view.cancelButton()->click();
    int confirmed = 0;
    int cancelled = 0;
    view.confirmEvent = [&] { ++confirmed; };
    view.cancelEvent = [&] { ++cancelled; };
    view.confirmButton()->click();
    view.cancelButton()->click();
    view.cancelButton()->click();
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(cancelled, 2);
}

TEST_F(PLFirstEntryViewControllerTest, WithoutAWebsiteTheLinksOpenNothingAndSayWhy) {
    // Returns the path of the file the fake opener writes each address into.
    const fs::path marker = kxptest::installFakeXdgOpen();
    auto page = makePage();
    // Emits the label's signal directly with the two link anchors the page uses.
    emit page->descriptionLabel()->linkActivated("user-agreement");
    emit page->descriptionLabel()->linkActivated("privacy-policy");
    const std::string log = kxptest::mainLogText();
    // With no web address set, each link logs its own reason and the opener never runs, so the
    // marker file is never made.
    EXPECT_NE(log.find("User agreement not opened: WEB_URL is not set"), std::string::npos);
    EXPECT_NE(log.find("Privacy policy not opened: WEB_URL is not set"), std::string::npos);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(PLFirstEntryViewControllerTest, ThePageAndTheDialogOpenTheSameTwoAddresses) {
    const fs::path marker = kxptest::installFakeXdgOpen();
    // Page and dialog must send the same two paths under this host; each read below clears the
    // marker for the next one.
    setenv("KXP_SETTING_WEB_URL", "https://127.0.0.1:9/", 1);
    auto page = makePage();
    PLProtocolConfirmView view(QRect(0, 0, 400, 294));
    const std::string agreement = "https://127.0.0.1:9/mac/macuserprivacy.html\n";
    const std::string privacy = "https://127.0.0.1:9/mac/macprivacy.html\n";

    emit page->descriptionLabel()->linkActivated("user-agreement");
    EXPECT_EQ(readMarker(marker), agreement);
    emit view.descriptionLabel()->linkActivated("user-agreement");
    EXPECT_EQ(readMarker(marker), agreement);
    emit page->descriptionLabel()->linkActivated("privacy-policy");
    EXPECT_EQ(readMarker(marker), privacy);
    emit view.descriptionLabel()->linkActivated("privacy-policy");
    EXPECT_EQ(readMarker(marker), privacy);
}

TEST_F(PLFirstEntryViewControllerTest, AWebsiteSettingThatFormsNoAddressIsIgnored) {
    const fs::path marker = kxptest::installFakeXdgOpen();
    setenv("KXP_SETTING_WEB_URL", "not a url", 1);
    auto page = makePage();
    // An address that cannot be formed opens nothing, and is not logged as unset.
    page->clickUserProtocolBtn();
    page->clickPrivacyProtocolBtn();
    // A later valid open is the only one that reaches the browser.
    setenv("KXP_SETTING_WEB_URL", "https://127.0.0.1:9", 1);
    // The setting is read again at click time, so this click opens; the marker holding only this
    // address shows that the two earlier clicks wrote nothing.
    page->clickPrivacyProtocolBtn();
    EXPECT_EQ(readMarker(marker), "https://127.0.0.1:9/mac/macprivacy.html\n");
    EXPECT_EQ(kxptest::mainLogText().find("WEB_URL is not set"), std::string::npos);
}
