/*
 * Checks the application list panel, where ListPage creates three applications and a PLAppListView
 * over the page's view model. setApps fills the outline view with reused PLAppListCell rows, keeps
 * or moves a single highlight, and defers a scroll to the highlighted row through the main queue.
 * The sort menu, sort button, segment control and search bar mirror the view model's sort and
 * search state and report changes. Tests drain the main queue wherever the list defers work.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "../UninstallPageFixtures.h"
#include "KXPelorin/Main/Common/View/PLSearchBar.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppListCell.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppListView.h"
#include "KXPelorin/Main/Uninstall/Views/PLRowOutlineView.h"
#include "KXPelorin/Main/Uninstall/Views/PLSegmentControl.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Utility/Localize.h"

using uninstallpage::AppList;
using uninstallpage::Page;

namespace {

struct ListPage : Page {
    PLAppListView* list = nullptr;
    std::shared_ptr<PLAUModel> a, b, c;
    ListPage() {
        a = app("Alpha");
        b = app("Beta");
        c = app("Gamma");
        setApps({a, b, c});
        list = new PLAppListView(model, &window);
        list->setGeometry(0, 0, 360, 600);
        list->show();
    }
    // Highlight flags of a, b and c, in that order, for comparison with a case.
    std::vector<bool> lit() const { return {a->isHlight(), b->isHlight(), c->isHlight()}; }
    // Data keys of the checked menu items in menu order; the keys, not the titles, identify the
    // items.
    QStringList ticked() const {
        QStringList out;
        for (QAction* item : list->sortMenu()->actions())
            if (item->isChecked()) out << item->data().toString();
        return out;
    }
};

}  // namespace

TEST(PLAppListView, UpdateSettlesOneHighlight) {
    struct Case {
        const char* name;
        std::vector<bool> before;
        std::vector<int> next;  // indices of a, b, c; -1: nothing
        std::vector<bool> after;
    };
    // A highlighted application still in the new list keeps the highlight; otherwise the first
    // entry takes it and the old one is cleared. An empty list clears all, and a null list changes
    // nothing.
    for (const Case& k : {Case{"highlighted kept", {false, true, false}, {2, 1}, {false, true, false}},
                          Case{"else the first, the old cleared", {false, true, false}, {2, 0}, {false, false, true}},
                          Case{"none before", {false, false, false}, {1, 2}, {false, true, false}},
                          Case{"empty", {true, false, false}, {}, {false, false, false}},
                          Case{"nothing", {true, false, false}, {-1}, {true, false, false}}}) {
        ListPage page;
        const std::vector<std::shared_ptr<PLAUModel>> all{page.a, page.b, page.c};
        page.list->setApps(AppList(all));
        for (int i = 0; i < 3; ++i) all[static_cast<std::size_t>(i)]->setIsHlight(k.before[static_cast<std::size_t>(i)]);
        std::optional<AppList> next = AppList{};
        // A next of {-1} stands for no list at all, passed as an empty optional.
        if (k.next == std::vector<int>{-1}) next.reset();
        for (int i : k.next)
            if (i >= 0) next->push_back(all[static_cast<std::size_t>(i)]);
        page.list->setApps(next);
        EXPECT_EQ(page.lit(), k.after) << k.name;
        // A null list leaves no rows, just as an empty one does.
        const int rows = next ? static_cast<int>(next->size()) : 0;
        EXPECT_EQ(page.list->outlineView()->model()->rowCount(), rows) << k.name;
        if (rows > 0) {
            // rowFor finds the row showing an application; each row is 68 high and shows the
            // application's display name.
            auto* first = page.list->rowFor(next->front());
            ASSERT_NE(first, nullptr) << k.name;
            EXPECT_EQ(first->height(), 68);
            EXPECT_EQ(first->tileLabel->text(), QString::fromStdString(next->front()->displayName()));
        }
        kxptest::MainQueue::drain();  // the deferred scroll
    }
}

TEST(PLAppListView, ClickedRowReportsItsApplication) {
    ListPage page;
    std::vector<std::shared_ptr<PLAUModel>> told;
    page.list->didSelectCell = [&told](const std::shared_ptr<PLAUModel>& app) { told.push_back(app); };
    page.list->setApps(AppList{page.a, page.b, page.c});
    // Clicking a row highlights its application alone and reports that same application once.
    uninstallpage::click(page.list->rowFor(page.c));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], page.c);
    EXPECT_EQ(page.lit(), (std::vector<bool>{false, false, true}));
}

TEST(PLAppListView, RowsAreReusedAndRebound) {
    ListPage page;
    page.list->setApps(AppList{page.a, page.b, page.c});
    // The row that showed a is kept to check that it survives the reordering.
    auto* row = page.list->rowFor(page.a);
    page.list->setApps(AppList{page.c, page.b, page.a});
    std::set<QWidget*> shown;
    for (QWidget* each : page.list->outlineView()->shownRows()) shown.insert(each);
    // The same widget is shown again after the reorder, now bound to another application, and only
    // three rows are shown.
    EXPECT_TRUE(shown.count(row));
    EXPECT_EQ(page.list->rowFor(page.c)->tileLabel->text(), "Gamma");
    EXPECT_EQ(shown.size(), 3u);
}

TEST(PLAppListView, SortMenuTellsItemsApartByKey) {
    ListPage page;
    std::vector<PLAppListView::SortType> kinds;
    std::vector<PLAppListView::SortOrder> orders;
    page.list->sortTypeChanged = [&kinds](PLAppListView::SortType t) { kinds.push_back(t); };
    page.list->sortOrderChanged = [&orders](PLAppListView::SortOrder o) { orders.push_back(o); };
    // A fresh list ticks sort by name and ascending order.
    EXPECT_EQ(page.ticked(), (QStringList{"sort.name", "sort.asc"}));
    // Two titles that read the same still name different kinds.
    for (QAction* item : page.list->sortMenu()->actions()) item->setText("Same");
    // Item 1 selects sort by size: one kind is ticked and the order tick is kept.
    page.list->sortMenu()->actions()[1]->trigger();
    EXPECT_EQ(page.ticked(), (QStringList{"sort.size", "sort.asc"}));
    page.list->sortMenu()->actions()[1]->trigger();  // again: still the only one, reported again
    EXPECT_EQ(page.ticked(), (QStringList{"sort.size", "sort.asc"}));
    // Item 5 switches the order to descending; only this change reaches sortOrderChanged.
    page.list->sortMenu()->actions()[5]->trigger();
    EXPECT_EQ(page.ticked(), (QStringList{"sort.size", "sort.des"}));
    EXPECT_EQ(kinds, (std::vector<PLAppListView::SortType>{PLAppListView::SortType::size, PLAppListView::SortType::size}));
    EXPECT_EQ(orders, std::vector<PLAppListView::SortOrder>{PLAppListView::SortOrder::descend});
    // The button title takes the chosen item's current text.
    EXPECT_EQ(page.list->sortButton()->text(), "Sort by Same");
    // reset(false) keeps the sort; reset(true) restores name and ascending without reporting a
    // kind change, so kinds still holds two entries.
    page.list->reset(false);
    EXPECT_EQ(page.ticked(), (QStringList{"sort.size", "sort.des"}));
    page.list->reset(true);
    EXPECT_EQ(page.ticked(), (QStringList{"sort.name", "sort.asc"}));
    EXPECT_EQ(kinds.size(), 2u);
}

TEST(PLAppListView, MirrorsTheViewModelAtCreation) {
    Page page;
    auto search = page.model->searchType();
    // Search and sort are set on the view model before the list exists, so the list must take them
    // from the model when it is created.
    search.changeSelf(PLAUViewModel::SearchType::other());
    search.setKeyWord("ed");
    page.model->setSearchType(search);
    auto sort = page.model->sortType();
    sort.changeSelf(PLAUViewModel::SortType::lastUsedDate(sort.order()));
    sort.setOrder(PLAUViewModel::SortType::SortOrder::descend);
    page.model->setSortType(sort);
    PLAppListView list(page.model, &page.window);
    // The other search kind maps to the third segment.
    EXPECT_TRUE(list.segmentControl()->segments()[2]->isSelected());
    EXPECT_EQ(list.searchBar()->value(), "ed");
    EXPECT_EQ(list.sortButton()->text(), "Sort by Last Opened");
    // reset(false) returns the segment control to the first segment and empties the search field.
    list.reset(false);
    EXPECT_TRUE(list.segmentControl()->segments()[0]->isSelected());
    EXPECT_EQ(list.searchBar()->value(), "");
}

TEST(PLAppListView, TheHighlightedRowScrollsIntoView) {
    Page page;
    AppList apps;
    // 14 rows of 68 pixels need 952 pixels, far more than the 400-pixel-high list shows.
    for (int i = 0; i < 14; ++i) apps.push_back(page.app("App" + std::to_string(10 + i)));
    page.setApps(apps);
    PLAppListView list(page.model, &page.window);
    list.setGeometry(0, 0, 360, 400);
    list.show();
    list.setApps(apps);
    apps[0]->setIsHlight(false);
    apps[1]->setIsHlight(true);
    // Reversing the list puts apps[1] at index 12, outside the first screen, while it keeps the
    // highlight.
    list.setApps(AppList(apps.rbegin(), apps.rend()));  // the sort order moved it
    EXPECT_EQ(list.rowFor(apps[1]), nullptr);  // below the fold until the deferred scroll
    kxptest::MainQueue::drain();
    auto* row = list.rowFor(apps[1]);
    ASSERT_NE(row, nullptr);
    // At least 67 of the row's 68 pixels lie in the viewport after the scroll.
    EXPECT_GE(list.outlineView()->viewport()->rect().intersected(row->geometry()).height(), 67);
    EXPECT_TRUE(row->isHlight());
}

TEST(PLAppListView, SortButtonOpensTheMenuBelowIt) {
    ListPage page;
    page.list->resize(360, 600);
    uninstallpage::click(page.list->sortButton());
    // The menu is opened from the main queue, so it is still hidden right after the click.
    EXPECT_FALSE(page.list->sortMenu()->isVisible());  // opened from the main queue
    kxptest::MainQueue::drain();
    ASSERT_TRUE(page.list->sortMenu()->isVisible());
    // The menu's top-left sits 8 pixels below the button's bottom-left corner, in global
    // coordinates.
    const QPoint below = page.list->sortButton()->mapToGlobal(QPoint(0, page.list->sortButton()->height() + 8));
    EXPECT_EQ(page.list->sortMenu()->geometry().topLeft(), below);
    page.list->sortMenu()->hide();
}

TEST(PLAppListView, TheStoreSegmentNamesAStoreLinuxHas) {
    const struct {
        const char* layout;
        const char* language;
        const char* store;
    } cases[] = {
        {"linux", "en", "From a store"},
        {"linux", "zh_CN", "来自应用商店"},
        {"macos", "en", "App Store"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.language);
        ListPage page;
        // Layout and language come from the environment; Localize::onLanguageChanged reloads the
        // strings before the list is built.
        setenv("KXP_SETTING_LAYOUT", c.layout, 1);
        setenv("LANGUAGE", c.language, 1);
        Localize::onLanguageChanged();
        PLAppListView list(page.model, &page.window);
        const auto& segments = list.segmentControl()->segments();
        ASSERT_EQ(segments.size(), 3u);
        // The second segment's title depends on both the layout and the language.
        EXPECT_EQ(segments[1]->title().value_or(QString()).toStdString(), c.store);
    }
    // Restores the default layout and English strings for later tests.
    unsetenv("KXP_SETTING_LAYOUT");
    setenv("LANGUAGE", "en", 1);
    Localize::onLanguageChanged();
}
