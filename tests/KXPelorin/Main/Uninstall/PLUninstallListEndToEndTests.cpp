#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <atomic>

#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakApp.h"
#include "KXPelorin/Main/Common/View/PLSearchBar.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppDetaiView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppFileGroupCell.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppListCell.h"
#include "KXPelorin/Main/Uninstall/Views/PLAppListView.h"
#include "KXPelorin/Main/Uninstall/Views/PLRowOutlineView.h"
#include "KXPelorin/Main/Uninstall/Views/PLSegmentControl.h"
#include "PLLib/Appearance/PLLabel.h"
#include "UninstallPageFixtures.h"

using testing::ElementsAre;
using uninstallpage::AppList;
using uninstallpage::home;

namespace {

// The real engine over a home of three bundles (one bought from the store) and the recorded
// Flatpak installations, shown by the page's content view as the page controller shows it.
struct RealPage : uninstallpage::ContentPage {
    // Counted on the related-file load's own thread, which may outlive the page.
    std::shared_ptr<std::atomic<int>> filesLoaded = std::make_shared<std::atomic<int>>(0);

    RealPage() {
        kxptest::useLayout("linux");
        kxptest::installFlatpakFixtures();
        const auto system = kxptest::TestEnvironment::current().systemRoot() / "Applications";
        kxptest::writeApp(home() / "Applications", "Editor", "com.x.editor");
        kxptest::writeApp(home() / "Applications", "Sketchpad", "org.example.Sketchpad");
        kxptest::writeApp(system, "Appstore", "com.example.appstore");
        kxptest::FixtureTree(system / "Appstore.app").file("Contents/_MASReceipt/receipt");
        kxptest::FixtureTree(home())
            .file(".config/com.x.editor.conf", std::string(4000, 'c'))
            .file(".var/app/org.kxp.Hello/config/settings", std::string(9000, 's'));
        model = PLAUViewModel::create(std::make_shared<PLAppBundleTask>(), std::make_shared<PLFileRemoveTask>(),
                                      [loaded = filesLoaded](int event) {
                                          if (event == 21) ++*loaded;
                                      });
        model->startLoadTask();
        EXPECT_TRUE(kxptest::MainQueue::runUntil([this] {
            return model->pageStatus() == PLAUViewModel::PageStatus::scanned &&
                   filesLoaded->load() == 1;
        }));
        kxptest::MainQueue::drain();
        build();
    }
    std::vector<std::string> shownNames() {
        std::vector<std::string> out;
        for (QWidget* row : list()->outlineView()->shownRows())
            out.push_back(static_cast<PLAppListCell*>(row)->tileLabel->text().toStdString());
        return out;
    }
    std::shared_ptr<PLAUModel> app(const std::string& name) {
        for (const auto& each : model->originApps().value_or(AppList{}))
            if (each->displayName() == name) return each;
        ADD_FAILURE() << "no " << name;
        return nullptr;
    }
    QString source() { return detail()->detailContentView->sourceLabel->text(); }
};

}  // namespace

TEST(PLUninstallListEndToEnd, ListsSearchesFiltersAndSortsTheRealApplications) {
    RealPage page;
    EXPECT_THAT(page.shownNames(), ElementsAre("Appstore", "Branches", "Editor", "Hello Store", "Sketchpad",
                                               "System Tool", "org.kxp.Bundled"));
    // The first is highlighted and detailed.
    EXPECT_TRUE(page.app("Appstore")->isHlight());
    // Linux has no App Store to name.
    EXPECT_EQ(page.source(), "Source: An app store");

    // A store Flatpak: its remote's title, its exported icon, its bundles and its data.
    auto hello = page.app("Hello Store");
    uninstallpage::click(page.list()->rowFor(hello));
    EXPECT_EQ(page.detail()->model(), hello);
    EXPECT_EQ(page.source(), "Source: KXP Test Repo");
    EXPECT_EQ(hello->file()->fileIcon().file.filename(), "org.kxp.Hello.svg");
    EXPECT_FALSE(page.list()->rowFor(hello)->iconImageView->pixmap().isNull());
    const auto& groups = page.detail()->detailContentView->shownGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(page.detail()->detailContentView->shownFiles(0).size(), 2u);  // the user's and the system's
    EXPECT_EQ(page.detail()->detailContentView->shownFiles(1)[0]->filePath(),
              (home() / ".var/app/org.kxp.Hello").string());
    uninstallpage::click(page.list()->rowFor(page.app("org.kxp.Bundled")));
    EXPECT_EQ(page.source(), "Source: Other");

    // Search by name or identifier.
    page.type("HELLO");
    EXPECT_THAT(page.shownNames(), ElementsAre("Hello Store"));
    EXPECT_EQ(page.detail()->model(), hello);
    page.type("com.x");
    EXPECT_THAT(page.shownNames(), ElementsAre("Editor"));
    page.type("");

    // The store's: receipts and store Flatpaks; the others, the bundle install among them.
    page.list()->segmentControl()->selectedSegmentAtIndex(1);
    EXPECT_THAT(page.shownNames(), ElementsAre("Appstore", "Branches", "Hello Store", "System Tool"));
    page.list()->segmentControl()->selectedSegmentAtIndex(2);
    EXPECT_THAT(page.shownNames(), ElementsAre("Editor", "Sketchpad", "org.kxp.Bundled"));
    page.list()->segmentControl()->selectedSegmentAtIndex(0);

    // By size, largest first.
    page.list()->sortMenu()->actions()[1]->trigger();
    page.list()->sortMenu()->actions()[5]->trigger();
    std::vector<std::pair<std::uint64_t, std::string>> sizes;
    for (const auto& each : *page.model->apps()) sizes.emplace_back(each->totalSize(), each->displayName());
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.first > b.first; }));
    std::vector<std::string> bySize;
    for (const auto& [size, name] : sizes) bySize.push_back(name);
    EXPECT_EQ(page.shownNames(), bySize);
    EXPECT_EQ(page.list()->sortButton()->text(), "Sort by Size");

    // What the user sees: the highlighted row in green, the detail beside it.
    QImage shot(page.content->size(), QImage::Format_ARGB32);
    shot.fill(QColor(0x0E, 0x1A, 0x2B));  // the window's own background
    page.content->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    shot.save(QString::fromStdString((kxptest::TestEnvironment::current().tmp() / "uninstall-list.png").string()));
    // The "other" filter left Editor highlighted, and the full list kept it.
    ASSERT_TRUE(page.app("Editor")->isHlight());
    EXPECT_EQ(page.detail()->model(), page.app("Editor"));
    auto* lit = page.list()->rowFor(page.app("Editor"));
    ASSERT_NE(lit, nullptr);
    auto* plain = page.list()->rowFor(page.app("org.kxp.Bundled"));
    ASSERT_NE(plain, nullptr);
    const QColor green = shot.pixelColor(lit->mapTo(page.content, QPoint(200, 10)));
    const QColor other = shot.pixelColor(plain->mapTo(page.content, QPoint(200, 10)));
    EXPECT_GT(green.green(), other.green() + 20) << green.name(QColor::HexArgb).toStdString();
    EXPECT_GT(green.green(), green.red() + 20) << green.name(QColor::HexArgb).toStdString();
}
