/*
 * Checks the update prompt view built with Qt in its two layouts: tips, a single card under a
 * header, and carousel, with pictures to the left of the notes. It covers geometry, localized
 * texts, the release-note table of spacer and tip rows, cell reuse and wrapping, button closures,
 * painted colours, and the carousel's timing and dragging. The fixture sets LANGUAGE to English
 * before each test. It also clears the PLUpdateDialog singleton's pictures afterwards, because the
 * carousel layout reads its pictures from there. Pictures are one-colour PNG files written to the
 * test's temporary directory.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Update/PLTableBlankCell.h"
#include "KXPelorin/Main/Update/PLUpdateCarouselView.h"
#include "KXPelorin/Main/Update/PLUpdateDialog.h"
#include "KXPelorin/Main/Update/PLUpdateStartView.h"
#include "KXPelorin/Main/Update/PLUpdateTableView.h"
#include "KXPelorin/Main/Update/PLUpdateTipsCell.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using Type = PLUpdateStartView::UpdateViewType;

namespace {

class PLUpdateStartViewTest : public testing::Test {
protected:
    void SetUp() override { ::setenv("LANGUAGE", "en", 1); }
    void TearDown() override { PLUpdateDialog::shareInstance().setPictures({}); }

    // The threshold, 1.0.1090, differs from the offered version, 1.0.2000, so the version label
    // shows which of the two it displays.
    static PLUpdateConfig configWith(std::vector<std::string> lines, const std::string& updateVersion = "1.0.1090") {
        PLUpdateConfig config;
        config.setUpdateVersion(updateVersion);
        config.setVersion("1.0.2000");
        config.setDesc(std::move(lines));
        return config;
    }

    // A picture file of one colour.
    static std::string picture(const std::string& name, const QColor& colour, QSize size = QSize(40, 20)) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const fs::path path = kxptest::TestEnvironment::current().tmp() / (name + ".png");
        image.save(QString::fromStdString(path.string()), "PNG");
        return path.string();
    }
};

// Gives the widget's rectangle in the coordinates of view, not of its own parent.
QRect inView(QWidget* widget, QWidget* view) { return QRect(widget->mapTo(view, QPoint(0, 0)), widget->size()); }

}  // namespace

TEST_F(PLUpdateStartViewTest, TipsLayoutIsOneCardUnderTheHeader) {
    // At 360x393 the right panel starts at y 63 and is 330 tall, which is 393 minus 63. The
    // 192-point header starts at 0 and overhangs the panel. The table box is 296 wide, 360 minus
    // two 32-point margins. The 142x44 buttons sit 76 points above the panel's bottom edge.
    PLUpdateStartView view(QRect(0, 0, 360, 393));
    EXPECT_EQ(view.viewType(), Type::tips);
    EXPECT_EQ(view.size(), QSize(360, 393));
    EXPECT_EQ(view.rightPanel()->geometry(), QRect(0, 63, 360, 330));
    EXPECT_EQ(view.leftPanel()->width(), 0);
    EXPECT_EQ(inView(view.headerView(), &view), QRect(0, 0, 360, 192)) << "the header overhangs the panels";
    EXPECT_EQ(view.tableBox()->width(), 296);
    EXPECT_EQ(view.tableBox()->x(), 32);
    EXPECT_EQ(inView(view.cancelButton(), view.rightPanel()), QRect(32, 330 - 76, 142, 44));
    EXPECT_EQ(inView(view.confirmButton(), view.rightPanel()), QRect(360 - 32 - 142, 330 - 76, 142, 44));
    // The table ends 40 points above the buttons: 330 - 76 - 40 = 214.
    EXPECT_EQ(view.tableBox()->geometry().bottom() + 1, 330 - 76 - 40);
    EXPECT_EQ(view.titleLabel()->pos(), QPoint(32, 32));
    EXPECT_EQ(view.childAt(view.titleLabel()->mapTo(&view, QPoint(4, 4))), view.titleLabel())
        << "the texts are drawn over the header";
    EXPECT_EQ(view.versionLabel()->y(), view.titleLabel()->geometry().bottom() + 1 + 12);
    EXPECT_EQ(view.tableBox()->y(), view.versionLabel()->geometry().bottom() + 1 + 16);
    // The tips layout still builds a carousel view, but leaves it without a parent.
    EXPECT_EQ(view.carouselView() == nullptr, false);
    EXPECT_EQ(view.carouselView()->parentWidget(), nullptr) << "built only for the carousel layout";
}

TEST_F(PLUpdateStartViewTest, ShowsTheTitleVersionAndButtonsInEitherLanguage) {
    struct Case {
        const char* language;
        const char* title;
        const char* version;
        const char* later;
        const char* now;
    } cases[] = {{"en", "New version found", "Version 1.0.1090", "Next time", "Update Now"},
                 {"zh_CN", "发现新版本", "版本号：1.0.1090", "下次再说", "立即更新"}};
    // Each case sets LANGUAGE before building the view, because the texts are taken at
    // construction or in setConfig.
    for (const auto& c : cases) {
        ::setenv("LANGUAGE", c.language, 1);
        PLUpdateStartView view(QRect(0, 0, 360, 393));
        view.setConfig(configWith({"a"}));
        EXPECT_EQ(view.titleLabel()->text().toStdString(), c.title);
        EXPECT_EQ(view.versionLabel()->text().toStdString(), c.version) << "the threshold, not the offered version";
        EXPECT_EQ(view.cancelButton()->normalTitle().toStdString(), c.later);
        EXPECT_EQ(view.confirmButton()->normalTitle().toStdString(), c.now);
        EXPECT_EQ(view.cancelButton()->primaryButtonType(), 1u) << "grey";
        EXPECT_EQ(view.confirmButton()->primaryButtonType(), 0u) << "green";
        EXPECT_EQ(view.cancelButton()->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(view.confirmButton()->focusPolicy(), Qt::NoFocus);
    }
}

// Three notes give five rows: a 12-point spacer, one tip row per line, and another 12-point
// spacer.
TEST_F(PLUpdateStartViewTest, ReleaseNotesAreFramedBySpacerRows) {
    PLUpdateStartView view(QRect(0, 0, 360, 393));
    view.setConfig(configWith({"first", "second", "third"}));
    PLUpdateTableView* table = view.tableView();
    ASSERT_EQ(view.numberOfRows(), 5);
    ASSERT_EQ(table->numberOfRows(), 5);
    for (int row : {0, 4}) {
        auto* blank = qobject_cast<PLTableBlankCell*>(table->viewAtRow(row));
        ASSERT_NE(blank, nullptr) << row;
        EXPECT_EQ(blank->height(), 12);
        EXPECT_EQ(blank->geometry().height(), 12);
    }
    const char* lines[] = {"first", "second", "third"};
    for (int row = 1; row <= 3; ++row) {
        auto* cell = qobject_cast<PLUpdateTipsCell*>(table->viewAtRow(row));
        ASSERT_NE(cell, nullptr) << row;
        EXPECT_EQ(cell->stringValue().toStdString(), lines[row - 1]);
        // Each tip row starts 4 points below the bottom of the row above it.
        EXPECT_EQ(cell->y(), table->viewAtRow(row - 1)->geometry().bottom() + 1 + 4) << "4 points between rows";
    }
    EXPECT_EQ(table->objectName(), "PLUpdateStartView");

    // With no notes, only the two spacers remain.
    view.setConfig(configWith({}));
    EXPECT_EQ(table->numberOfRows(), 2);
    EXPECT_TRUE(qobject_cast<PLTableBlankCell*>(table->viewAtRow(1)));
}

// Before setConfig, the version label is empty and a single built-in Chinese line sits between the
// spacers, whatever LANGUAGE says.
TEST_F(PLUpdateStartViewTest, ANewViewShowsTheDefaultNotesAndNoVersion) {
    PLUpdateStartView view(QRect(0, 0, 360, 393));
    EXPECT_TRUE(view.versionLabel()->text().isEmpty());
    ASSERT_EQ(view.numberOfRows(), 3);
    auto* cell = qobject_cast<PLUpdateTipsCell*>(view.tableView()->viewAtRow(1));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->stringValue().toStdString(), "已知问题修复，提升您的使用体验");
}

// After new notes with the same row count, the earlier spacer and tip widgets are still in the
// table, and only their text changes.
TEST_F(PLUpdateStartViewTest, CellsAreReusedWhenTheNotesChange) {
    PLUpdateStartView view(QRect(0, 0, 360, 393));
    view.setConfig(configWith({"a", "b"}));
    QWidget* firstLine = view.tableView()->viewAtRow(1);
    QWidget* spacer = view.tableView()->viewAtRow(0);
    view.setConfig(configWith({"c", "d"}));
    std::vector<QWidget*> now = {view.tableView()->viewAtRow(0), view.tableView()->viewAtRow(1),
                                 view.tableView()->viewAtRow(2), view.tableView()->viewAtRow(3)};
    EXPECT_NE(std::find(now.begin(), now.end(), firstLine), now.end());
    EXPECT_NE(std::find(now.begin(), now.end(), spacer), now.end());
    EXPECT_EQ(qobject_cast<PLUpdateTipsCell*>(view.tableView()->viewAtRow(2))->stringValue(), "d");
}

TEST_F(PLUpdateStartViewTest, ATipsCellWrapsItsTextBesideTheDot) {
    // At width 296 the label starts at x 29 and is 251 wide, leaving 16 on the right to match the
    // dot's 16 on the left. The 6x6 dot sits at y 9.
    PLUpdateTipsCell cell;
    cell.setStringValue("A release note line that is long enough to need a second line in the table box");
    cell.resize(296, 100);
    cell.show();
    EXPECT_EQ(cell.titleLabel()->width(), 251);
    EXPECT_EQ(cell.titleLabel()->pos(), QPoint(29, 3));
    EXPECT_EQ(cell.iconImageView()->geometry(), QRect(16, 9, 6, 6));
    // The height for width grows with the number of wrapped lines, so a short note is shorter than
    // a long one.
    EXPECT_GT(cell.heightForWidth(296), 3 + 2 * cell.titleLabel()->fontMetrics().height())
        << "two lines with 6 points between them";
    PLUpdateTipsCell shortCell;
    shortCell.setStringValue("x");
    EXPECT_GE(shortCell.heightForWidth(296), 3 + 16);
    EXPECT_LT(shortCell.heightForWidth(296), cell.heightForWidth(296));

    // The text is escaped so that markup appears as literal characters, while stringValue still
    // returns the raw text.
    cell.setStringValue("<b>tags & such</b>");
    EXPECT_EQ(cell.stringValue(), "<b>tags & such</b>");
    EXPECT_NE(cell.titleLabel()->text().indexOf("&lt;b&gt;"), -1) << "shown as written, not as markup";
}

TEST_F(PLUpdateStartViewTest, ASpacerCellChangesOnlyForANewHeight) {
    // A spacer defaults to 12 points; setHeight changes its inner view's minimum height, and
    // heightForWidth follows it.
    PLTableBlankCell cell;
    EXPECT_EQ(cell.height(), 12);
    EXPECT_EQ(cell.heightForWidth(100), 12);
    cell.setHeight(20);
    EXPECT_EQ(cell.placeView()->minimumHeight(), 20);
    EXPECT_EQ(cell.heightForWidth(100), 20);
}

TEST_F(PLUpdateStartViewTest, ButtonsRunTheirClosuresOnlyWhenSet) {
    PLUpdateStartView view(QRect(0, 0, 360, 393));
    // Clicks made before the closures are set do nothing.
    view.cancelButton()->click();
    view.confirmButton()->click();
    int cancels = 0, confirms = 0;
    view.cancelEvent = [&] { ++cancels; };
    view.confirmEvent = [&] { ++confirms; };
    view.cancelButton()->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(confirms, 0);
    view.confirmButton()->click();
    EXPECT_EQ(confirms, 1);
}

TEST_F(PLUpdateStartViewTest, TheCardIsDrawnDarkWithTheHeaderAbove) {
    PLUpdateStartView view(QRect(0, 0, 360, 393));
    // A translucent background makes the unpainted area beside the header read as alpha 0. #293D57
    // is the colour of both the notes box and the card's panel.
    view.setAttribute(Qt::WA_TranslucentBackground);
    view.setConfig(configWith({"a"}));
    QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 30).alpha(), 0) << "nothing drawn beside the header's shape above the card";
    EXPECT_EQ(shot.pixelColor(180, 240).rgb(), QColor("#293D57").rgb()) << "inside the notes box";
    EXPECT_EQ(shot.pixelColor(3, 380).rgb(), QColor("#293D57").rgb()) << "the card's panel";
}

TEST_F(PLUpdateStartViewTest, CarouselLayoutPutsThePicturesLeftOfTheNotes) {
    const std::string red = picture("red", Qt::red), green = picture("green", Qt::green);
    PLUpdateDialog::shareInstance().setPictures({red, green});
    // At 860x463 the left panel takes 499 points and the right panel 361. The header is centred
    // over the right panel, not over the whole view.
    PLUpdateStartView view(QRect(0, 0, 860, 463), Type::carousel);
    EXPECT_EQ(view.rightPanel()->geometry(), QRect(499, 63, 361, 400));
    EXPECT_EQ(view.leftPanel()->geometry(), QRect(0, 63, 499, 400));
    EXPECT_EQ(inView(view.headerView(), &view).center().x(), view.rightPanel()->geometry().center().x());
    EXPECT_EQ(view.headerView()->y(), 0);
    auto* carousel = qobject_cast<PLUpdateCarouselView*>(view.carouselView());
    ASSERT_NE(carousel, nullptr);
    EXPECT_EQ(carousel->parentWidget(), view.leftPanel());
    EXPECT_EQ(carousel->geometry(), view.leftPanel()->rect());
    ASSERT_EQ(carousel->items().size(), 2u);
    EXPECT_EQ(carousel->items()[0].path.toStdString(), red);
    EXPECT_EQ(carousel->items()[1].path.toStdString(), green);
    // Each picture gets its own id, in the order setPictures gave them.
    EXPECT_NE(carousel->items()[0].id, carousel->items()[1].id);

    QImage shot = view.grab().toImage();
    // The 40x20 red picture is scaled to the page width, so the page centre is red. The panel
    // colour #1D2B40 shows above it because the picture is wider than the page's shape.
    EXPECT_EQ(shot.pixelColor(250, 63 + 200), QColor(Qt::red)) << "the first picture, fitted to the page";
    EXPECT_EQ(shot.pixelColor(250, 63 + 10), QColor("#1D2B40")) << "a wide picture leaves the panel above it";
}

TEST_F(PLUpdateStartViewTest, CarouselWithoutPicturesIsAnEmptyView) {
    // With no pictures, the left panel holds a plain widget instead of a PLUpdateCarouselView.
    PLUpdateStartView view(QRect(0, 0, 860, 463), Type::carousel);
    EXPECT_EQ(qobject_cast<PLUpdateCarouselView*>(view.carouselView()), nullptr);
    EXPECT_EQ(view.carouselView()->parentWidget(), view.leftPanel());
}

TEST_F(PLUpdateStartViewTest, TheCarouselWrapsAroundAndAdvancesEveryTenSeconds) {
    // Under the fake clock, 9.9 s leaves the page unchanged and 10 s turns it; draining the main
    // queue runs the timer. From the last page, the carousel wraps to the first, and showPrevious
    // from page 0 goes to the last.
    kxptest::FakeClock clock;
    PLUpdateCarouselView carousel({QString::fromStdString(picture("a", Qt::red)),
                                   QString::fromStdString(picture("b", Qt::green)),
                                   QString::fromStdString(picture("c", Qt::blue))});
    carousel.resize(200, 100);
    EXPECT_EQ(carousel.currentIndex(), 0);
    clock.advanceSeconds(9.9);
    kxptest::MainQueue::drain();
    EXPECT_EQ(carousel.currentIndex(), 0);
    clock.advanceSeconds(0.1);
    kxptest::MainQueue::drain();
    EXPECT_EQ(carousel.currentIndex(), 1);
    EXPECT_EQ(carousel.currentImage().pixelColor(0, 0), QColor(Qt::green));
    clock.advanceSeconds(10);
    kxptest::MainQueue::drain();
    EXPECT_EQ(carousel.currentIndex(), 2);
    clock.advanceSeconds(10);
    kxptest::MainQueue::drain();
    EXPECT_EQ(carousel.currentIndex(), 0) << "after the last page comes the first";
    carousel.showPrevious();
    EXPECT_EQ(carousel.currentIndex(), 2);
}

TEST_F(PLUpdateStartViewTest, DraggingTurnsTheCarouselPage) {
    PLUpdateCarouselView carousel({QString::fromStdString(picture("a", Qt::red)),
                                   QString::fromStdString(picture("b", Qt::green))});
    carousel.resize(200, 100);
    // Sends a press and a release at y 50 with no move events between them, so only the horizontal
    // distance between the two points decides the turn.
    auto drag = [&](int from, int to) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(from, 50), carousel.mapToGlobal(QPointF(from, 50)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&carousel, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to, 50), carousel.mapToGlobal(QPointF(to, 50)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&carousel, &release);
    };
    // A 100-point drag to the left shows the next page, a 10-point move changes nothing, and a
    // 100-point drag to the right goes back.
    drag(150, 50);
    EXPECT_EQ(carousel.currentIndex(), 1);
    drag(150, 140);
    EXPECT_EQ(carousel.currentIndex(), 1) << "a short move is no drag";
    drag(50, 150);
    EXPECT_EQ(carousel.currentIndex(), 0);
}
