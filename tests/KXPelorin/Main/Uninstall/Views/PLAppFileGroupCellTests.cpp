/*
 * Checks the file-group row of the uninstall page. Each test builds a PLAUFileGroup, binds it to a
 * PLAppFileGroupCell with setModel, then reads the row's labels, checkbox image and expansion
 * state. The row derives its subtitle from the group's files and follows selection changes made on
 * those files after binding. A row click flips the group's expansion and reports each new state
 * through expandEvent when one is set.
 */
#include <gtest/gtest.h>

#include "../UninstallPageFixtures.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppFileGroupCell.h"
#include "PLLib/Appearance/PLLabel.h"

using uninstallpage::click;
using uninstallpage::Page;
using Status = PLAppFileGroupCell::PLGroupSelectStatus;
using Type = PLRelatedFileType;

TEST(PLAppFileGroupCell, CountsWhatIsLeft) {
    Page page;
    struct Case {
        Type type;
        std::vector<std::string> files;
        int removed;  // this many of the first files are removed
        QString text;
    };
    // Names ending in a slash count as folders and the rest as files; the binary group shows an
    // empty subtitle whatever it holds.
    const std::vector<Case> cases = {
        {Type::others, {"d1/", "d2/", "f1", "f2", "f3"}, 0, "2 folders and 3 files"},
        {Type::others, {"f1", "d1/", "d2/", "f2", "f3"}, 1, "2 folders and 2 files"},
        {Type::logs, {"d1/", "d2/"}, 0, "2 folders"},
        {Type::preference, {"f1", "f2"}, 0, "2 files"},
        {Type::preference, {"f1"}, 1, "0 files"},
        // A count of one reads in the singular.
        {Type::others, {"d1/", "f1"}, 0, "1 folder and 1 file"},
        {Type::others, {"d1/", "d2/", "f1"}, 0, "2 folders and 1 file"},
        {Type::others, {"d1/", "f1", "f2"}, 0, "1 folder and 2 files"},
        {Type::logs, {"d1/"}, 0, "1 folder"},
        {Type::preference, {"f1"}, 0, "1 file"},
        {Type::binary, {"f1", "d1/"}, 0, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto group = std::make_shared<PLAUFileGroup>(c.type);
        PLAUFileGroup::FileList files;
        // Each case gets its own "g<n>/" prefix, so no two cases share a path.
        for (const auto& name : c.files) files.push_back(Page::file("g" + std::to_string(n) + "/" + name));
        // Removed files drop out of the count: in the second case "f1" is removed, leaving 2
        // folders and 2 files.
        for (int i = 0; i < c.removed; ++i) files[static_cast<std::size_t>(i)]->setIsRemoved(true);
        group->setFiles(files);
        PLAppFileGroupCell row;
        row.setModel(group);
        EXPECT_EQ(row.subTitleLabel->text(), c.text) << n;
        EXPECT_EQ(row.tileLabel->text(), QString::fromStdString(group->groupName()));
        ++n;
    }
}

TEST(PLAppFileGroupCell, CheckBoxClearsAMixedGroupThenFillsIt) {
    Page page;
    auto app = page.app("Editor", {{Type::preference, "data/a.conf"}, {Type::preference, "data/b.conf"}});
    auto group = app->group(Type::preference);
    PLAppFileGroupCell row(&page.window);
    row.resize(500, 48);
    row.show();
    row.setModel(group);
    // Selecting one of the two files directly, not through the row, is enough to make the row
    // mixed.
    group->files()[0]->setIsSelected(true);
    EXPECT_EQ(row.selectStatus(), Status::mix);
    EXPECT_EQ(uninstallui::imageOf(row.checkButton), "icon_common_checkbox_mix");
    // From mixed, a click clears every file; the second click then selects every file.
    click(row.checkButton);
    EXPECT_EQ(row.selectStatus(), Status::unselected);
    EXPECT_FALSE(group->files()[0]->isSelected());
    click(row.checkButton);
    EXPECT_EQ(row.selectStatus(), Status::all);
    EXPECT_TRUE(group->files()[1]->isSelected());
    EXPECT_EQ(app->selectFlag(), 2);  // the bundle's group stays unselected
    group->files()[1]->setIsSelected(false);
    group->files()[0]->setIsSelected(false);
    // Clearing both files by hand turns the box off, so the image follows the files rather than
    // the last click.
    EXPECT_EQ(uninstallui::imageOf(row.checkButton), "icon_common_checkbox_off");
}

TEST(PLAppFileGroupCell, RowClickOpensAndClosesOnlyWithAHandler) {
    Page page;
    auto group = std::make_shared<PLAUFileGroup>(Type::logs);
    group->setFiles({Page::file("l/a.log")});
    PLAppFileGroupCell row(&page.window);
    row.resize(500, 48);
    row.show();
    row.setModel(group);
    // The background is inset 16 on each side and 4 above and below: 500 − 32 = 468 wide, 48 − 8 =
    // 40 high.
    EXPECT_EQ(row.backgroundView->geometry(), QRect(16, 4, 468, 40));
    click(&row, QPoint(300, 24));
    EXPECT_TRUE(row.isExpanded());
    EXPECT_EQ(row.iconImageView->property("imageName").toString(), "icon_common_arrow_triangle_down");
    std::vector<bool> told;
    // The handler is set only after the first click, so that click expanded the row without any
    // report.
    row.expandEvent = [&told](bool expanded) { told.push_back(expanded); };
    click(&row, QPoint(300, 24));
    click(&row, QPoint(300, 24));
    click(&row, QPoint(300, 24));
    // Three clicks from the expanded state report closed, open, closed, and the row ends
    // collapsed.
    EXPECT_EQ(told, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(group->isExpanded());
    EXPECT_EQ(row.iconImageView->property("imageName").toString(), "icon_common_arrow_triangle_up");
}
