/*
 * Tests the file row of the detail outline. They check how it splits a path into a name and a
 * folder, that it shows names as plain text, that it mirrors selection held by the file, group and
 * app models, and that its reveal button shows only while hovered. Rows are made directly on a
 * Page's window with fixture files from Page::file, so no content view is built.
 */
#include <gtest/gtest.h>

#include <QTextDocument>

#include "../UninstallPageFixtures.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppFileCell.h"
#include "PLLib/Appearance/PLLabel.h"

using uninstallpage::click;
using uninstallpage::hover;
using uninstallpage::Page;
using Type = PLRelatedFileType;

namespace {

// A rich-text label is rendered through a QTextDocument to get the text a reader sees, while a
// plain label is returned as it is. This lets the version check compare visible text whichever
// format the label chose.
QString shownText(const QLabel* label) {
    if (label->textFormat() != Qt::RichText) return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

}  // namespace

TEST(PLAppFileCell, NameAndFolderOfAPath) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    };
    // A trailing .app is dropped even outside Applications, but only as the final suffix, so
    // My.appendix keeps its inner dot. Other extensions stay, and repeated slashes collapse in the
    // folder.
    for (const Case& c : {Case{"/home/u/Library/Caches/com.example.app", "com.example", "/home/u/Library/Caches"},
                          Case{"/home/u/Library/Preferences/com.apple.Safari.plist", "com.apple.Safari.plist",
                               "/home/u/Library/Preferences"},
                          Case{"/Applications/My.appendix.app", "My.appendix", "/Applications"},
                          Case{"/Applications/Sample.app", "Sample", "/Applications"},
                          Case{"//home//u///.config/x.conf", "x.conf", "/home/u/.config"}}) {
        EXPECT_EQ(PLAppFileCell::nameOf(c.path), QString::fromUtf8(c.name)) << c.path;
        EXPECT_EQ(PLAppFileCell::folderOf(c.path), QString::fromUtf8(c.folder)) << c.path;
    }
}

TEST(PLAppFileCell, TheBundleShowsItsVersionAsPlainText) {
    Page page;
    auto app = page.app("Sample");
    // A version containing markup must show its tags literally.
    app->file()->setBundleVersion("2.1<b>");
    PLAppFileCell row(&page.window);
    row.resize(500, 68);
    row.setModel(app->file());
    EXPECT_EQ(shownText(row.tileLabel), "Sample v.2.1<b>");
    // A file name containing markup comes out as plain text, with its folder as the subtitle and
    // the default 10 bytes as the size.
    auto plain = Page::file(".config/<i>x.conf");
    row.setModel(plain);
    EXPECT_EQ(row.tileLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.tileLabel->text(), "<i>x.conf");
    EXPECT_EQ(row.subTitleLabel->text(), QString::fromStdString((uninstallpage::home() / ".config").string()));
    EXPECT_EQ(row.sizeLabel->text(), uninstallui::sizeText(10));
}

TEST(PLAppFileCell, ClicksFlipTheFileAndFollowChangesMadeElsewhere) {
    Page page;
    auto app = page.app("Editor", {{Type::preference, "data/a.conf"}, {Type::preference, "data/b.conf"}});
    page.setApps({app});
    auto group = app->group(Type::preference);
    PLAppFileCell row(&page.window);
    row.resize(500, 68);
    row.show();
    row.setModel(group->files()[0]);
    // Clicking the row ticks its file, after which the group and the app both report select flag
    // 2.
    click(&row);
    EXPECT_TRUE(group->files()[0]->isSelected());
    EXPECT_EQ(uninstallui::imageOf(row.checkButton), "icon_common_checkbox_on");
    EXPECT_EQ(group->selectFlag(), 2);
    EXPECT_EQ(app->selectFlag(), 2);
    click(&row);
    EXPECT_FALSE(group->files()[0]->isSelected());
    EXPECT_EQ(app->selectFlag(), 0);
    // Flags set on the group or the app from outside update the row without a click: group flag 1
    // ticks it, and app flag 0 clears it.
    group->setSelectFlag(1);
    EXPECT_TRUE(row.selected());
    EXPECT_EQ(uninstallui::imageOf(row.checkButton), "icon_common_checkbox_on");
    app->setSelectFlag(0);
    EXPECT_EQ(uninstallui::imageOf(row.checkButton), "icon_common_checkbox_off");
}

TEST(PLAppFileCell, RevealButtonOnlyUnderThePointer) {
    Page page;
    PLAppFileCell row(&page.window);
    row.resize(500, 68);
    row.show();
    // With no model set, the row ignores hovering.
    hover(&row, true);  // no file: no tracking
    EXPECT_FALSE(row.finderButton->isVisibleTo(&row));
    row.setModel(Page::file(".config/a.conf"));
    hover(&row, true);
    EXPECT_TRUE(row.finderButton->isVisibleTo(&row));
    // While hovered, the row is drawn with a faint fill whose alpha is about 0.05.
    EXPECT_NEAR(uninstallpage::pixel(&row, QPoint(250, 8)).alphaF(), 0.05, 0.01);
    hover(&row, false);
    EXPECT_FALSE(row.finderButton->isVisibleTo(&row));
    hover(&row, true);
    // A new model resets the hover state: the button hides and isHovered turns false, even though
    // no leave event arrived.
    row.setModel(Page::file(".config/b.conf"));  // reused for another file
    EXPECT_FALSE(row.finderButton->isVisibleTo(&row));
    EXPECT_FALSE(row.isHovered());
}
