/*
 * Drives the uninstall page's content view end to end. The segment control, search field and sort
 * menu must reach the view model, and the detail pane must follow selection, empty results,
 * loading and applications leaving the list. DetailPage extends ContentPage with handles on two
 * fixture apps and on the detail outline's rows; twoApps gives Editor four related files in two
 * groups and gives Viewer none. Tests set the apps before build(), and post the view model's
 * refresh and removal notifications on the default center directly to trigger reloads. Tooltip
 * helpers deliver a ToolTip help event to whatever widget lies under a point and read Qt's tooltip
 * state back, since no pointer ever rests during a test.
 */
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QImage>
#include <QMenu>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QPushButton>
#include <QVariantAnimation>

#include "../UninstallPageFixtures.h"
#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLSearchBar.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppDetaiView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppFileCell.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppFileGroupCell.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppListCell.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppListView.h"
#include "KXPelorin/Main/Uninstall/Views/PLRowOutlineView.h"
#include "KXPelorin/Main/Uninstall/Views/PLSegmentControl.h"
#include "PLLib/Appearance/PLLabel.h"
#include "Platform/NotificationCenter.h"

using uninstallpage::AppList;
using uninstallpage::click;
using uninstallpage::Page;
using Case = PLAUViewModel::SearchType::Case;
using Kind = PLAppDetaiView::PageStatus::Kind;
using Type = PLRelatedFileType;

namespace {

// Its fields are filled by twoApps or by the test itself before build().
struct DetailPage : uninstallpage::ContentPage {
    std::shared_ptr<PLAUModel> editor, viewer;
    // The content inside the detail pane, holding the header labels and the file outline.
    PLAppDetaiContentView* shown() { return detail()->detailContentView; }
    // The rows of the detail outline, top to bottom.
    std::vector<QWidget*> detailRows() { return shown()->outlineView->shownRows(); }
};

// Editor: preferences (two files), logs (a folder, a file); Viewer: nothing but its bundle.
void twoApps(DetailPage& page) {
    // Each file is 10 bytes, so Editor's two preferences total 20 bytes, which the selection test
    // checks.
    page.editor = page.app("Editor", {{Type::preference, "data/e/a.conf"},
                                      {Type::preference, "data/e/b.conf"},
                                      {Type::logs, "data/s/logs/"},
                                      {Type::logs, "data/s/run.log"}});
    page.viewer = page.app("Viewer");
    // Editor comes first, and once built the detail pane opens on it.
    page.setApps({page.editor, page.viewer});
}

// What a pointer resting at `at` on the widget brings up: Qt's tooltip event goes to the widget
// under the pointer and on up to its parents. Empty when no tooltip shows.
QString toolTipAt(QWidget* widget, QPoint at = QPoint(-1, -1)) {
    if (at == QPoint(-1, -1)) at = widget->rect().center();
    QWidget* top = widget->window();
    const QPoint inTop = widget->mapTo(top, at);
    // Hit-testing from the top-level window finds the deepest child under the point, as for a real
    // hover, so a label over a row receives the event before the row does; when nothing is there,
    // the window itself takes it.
    QWidget* under = top->childAt(inTop);
    if (!under) under = top;
    // The event carries the point in the receiver's own coordinates and the global position from
    // the window.
    QHelpEvent help(QEvent::ToolTip, under->mapFrom(top, inTop), top->mapToGlobal(inTop));
    QApplication::sendEvent(under, &help);
    // Qt keeps a single tooltip, so one still showing from an earlier call would be read as this
    // call's; callers hide it between reads.
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The tooltip window, hidden at once (Qt hides it after a delay).
QWidget* toolTipWindow() {
    // The tooltip is a top-level widget of class QTipLabel, found by class name so a test can hide
    // it without waiting.
    for (QWidget* each : QApplication::topLevelWidgets())
        if (each->inherits("QTipLabel")) return each;
    return nullptr;
}
void hideToolTip() {
    if (QWidget* tip = toolTipWindow()) tip->hide();
}

}  // namespace

TEST(PLAUContentView, SearchSegmentsAndSortGoToTheViewModel) {
    DetailPage page;
    twoApps(page);
    page.build();
    // The detail pane starts on the first app in the list.
    EXPECT_EQ(page.detail()->model(), page.editor);
    // Segment 1 maps to appStore, and typing afterwards keeps the segment while setting the
    // keyword.
    page.list()->segmentControl()->selectedSegmentAtIndex(1);
    EXPECT_EQ(page.model->searchType().type(), Case::appStore);
    page.type("ed");
    EXPECT_EQ(page.model->searchType().type(), Case::appStore);
    EXPECT_EQ(page.model->searchType().keyword(), "ed");
    // Out of range: "other", the keyword kept.
    page.list()->setFilterItemsChanged(nullptr);
    page.list()->segmentControl()->didSelectedSegment = nullptr;
    auto* fresh = new PLAUContentView(page.model, &page.window);
    // The added segment makes index 3 exist on the fresh control; choosing it must map to other.
    fresh->appListView()->segmentControl()->addSegment(new PLSegment(QString("extra")));
    fresh->appListView()->segmentControl()->selectedSegmentAtIndex(3);
    EXPECT_EQ(page.model->searchType().type(), Case::other);
    EXPECT_EQ(page.model->searchType().keyword(), "ed");
    delete fresh;

    page.list()->sortMenu()->actions()[1]->trigger();
    EXPECT_EQ(page.model->sortType().type(), PLAUViewModel::SortType::Case::size);
    // Action 1 picks size as the key; action 5 leaves the key at size and sets the order to
    // descend.
    page.list()->sortMenu()->actions()[5]->trigger();
    EXPECT_EQ(page.model->sortType().type(), PLAUViewModel::SortType::Case::size);
    EXPECT_EQ(page.model->sortType().order(), PLAUViewModel::SortType::SortOrder::descend);
}

TEST(PLAUContentView, EmptyResultShowsTheKeywordOnceAndShowAllResets) {
    DetailPage page;
    twoApps(page);
    page.build();
    // Nothing matches, so the list empties, Editor loses its highlight, and the detail pane drops
    // its model and shows the empty view.
    page.type("%@ %1 nothing");
    EXPECT_TRUE(page.model->apps()->empty());
    EXPECT_FALSE(page.editor->isHlight());
    EXPECT_EQ(page.detail()->model(), nullptr);
    EXPECT_EQ(page.detail()->pageStatus().kind, Kind::empty);
    EXPECT_EQ(page.detail()->shownView(), page.detail()->detailEmptyView());
    // The keyword stays in the search field; the text reads the same with or without one, and
    // what was typed is never taken as a format.
    EXPECT_EQ(page.detail()->detailEmptyView()->label->text(), QString::fromUtf8("No matching application found"));
    // The empty view's button resets the search to all, clears the field, reselects the first
    // segment and brings Editor back into the detail pane.
    click(page.detail()->detailEmptyView()->button);
    EXPECT_EQ(page.model->searchType(), PLAUViewModel::SearchType::all());
    EXPECT_EQ(page.list()->searchBar()->value(), "");
    EXPECT_TRUE(page.list()->segmentControl()->segments()[0]->isSelected());
    EXPECT_EQ(page.detail()->model(), page.editor);
    EXPECT_EQ(page.detail()->shownView(), page.shown());
}

TEST(PLAUContentView, ApplicationsLeavingTheListRefreshBothPanes) {
    DetailPage page;
    twoApps(page);
    page.build();
    page.model->setOriginApps(AppList{page.viewer});
    // The panes react to this removal notification: afterwards the content view holds only Viewer,
    // the list has one row and the detail pane moves to Viewer.
    platform::NotificationCenter::defaultCenter().post(PLAUViewModel::kAppListRemovedNotification, nullptr, {});
    ASSERT_TRUE(page.content->apps().has_value());
    EXPECT_EQ(*page.content->apps(), AppList{page.viewer});
    EXPECT_EQ(page.list()->outlineView()->model()->rowCount(), 1);
    EXPECT_EQ(page.detail()->model(), page.viewer);
}

TEST(PLAUContentView, NoListNoDetail) {
    DetailPage page;
    page.build();
    // An absent list is handled like an empty one: no rows, no detail model, and the no-match
    // text.
    page.content->setApps(std::nullopt);
    EXPECT_EQ(page.list()->outlineView()->model()->rowCount(), 0);
    EXPECT_EQ(page.detail()->model(), nullptr);
    EXPECT_EQ(page.detail()->detailEmptyView()->label->text(), QString::fromUtf8("No matching application found"));
}

// Nothing typed, nothing installed: both languages read as a sentence, with no empty quotes.
TEST(PLAUContentView, TheEmptyTextReadsNaturallyWithoutAKeywordInBothLanguages) {
    for (const char* language : {"en", "zh-Hans"}) {
        DetailPage page;
        // Set after Page's constructor has forced English and before build(), so the empty view is
        // made in this pass's language.
        setenv("LANGUAGE", language, 1);
        page.build();
        page.content->setApps(PLAUViewModel::AppList{});
        const QString text = page.detail()->detailEmptyView()->label->text();
        EXPECT_EQ(text, language == std::string("en") ? QString::fromUtf8("No matching application found")
                                                      : QString::fromUtf8("未找到相关的应用"));
        EXPECT_FALSE(text.contains(QString::fromUtf8("“”"))) << language;
        EXPECT_FALSE(text.contains(QStringLiteral("%@"))) << language;
    }
}

TEST(PLAppDetaiView, HeaderLoadedAndNot) {
    DetailPage page;
    twoApps(page);
    // Later stays unloaded so the pane and header can be checked in their loading state.
    auto loading = page.app("Later", {}, false);
    page.build();
    auto* header = page.shown();
    // Editor has no store receipt, so its source reads Other.
    EXPECT_EQ(header->sourceLabel->text(), "Source: Other");
    EXPECT_EQ(header->sizeLabel->text(), "Size: " + uninstallui::sizeText(page.editor->totalSize()));
    EXPECT_TRUE(header->installDateLabel->text().startsWith("Installed: "));
    // The bundle was never run: no last use but its modification date.
    EXPECT_NE(header->lastUseDateLabel->text(), "Last opened: Never");

    page.detail()->setModel(loading);
    EXPECT_EQ(page.detail()->pageStatus().kind, Kind::loading);
    EXPECT_EQ(page.detail()->shownView(), page.detail()->detailLoadingView);
    EXPECT_FALSE(page.detail()->detailLoadingView->button->isVisibleTo(page.detail()->detailLoadingView));
    EXPECT_EQ(page.detail()->detailLoadingView->label->text(), "Retrieving content, please wait a moment...");
    // Given the unloaded model directly, the header shows placeholders: the calculating text for
    // the source and a size of 0.
    header->setModel(loading);
    EXPECT_EQ(header->sourceLabel->text(), "Calculating...");
    EXPECT_EQ(header->sizeLabel->text(), "Size: 0");

    // Without dates and from the store.
    auto gone = PLAUModel::create(std::make_shared<PLAppBundleFile>((uninstallpage::home() / "Gone.app").string()));
    // Store.app first gets a receipt file and is then written as an app; after loading, the model
    // must report a store app.
    kxptest::FixtureTree(uninstallpage::home() / "Store.app").file("Contents/_MASReceipt/receipt");
    kxptest::writeApp(uninstallpage::home(), "Store", "com.example.store");
    header->setModel(gone);
    EXPECT_EQ(header->installDateLabel->text(), "Installed: ");
    EXPECT_EQ(header->lastUseDateLabel->text(), "Last opened: Never");
    auto receipt = PLAUModel::create(std::make_shared<PLAppBundleFile>((uninstallpage::home() / "Store.app").string()));
    Page::loadNow(receipt);
    ASSERT_TRUE(receipt->isStoreApp());
    // Only the macOS layout names the store the receipt comes from.
    for (const auto& [layout, expected] : {std::pair{"linux", "Source: An app store"}, std::pair{"macos", "Source: Mac App Store"}}) {
        setenv("KXP_SETTING_LAYOUT", layout, 1);
        // setModel is called again after each layout change, and the source text must match that
        // layout.
        header->setModel(receipt);
        EXPECT_EQ(header->sourceLabel->text(), expected) << layout;
    }
    // Removed so later tests run under the default layout.
    unsetenv("KXP_SETTING_LAYOUT");

    // Loading finishes while shown: the content fades in.
    page.detail()->setModel(loading);
    // Finishing the load needs no further setModel: the pane moves from the loading view to the
    // content on its own.
    Page::loadNow(loading);
    EXPECT_EQ(page.detail()->pageStatus().kind, Kind::loaded);
    EXPECT_EQ(page.detail()->shownView(), page.shown());
}

TEST(PLAppDetaiView, GroupsAndFilesWithTheirHeights) {
    DetailPage page;
    twoApps(page);
    // Marking the second log file removed before build() means it is left out when the rows are
    // first made.
    page.editor->group(Type::logs)->files()[1]->setIsRemoved(true);
    page.build();
    auto* header = page.shown();
    // Binary, preferences, logs; the removed log file is not listed.
    ASSERT_EQ(header->shownGroups().size(), 3u);
    // Group index 2 is logs, which keeps only the folder.
    EXPECT_EQ(header->shownFiles(2).size(), 1u);
    const auto rows = page.detailRows();
    ASSERT_GE(rows.size(), 6u);
    // Each row becomes a pair of (is a group header, height): headers are 48 high and file rows
    // 68.
    std::vector<std::pair<bool, int>> kinds;
    for (QWidget* row : rows) kinds.emplace_back(dynamic_cast<PLAppFileGroupCell*>(row) != nullptr, row->height());
    EXPECT_EQ(kinds[0], std::make_pair(true, 48));
    EXPECT_EQ(kinds[1], std::make_pair(false, 68));
    EXPECT_EQ(kinds[2], std::make_pair(true, 48));
    EXPECT_EQ(kinds[3], std::make_pair(false, 68));
    EXPECT_EQ(rows[1]->x(), 16);  // files stand one step in
    EXPECT_EQ(rows[0]->x(), 0);
    // Row order is the binary header and bundle, the preferences header and its two files, then
    // the logs header at index 5.
    auto* logs = dynamic_cast<PLAppFileGroupCell*>(rows[5]);
    ASSERT_NE(logs, nullptr);
    EXPECT_EQ(logs->subTitleLabel->text(), "1 folder");
    // Every file removed: the group goes with the next reload.
    page.editor->group(Type::logs)->files()[0]->setIsRemoved(true);
    // The refresh notification triggers the reload, after which only two groups remain.
    platform::NotificationCenter::defaultCenter().post(PLAUViewModel::kAppDetailRefreshNotification, nullptr, {});
    EXPECT_EQ(header->shownGroups().size(), 2u);
}

TEST(PLAppDetaiView, SelectionReachesListRowAndPageSizeWithoutReload) {
    DetailPage page;
    twoApps(page);
    page.build();
    auto* listRow = page.list()->rowFor(page.editor);
    ASSERT_NE(listRow, nullptr);
    auto rows = page.detailRows();
    auto* prefs = dynamic_cast<PLAppFileGroupCell*>(rows[2]);
    auto* firstPref = dynamic_cast<PLAppFileCell*>(rows[3]);
    ASSERT_TRUE(prefs && firstPref);
    // Ticking the preferences group selects both 10-byte files, 20 in all. Editor's list row turns
    // mixed because its bundle and logs stay unticked.
    click(prefs->checkButton);
    EXPECT_EQ(listRow->selectStatus(), uninstallui::SelectStatus::mix);
    EXPECT_EQ(page.model->selectedSize(), 20u);
    EXPECT_TRUE(firstPref->selected());
    // Clicking the file row itself, not its box, toggles that file off: 20 − 10 = 10 bytes stay
    // selected and the group turns mixed.
    click(firstPref);
    EXPECT_EQ(prefs->selectStatus(), uninstallui::SelectStatus::mix);
    EXPECT_EQ(page.model->selectedSize(), 10u);
    // Getting the same row widgets back shows that selection updates rows in place instead of
    // rebuilding the outline.
    EXPECT_EQ(page.detailRows(), rows);  // no reload
    // The application's box in the list: mixed clears, then all.
    click(listRow->checkButton);
    EXPECT_EQ(prefs->selectStatus(), uninstallui::SelectStatus::unselected);
    EXPECT_EQ(page.model->selectedSize(), 0u);
    click(listRow->checkButton);
    EXPECT_EQ(prefs->selectStatus(), uninstallui::SelectStatus::all);
    EXPECT_TRUE(firstPref->selected());
    // With everything ticked, the selected size equals Editor's total.
    EXPECT_EQ(page.model->selectedSize(), page.editor->totalSize());
}

TEST(PLAppDetaiView, ACollapsedGroupComesBackExpandedWithItsArrow) {
    DetailPage page;
    twoApps(page);
    page.build();
    auto* prefs = dynamic_cast<PLAppFileGroupCell*>(page.detailRows()[2]);
    ASSERT_NE(prefs, nullptr);
    // A click at (300, 24), halfway down the 48-high header, folds the group.
    click(prefs, QPoint(300, 24));
    EXPECT_FALSE(page.editor->group(Type::preference)->isExpanded());
    EXPECT_EQ(prefs->iconImageView->property("imageName").toString(), "icon_common_arrow_triangle_up");
    // With the preference files folded away, row 3 is now the logs header.
    EXPECT_EQ(dynamic_cast<PLAppFileGroupCell*>(page.detailRows()[3]), page.detailRows()[3]);  // logs follow
    // A reload resets expansion: the group and its new cell come back expanded, the arrow points
    // down, and row 3 is a file again.
    platform::NotificationCenter::defaultCenter().post(PLAUViewModel::kAppDetailRefreshNotification, nullptr, {});
    EXPECT_TRUE(page.editor->group(Type::preference)->isExpanded());
    auto* again = dynamic_cast<PLAppFileGroupCell*>(page.detailRows()[2]);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isExpanded());
    EXPECT_EQ(again->iconImageView->property("imageName").toString(), "icon_common_arrow_triangle_down");
    EXPECT_NE(dynamic_cast<PLAppFileCell*>(page.detailRows()[3]), nullptr);
}

TEST(PLAppDetaiView, AGroupFoundByNameOnlySaysWhyItsTickSelectsNothing) {
    // Set before any file or model is made, so the scan below runs under the linux layout.
    kxptest::useLayout("linux");
    // Settings named like the bundle only (maybe another program's), data named by its identifier.
    kxptest::FixtureTree(uninstallpage::home())
        .file(".config/Code/settings.json", "s")
        .file(".local/share/org.example.Code/data", "d");
    DetailPage page;
    page.editor = page.app("Code");
    page.setApps({page.editor});
    page.build();
    // Clears any tooltip left by an earlier test, since every check reads Qt's single tooltip
    // state.
    hideToolTip();
    PLAppFileGroupCell* byName = nullptr;
    PLAppFileGroupCell* byIdentifier = nullptr;
    PLAppFileCell* nameOnlyFile = nullptr;
    const auto rows = page.detailRows();
    // Finds the preferences group (matched by name) and the application-support group (matched by
    // identifier); the row after the preferences header is its one file.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* group = dynamic_cast<PLAppFileGroupCell*>(rows[i]);
        if (!group) continue;
        if (group->model()->groupType() == Type::preference) {
            byName = group;
            if (i + 1 < rows.size()) nameOnlyFile = dynamic_cast<PLAppFileCell*>(rows[i + 1]);
        }
        if (group->model()->groupType() == Type::applicationSupport) byIdentifier = group;
    }
    ASSERT_TRUE(byName && byIdentifier && nameOnlyFile);
    const QString why = QStringLiteral("Found by name only: tick it yourself");

    // A group the identifier found has no word to add.
    EXPECT_EQ(toolTipAt(byIdentifier->checkButton), QString());
    EXPECT_EQ(toolTipAt(byIdentifier, QPoint(300, 24)), QString());

    // The tick on the name-only group selects nothing: the box stays empty and the reason shows
    // at once, no pointer resting needed.
    ASSERT_FALSE(QToolTip::isVisible());
    // A real click through QTest, so the button's own click handling runs as it would for a user.
    QTest::mouseClick(byName->checkButton, Qt::LeftButton);
    EXPECT_EQ(byName->selectStatus(), uninstallui::SelectStatus::unselected);
    EXPECT_EQ(uninstallui::imageOf(byName->checkButton), "icon_common_checkbox_off");
    EXPECT_FALSE(nameOnlyFile->model()->isSelected());
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), why);
    hideToolTip();

    // Resting the pointer on the tick box, the group's row or the file's row says the same.
    EXPECT_EQ(toolTipAt(byName->checkButton), why);
    hideToolTip();
    EXPECT_EQ(toolTipAt(byName, QPoint(300, 24)), why);
    hideToolTip();
    // (300, 34) is halfway down the 68-high file row.
    EXPECT_EQ(toolTipAt(nameOnlyFile, QPoint(300, 34)), why);
    hideToolTip();

    // The file's own tick selects it, and the group follows.
    QTest::mouseClick(nameOnlyFile->checkButton, Qt::LeftButton);
    EXPECT_TRUE(nameOnlyFile->model()->isSelected());
    EXPECT_EQ(byName->selectStatus(), uninstallui::SelectStatus::all);
}

TEST(PLAppDetaiView, NewViewsFadeInFromTheBottom) {
    DetailPage page;
    twoApps(page);
    page.build();
    // The scale must be nonzero here, or the fade would end at once and leave nothing to step
    // through.
    AnimationScale::set(1);
    page.detail()->setModel(page.viewer);
    auto* fade = page.detail()->transition();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 150);
    // The animation's time is stepped by hand. At 0 the content is transparent and kFadeRise
    // lower; at 75 of 150 ms its opacity is about 0.5 and it sits in between; at 150 the effect is
    // removed and the content fills the pane.
    fade->setCurrentTime(0);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page.shown()->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.0);
    EXPECT_EQ(page.shown()->y(), PLAppDetaiView::kFadeRise);
    fade->setCurrentTime(75);
    EXPECT_NEAR(effect->opacity(), 0.5, 0.01);
    EXPECT_GT(page.shown()->y(), 0);
    EXPECT_LT(page.shown()->y(), PLAppDetaiView::kFadeRise);
    fade->setCurrentTime(150);
    EXPECT_EQ(page.shown()->graphicsEffect(), nullptr);
    EXPECT_EQ(page.shown()->geometry(), page.detail()->rect());
    // Restores instant animations for the rest of the page's teardown.
    AnimationScale::set(0);
}

// The waiting animation is built with the pane: it produces frames only while the user can see it,
// never for the life of the program.
TEST(PLAppDetaiView, TheWaitingAnimationRunsOnlyWhileShown) {
    DetailPage page;
    AnimationScale::set(1);
    // A separate window holds a lone detail pane, so showing and hiding it leaves the page's
    // content view untouched.
    QWidget window;
    window.resize(600, 600);
    auto* pane = new PLAppDetaiView(page.model, &window);
    pane->setGeometry(window.rect());
    window.show();
    PLAnimationView* animation = pane->detailLoadingView->animationView;
    // isAnimationPlaying is the animation's own play state; isRunning tells whether frames are
    // being produced, which also needs the view to be visible.
    ASSERT_TRUE(animation->isLoaded());
    EXPECT_TRUE(animation->isAnimationPlaying());
    EXPECT_FALSE(animation->isRunning());  // built, never shown

    pane->detailLoadingView->show();
    EXPECT_TRUE(animation->isRunning());
    pane->detailLoadingView->hide();
    EXPECT_FALSE(animation->isRunning());
    pane->detailLoadingView->show();
    EXPECT_TRUE(animation->isRunning());
    // A view above it going away stops it as well.
    window.hide();
    EXPECT_FALSE(animation->isRunning());
    AnimationScale::set(0);
}

TEST(PLAUContentView, TheSearchFieldIsATranslucentDarkFieldWithLightText) {
    DetailPage page;
    twoApps(page);
    page.build();
    PLSearchBar* bar = page.list()->searchBar();
    QLineEdit* field = bar->textField();
    // The whole window is grabbed and converted to ARGB32, so pixel() returns plain colour values.
    const auto shot = [&] { return page.window.grab().toImage().convertToFormat(QImage::Format_ARGB32); };
    const auto at = [&](const QImage& image, QPoint p) {
        p = field->mapTo(&page.window, p);
        // Field points are mapped into the window and scaled by the image's device pixel ratio, so
        // sampling hits the right pixel on high-density screens.
        return QColor(image.pixel(QPointF(p * image.devicePixelRatio()).toPoint()));
    };
    // Empty: no box of its own; the bar's translucent fill shows through, with the hint in dimmed white.
    page.window.setStyleSheet(QStringLiteral("background: #1A2940;"));
    QImage image = shot();
    // A point 3 px into the bar, outside the field, samples the bar's own fill.
    const QPoint barFill = field->mapFrom(bar, QPoint(3, bar->height() / 2));
    const QColor fill = at(image, barFill);
    // Near the field's right edge, past the hint text, the field must match the fill within 8
    // lightness and stay dark.
    const QColor inField = at(image, QPoint(field->width() - 4, field->height() / 2));
    EXPECT_LT(std::abs(inField.lightness() - fill.lightness()), 8)
        << inField.name().toStdString() << " vs " << fill.name().toStdString();
    EXPECT_LT(inField.lightness(), 90);
    int hint = 0;
    // Counts pixels more than 40 lighter than the fill, which only the hint text should produce.
    for (int x = 0; x < field->width(); ++x)
        for (int y = 0; y < field->height(); ++y)
            if (at(image, QPoint(x, y)).lightness() > fill.lightness() + 40) ++hint;
    EXPECT_GT(hint, 10) << "the hint shows";
    // Typed text in white.
    field->setFocus();
    // Real key presses go through the field's own signals, so the keyword reaches the view model
    // without the type() helper.
    QTest::keyClicks(field, QStringLiteral("WWW"));
    EXPECT_EQ(page.model->searchType().keyword(), "WWW");
    image = shot();
    int white = 0;
    // Only the left half is scanned, where the three typed letters sit.
    for (int x = 0; x < field->width() / 2; ++x)
        for (int y = 0; y < field->height(); ++y)
            if (at(image, QPoint(x, y)).lightness() > 200) ++white;
    EXPECT_GT(white, 10);
    EXPECT_LT(at(image, QPoint(field->width() - 4, field->height() / 2)).lightness(), 90);
}
