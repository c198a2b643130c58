/*
 * Exercises the hardware detail page in a live Qt widget tree. Most tests open the page over a
 * white host view and pump the main queue until the page's view is shown. They then check the
 * panel's geometry and pixel colours, the two-column card layout, cut names with their tooltips,
 * the plain-text report, the one-page-at-a-time rule across the close animation, cards read
 * through a fake profiler program, and saving through file and message dialogs. Tests that time
 * the close animation install a FakeClock and advance it before draining the queue, so the 500 ms
 * boundary is checked exactly.
 */
#include "KXPelorin/Main/Home/Controllers/PLHardwareDetailController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Home/FakeProfiler.h"
#include "KXPelorin/Main/Home/Views/HardInfoCollectionViewItem.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/ui/RenderImage.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kxptest::MainQueue;
using kxptest::TestEnvironment;

namespace {

// The window's content the page covers: plain white.
class Host : public PLViewController {
protected:
    // Fills its whole rect with white so pixel samples in the slide-in test measure the dim layer
    // over a known ground; 1152×702 is the size every geometry expectation starts from.
    QWidget* loadView() override {
        class White : public QWidget {
            void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
        };
        auto* view = new White;
        view->resize(1152, 702);
        return view;
    }
};

// Each card lists an icon name, a title and a header value, then label/value pairs. The trailing
// numbers are the heights the page must give: 3 strings give 110, and each further pair adds 22 (5
// give 132, 9 give 176).
const std::vector<CardData> someCards = {
    {"icon_overview_macbook", "Model", "ThinkPad", "Model identifier", "LENOVO 21AH"},  // 132 high
    {"icon_overview_CpuLogo", "Processor", "Intel", "Cores", "8", "Type", "Intel", "Speed", "2.1 GHz"},  // 176
    {"icon_overview_HardDiskLogo", "Startup Disk", "100 GB available of 500 GB"},  // 110
};

class PLHardwareDetailControllerTest : public testing::Test {
protected:
    // The host must be on screen before a page opens, or the page's view never becomes visible and
    // the waits on visibility would not end.
    void SetUp() override {
        host.view()->show();
    }

    // Returns null when open refuses. Otherwise it waits until the view is loaded and visible, or
    // until the page is deleted, and returns through the QPointer so a deleted page comes back as
    // null instead of dangling.
    PLHardwareDetailController* openAndWait(std::vector<CardData> cards = someCards) {
        auto* page = PLHardwareDetailController::open(&host, [cards] { return cards; });
        if (!page) return nullptr;
        QPointer guard(page);
        MainQueue::runUntil([&] { return !guard || (guard->isViewLoaded() && guard->view()->isVisible()); });
        return guard;
    }

    // The page over the cards the (fake) profiler program prints.
    PLHardwareDetailController* openWithProfiler(const std::filesystem::path& program) {
        // Only the profiler source is set; the loader builds cards from that program's output when
        // open runs it. Unlike openAndWait this returns at once, so callers wait for visibility
        // themselves.
        HardwareSpecification::Sources sources;
        sources.profiler = program;
        return PLHardwareDetailController::open(
            &host, [sources] { return HardwareSpecification::availableSpecificationCardsFrom(sources); });
    }

    // Sends press then release synchronously to the widget, at a point in its own coordinates; the
    // release carries no held buttons, as after a real left click.
    static void click(QWidget* widget, QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, {}, {});
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }

    // Returns the first visible top-level widget whose class inherits className, or null; the save
    // tests use it to reach the dialog a button just opened.
    static QWidget* visibleTopLevel(const char* className) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits(className) && widget->isVisible()) return widget;
        return nullptr;
    }

    Host host;
};

}  // namespace

// The page's view covers the whole host and the 780-wide panel is pinned to the right edge: x =
// 1152 − 780 = 372. Both follow a later host resize without reopening.
TEST_F(PLHardwareDetailControllerTest, SlidesInAsAPanelAtTheRightOverTheDimmedWindow) {
    auto* page = openAndWait();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->view()->parentWidget(), host.view());
    EXPECT_EQ(page->view()->geometry(), QRect(0, 0, 1152, 702)) << "over the whole content";
    EXPECT_EQ(page->hardInfoBgView()->geometry(), QRect(1152 - 780, 0, 780, 702));

    // x = 100 lies left of the panel, so the sample sees the dim layer over white. Red, for
    // example, should be 0.6·255 + 0.4·11 = 157.4, with 2 allowed for rounding.
    const QImage shot = kxptest::grab(*host.view());
    // White under "#0B121F" at 40 %.
    const QColor dimmed = shot.pixelColor(100, 300);
    EXPECT_NEAR(dimmed.red(), 0.6 * 255 + 0.4 * 0x0B, 2);
    EXPECT_NEAR(dimmed.green(), 0.6 * 255 + 0.4 * 0x12, 2);
    EXPECT_NEAR(dimmed.blue(), 0.6 * 255 + 0.4 * 0x1F, 2);
    // x = 372 + 600 = 972 falls inside the panel near its top; the second sample falls in the
    // bottom bar near the panel's left edge.
    EXPECT_EQ(shot.pixelColor(1152 - 780 + 600, 10), PLColor::pl_color("#293D57")) << "the panel";
    EXPECT_EQ(shot.pixelColor(1152 - 780 + 20, 702 - 10), PLColor::pl_color("#3B5470")) << "the bottom bar";

    // At 1300 wide the panel moves to x = 1300 − 780 = 520 and grows to the new height of 800.
    host.view()->resize(1300, 800);
    EXPECT_EQ(page->view()->geometry(), QRect(0, 0, 1300, 800));
    EXPECT_EQ(page->hardInfoBgView()->geometry(), QRect(1300 - 780, 0, 780, 800));
}

// Column width is (780 − 12 − 12 − 12) / 2 = 372, and the right column starts at 12 + 372 + 12 =
// 396. The third card goes under the shorter left column (132 < 176), at y = 132 + 12 = 144.
TEST_F(PLHardwareDetailControllerTest, CardsStandInTwoWaterfallColumns) {
    auto* page = openAndWait();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->collectionItemHeights(), (std::vector<double>{132, 176, 110}));
    CollectionView* cards = page->hardInfoView();
    EXPECT_EQ(cards->width(), 780);
    ASSERT_NE(cards->itemAt(2), nullptr);
    EXPECT_EQ(cards->itemAt(0)->view()->geometry(), QRect(12, 0, 372, 132));
    EXPECT_EQ(cards->itemAt(1)->view()->geometry(), QRect(396, 0, 372, 176));
    EXPECT_EQ(cards->itemAt(2)->view()->geometry(), QRect(12, 144, 372, 110));
    auto* processor = dynamic_cast<HardInfoCollectionViewItem*>(cards->itemAt(1));
    ASSERT_NE(processor, nullptr);
    // Three pairs give six row labels, alternating name and value.
    ASSERT_EQ(processor->rowLabels().size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Rows start at y = 96 and step by 22, the same step each pair adds to the card's height.
        EXPECT_EQ(processor->rowLabels()[2 * i]->y(), 96 + 22 * static_cast<int>(i));
        // A name label shows the pair's name plus a fixed suffix; pair i reads its name at index 3
        // + 2i and its value at 4 + 2i.
        EXPECT_EQ(processor->rowLabels()[2 * i]->text().toStdString(), someCards[1][3 + 2 * i] + "\xEF\xBC\x9A");
        EXPECT_EQ(processor->rowLabels()[2 * i + 1]->text().toStdString(), someCards[1][4 + 2 * i]);
    }
}

// Three strings are longer than a 372-wide card can show; the short values "6" and "GPU" must fit
// whole and carry no tip.
TEST_F(PLHardwareDetailControllerTest, LongNamesEndInAnEllipsisInsideTheirCardAndHoverTellsTheWholeName) {
    const std::string cpu = "Intel(R) Core(TM) i7-10750H CPU @ 2.60GHz with a name longer than any card";
    const std::string gpu = "TU117M [GeForce GTX 1650 Ti Mobile / Max-Q] of a length no card holds";
    const std::string vendor = "NVIDIA Corporation, the vendor of this card, named at great length here";
    auto* page = openAndWait({{"icon_overview_CpuLogo", "Processor", cpu, "Cores", "6"},
                              {"icon_overview_VideoCardLogo", "Graphics card", gpu, "Vendor", vendor, "Type", "GPU"}});
    ASSERT_NE(page, nullptr);
    const std::vector<std::string> longNames = {cpu, gpu, vendor};
    int cut = 0;
    for (int i : {0, 1}) {
        auto* card = dynamic_cast<HardInfoCollectionViewItem*>(page->hardInfoView()->itemAt(i));
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(card->view()->width(), 372);
        // Value labels are the header detail plus every odd-indexed row label; name labels are
        // left out.
        std::vector<PLLabel*> values = {card->hardInfoTitleDetail()};
        for (std::size_t k = 1; k < card->rowLabels().size(); k += 2) values.push_back(card->rowLabels()[k]);
        for (PLLabel* label : values) {
            const std::string text = label->text().toStdString();
            SCOPED_TRACE(text);
            // Everything the label draws stays inside the card's 16-point inner edge.
            EXPECT_LE(label->geometry().right() + 1, 372 - 16);
            const bool isLong = std::find(longNames.begin(), longNames.end(), text) != longNames.end();
            // A label counts as cut exactly when its full text is wider than the label, so this
            // must match membership in longNames.
            EXPECT_EQ(label->fontMetrics().horizontalAdvance(label->text()) > label->width(), isLong);
            // A whole name needs no tip; resting the pointer on a cut one shows it whole.
            EXPECT_EQ(label->toolTip().isEmpty(), !isLong);
            if (!isLong) continue;
            const QPoint at = label->rect().center();
            // Qt sends this help event when the pointer rests on a widget; sending it directly at
            // the label's centre must raise the tooltip.
            QHelpEvent help(QEvent::ToolTip, at, label->mapToGlobal(at));
            QApplication::sendEvent(label, &help);
            EXPECT_TRUE(QToolTip::isVisible());
            // The label's text() still holds the whole name (the cut happens only when drawn), so
            // the tip must equal it.
            EXPECT_EQ(QToolTip::text(), label->text());
            QToolTip::hideText();
            ++cut;
        }
    }
    // Every long name is cut and tipped exactly once: the processor name, the graphics card name
    // and its vendor.
    EXPECT_EQ(cut, 3);
}

// Heights come from handleData alone, with no host or shown view: 3, 5 and 9 strings give 110, 132
// and 176.
TEST_F(PLHardwareDetailControllerTest, CardHeightsFollowTheirStrings) {
    PLHardwareDetailController page;
    page.handleData({{"a", "b", "c"}, {"a", "b", "c", "d", "e"}, {"a", "b", "c", "d", "e", "f", "g", "h", "i"}});
    EXPECT_EQ(page.collectionItemHeights(), (std::vector<double>{110, 132, 176}));
}

TEST_F(PLHardwareDetailControllerTest, TheReportHasABlockPerCard) {
    // The icon name is skipped. The title and header form "K: V", each pair becomes "a : b", and a
    // blank line ends each card's block. An unpaired trailing string ("odd") is dropped, and no
    // cards give an empty report.
    EXPECT_EQ(PLHardwareDetailController::handleHardInfoContent({{"logo", "K", "V", "a", "b"}}), "K: V\na : b\n\n");
    EXPECT_EQ(PLHardwareDetailController::handleHardInfoContent({{"logo", "K", "V"}, {"x", "L", "W", "c", "d", "odd"}}),
              "K: V\n\nL: W\nc : d\n\n");
    EXPECT_EQ(PLHardwareDetailController::handleHardInfoContent({}), "");
}

// While a page exists for a host, open returns null through all three phases: building cards,
// shown, and closing. After the page deletes itself, a new one can open.
TEST_F(PLHardwareDetailControllerTest, ASecondOpenIsRefusedWhileBuildingShownAndClosing) {
    kxptest::FakeClock clock;
    auto* page = PLHardwareDetailController::open(&host, [] { return someCards; });
    ASSERT_NE(page, nullptr);
    // Calls open without a loader; it is refused before any loader would matter.
    EXPECT_EQ(PLHardwareDetailController::open(&host), nullptr) << "while the cards are built";
    QPointer guard(page);
    MainQueue::runUntil([&] { return guard->isViewLoaded() && guard->view()->isVisible(); });
    EXPECT_EQ(PLHardwareDetailController::open(&host), nullptr) << "while shown";

    // Right after clickClose the dim colour and panel position already read their end values,
    // before the fake clock moves.
    page->clickClose();
    EXPECT_EQ(page->dimColor(), QColor(Qt::transparent)) << "the closing fade ends clear";
    EXPECT_EQ(page->hardInfoBgView()->x(), 1152) << "the panel slid out";
    EXPECT_EQ(PLHardwareDetailController::open(&host), nullptr) << "while closing";
    // Sent at the same fake time as the first close; the page must still outlive 499 ms, be gone
    // at 500 ms and be deleted once.
    page->clickClose();  // twice in quick succession
    clock.advance(499ms);
    MainQueue::drain();
    EXPECT_TRUE(guard) << "still closing";
    // openedIn still reports the closing page, which is why open keeps refusing during the fade.
    EXPECT_EQ(PLHardwareDetailController::openedIn(&host), page);
    clock.advance(1ms);
    EXPECT_TRUE(MainQueue::runUntil([&] { return !guard; }));
    EXPECT_EQ(PLHardwareDetailController::openedIn(&host), nullptr);
    // After deletion the page's view is no longer a direct child of the host.
    EXPECT_TRUE(host.view()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    // Lets any timers still pending after the close run out, so the reopen below starts from a
    // quiet queue.
    clock.advance(1s);
    MainQueue::drain();

    auto* again = PLHardwareDetailController::open(&host, [] { return someCards; });
    EXPECT_NE(again, nullptr);
    QPointer second(again);
    MainQueue::runUntil([&] { return second->isViewLoaded() && second->view()->isVisible(); });
}

// The panel swallows clicks on its own ground: after a second the page and panel are unchanged. A
// click on the area to its left starts the same close as the close button.
TEST_F(PLHardwareDetailControllerTest, TheAreaLeftOfThePanelClosesThePageAndThePanelDoesNot) {
    kxptest::FakeClock clock;
    auto* page = openAndWait();
    ASSERT_NE(page, nullptr);
    QPointer guard(page);
    click(page->hardInfoBgView(), QPoint(400, 40));  // the panel's own ground
    clock.advance(1s);
    MainQueue::drain();
    EXPECT_TRUE(guard);
    EXPECT_EQ(page->hardInfoBgView()->x(), 1152 - 780);

    click(page->leftView(), QPoint(50, 300));
    EXPECT_EQ(page->hardInfoBgView()->x(), 1152);
    clock.advance(500ms);
    EXPECT_TRUE(MainQueue::runUntil([&] { return !guard; }));
}

// The fake profiler reports one machine name; the first card's header value (index 2) must be that
// name.
TEST_F(PLHardwareDetailControllerTest, OpensWithTheCardsOfTheProfilerProgram) {
    kxptest::FakeProfiler fake;
    fake.records("SPHardwareDataType", {platform::Dict{{"machine_name", "ThinkPad T14s Gen 3"}}});
    auto* page = openWithProfiler(fake.program());
    ASSERT_NE(page, nullptr);
    QPointer guard(page);
    MainQueue::runUntil([&] { return guard->isViewLoaded() && guard->view()->isVisible(); });
    ASSERT_FALSE(page->dataItems().empty());
    EXPECT_EQ(page->dataItems().front().at(2), "ThinkPad T14s Gen 3");
}

// Reads the display section from a recorded hybrid-graphics machine. Both graphics adapters and
// the attached monitor must each appear as a card header (index 2). The report must name them and
// number displays across cards, so a "#2" appears.
TEST_F(PLHardwareDetailControllerTest, TheHybridLaptopsSecondCardAndItsMonitorAreOnThePageAndInTheReport) {
    kxptest::FakeProfiler fake;
    fake.output("SPDisplaysDataType",
                kxptest::readFile(TestEnvironment::sourceDir() /
                                  "tests/Platform/fixtures/SystemProfiler/hybrid/golden/SPDisplaysDataType.plist"));
    auto* page = openWithProfiler(fake.program());
    ASSERT_NE(page, nullptr);
    QPointer guard(page);
    ASSERT_TRUE(MainQueue::runUntil([&] { return guard->isViewLoaded() && guard->view()->isVisible(); }));
    std::vector<std::string> headers;
    for (const auto& card : page->dataItems()) headers.push_back(card.at(2));
    for (const char* shown : {"CometLake-H GT2 [UHD Graphics]", "TU117M [GeForce GTX 1650 Ti Mobile]", "DELL P2419H"})
        EXPECT_NE(std::find(headers.begin(), headers.end(), shown), headers.end()) << shown;
    const std::string report = PLHardwareDetailController::handleHardInfoContent(page->dataItems());
    EXPECT_NE(report.find("TU117M [GeForce GTX 1650 Ti Mobile]"), std::string::npos);
    EXPECT_NE(report.find("DELL P2419H"), std::string::npos);
    EXPECT_NE(report.find("#2"), std::string::npos) << "displays are numbered across the cards";
}

// The save button opens a save-mode file dialog with default suffix "txt". Accepting writes
// exactly the text handleHardInfoContent makes for the shown cards and raises no message box;
// rejecting writes nothing.
TEST_F(PLHardwareDetailControllerTest, SavingWritesTheReportWhereTheUserChose) {
    auto* page = openAndWait();
    ASSERT_NE(page, nullptr);
    const fs::path target = TestEnvironment::current().tmp() / "report.txt";
    page->saveBtn()->click();
    auto* dialog = qobject_cast<QFileDialog*>(visibleTopLevel("QFileDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), "txt");
    dialog->selectFile(QString::fromStdString(target.string()));
    static_cast<QDialog*>(dialog)->accept();  // the confirm button
    EXPECT_EQ(kxptest::readFile(target), PLHardwareDetailController::handleHardInfoContent(someCards));
    EXPECT_EQ(visibleTopLevel("QMessageBox"), nullptr);

    page->saveBtn()->click();
    dialog = qobject_cast<QFileDialog*>(visibleTopLevel("QFileDialog"));
    ASSERT_NE(dialog, nullptr);
    const fs::path cancelled = TestEnvironment::current().tmp() / "cancelled.txt";
    dialog->selectFile(QString::fromStdString(cancelled.string()));
    dialog->reject();
    EXPECT_FALSE(fs::exists(cancelled));
}

// A folder with mode 0500 refuses new files to its owner, so the save fails. Root ignores those
// bits, hence the skip.
TEST_F(PLHardwareDetailControllerTest, AFailedSaveIsShownToTheUser) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root writes into any folder";
    auto* page = openAndWait();
    ASSERT_NE(page, nullptr);
    const fs::path locked = TestEnvironment::current().tmp() / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms(0500));
    // Called directly with a short text, it shows the same file dialog as the button.
    page->saveContentToFile("text");
    auto* dialog = qobject_cast<QFileDialog*>(visibleTopLevel("QFileDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString((locked / "report.txt").string()));
    static_cast<QDialog*>(dialog)->accept();  // the confirm button
    auto* box = qobject_cast<QMessageBox*>(visibleTopLevel("QMessageBox"));
    ASSERT_NE(box, nullptr) << "the failure is shown";
    // The box's main text is the localized failure message; the informative text must carry some
    // detail, though only its presence is checked.
    EXPECT_EQ(box->text().toStdString(), StringExtension::localized("detail.save.failed", StringExtension::overview()));
    EXPECT_FALSE(box->informativeText().isEmpty());
    box->accept();
    EXPECT_FALSE(fs::exists(locked / "report.txt"));
    // Gives the owner write access to the folder again after the checks.
    fs::permissions(locked, fs::perms(0700));
}
