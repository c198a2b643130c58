/*
 * Checks the About window through its static show, close and about calls. Show builds a frameless
 * window centred on the primary screen. A second show hands back a new controller from about while
 * only one window stays visible. The close button hides the About window but keeps the controller,
 * and close with nothing shown leaves about null. visibleAboutWindows finds windows by a label
 * carrying the version text, so it also counts About windows that about no longer points to.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include "KXPelorin/Main/About/PLAboutWindowController.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"

namespace {

// Visible windows showing the version text: About windows, whoever made them.
int visibleAboutWindows() {
    // A window counts at most once: the break leaves the label loop at the first match, so two
    // labels with the version text still add one.
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Hidden windows are skipped, so a closed but not destroyed About window drops out of the
        // count.
        if (!widget->isVisible()) continue;
        for (PLLabel* label : widget->findChildren<PLLabel*>())
            if (label->text() == "1.0.1080.814121") {
                ++count;
                break;
            }
    }
    return count;
}

}  // namespace

TEST(PLAboutWindowController, ShowOpensACentredTitleLessWindowWithTheVersion) {
    PLAboutWindowController::show();

    PLAboutWindowController* about = PLAboutWindowController::about();
    ASSERT_NE(about, nullptr);
    QWidget* window = about->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(about->versionLabel->text(), "1.0.1080.814121");
    EXPECT_EQ(about->titleLabel->text(), "KXPelorin");
    EXPECT_EQ(about->titleLabel->font(), PLFont::kstFont(16));
    EXPECT_EQ(about->closeBtn->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));  // no title-bar controls
    // Frame centres are compared, so the window must be centred on the available area, which
    // leaves out any space the screen reserves. The pixel taken afterwards sits 8 px in from the
    // lower-left corner.
    EXPECT_EQ(window->frameGeometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    // The background away from the texts and the logo.
    EXPECT_EQ(window->grab().toImage().pixelColor(8, window->height() - 8), QColor("#293d57"));
}

TEST(PLAboutWindowController, ShowTwiceLeavesExactlyOneWindowWithANewController) {
    PLAboutWindowController::show();
    PLAboutWindowController* first = PLAboutWindowController::about();
    PLAboutWindowController::show();

    // The second show must give about a different controller, not reuse the first.
    EXPECT_NE(PLAboutWindowController::about(), first);
    // Exactly one visible match means the first window no longer shows once the second show has
    // run.
    EXPECT_EQ(visibleAboutWindows(), 1);
    QWidget* window = PLAboutWindowController::about()->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->frameGeometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
}

TEST(PLAboutWindowController, CloseWithoutAWindowDoesNothing) {
    PLAboutWindowController::close();
    EXPECT_EQ(PLAboutWindowController::about(), nullptr);
    EXPECT_EQ(visibleAboutWindows(), 0);
}

TEST(PLAboutWindowController, CloseButtonClosesOnlyAboutWindowsAndKeepsTheController) {
    QWidget other;
    other.show();
    PLAboutWindowController::show();
    PLAboutWindowController* about = PLAboutWindowController::about();

    // The click hides the window; the checks below need about() to still return this same pointer
    // and the unrelated widget to stay visible.
    about->closeBtn->click();

    EXPECT_EQ(visibleAboutWindows(), 0);
    EXPECT_EQ(PLAboutWindowController::about(), about);
    EXPECT_TRUE(other.isVisible());
}

TEST(PLAboutWindowController, VersionTextIsFixedInTheProgram) {
    // The static text is the same string the window's version label shows.
    EXPECT_EQ(PLAboutWindowController::versionText(), "1.0.1080.814121");
}
