/*
 * Shared helpers for the menu tests: the path of the assembled companion bundle, lookups on the
 * notification panel and on label text, and a SceneTest fixture. The fixture fixes the language,
 * the host's memory, the cloud rules and the disk figures that the scenes read. SetUp installs
 * each hook; TearDown hides any notification, drains the queue and removes the hooks. Tests build
 * rules with rule(), hand them over with useRules() and move time with advance().
 */
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfig.h"
#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorinMenu/CoreServices/PLSceneLowDiskSpace.h"
#include "KXPelorinMenu/CoreServices/PLSceneSupport.h"
#include "KXPelorinMenu/CustomViews/PLNotification.h"
#include "KXPelorinMenu/CustomViews/PLNotificationContainer.h"
#include "KXPelorinMenu/CustomViews/PLNotificationContainerView.h"
#include "Platform/Bundle.h"
#include "Platform/HostStatistics.h"
#include "support/FakeClock.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

namespace menutest {

inline std::filesystem::path companionBundle() {
    return kxptest::TestEnvironment::bundleDir() / "KXPelorin.app/Contents/Library/LoginItems/KXPelorinMenu.app";
}

// The shown panel of the scenes' shared window, if any.
inline PLNotificationContainerView* shownPanel() {
    // Returns null when the shared container has no window or the window is hidden. Otherwise the
    // panel must be a direct child of that window.
    QWidget* window = PLNotification::sharedContainer().window();
    if (!window || !window->isVisible()) return nullptr;
    return window->findChild<PLNotificationContainerView*>(QString(), Qt::FindDirectChildrenOnly);
}

// Labels may hold HTML; loading it into a QTextDocument strips the markup and returns only the
// text.
inline QString plainText(const QLabel* label) {
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// The language rule reads the bundle's localisations: the assembled companion bundle's.
inline void useCompanionBundle() { platform::Bundle::setMainForTesting(companionBundle()); }

// Fake time, Chinese, 16 GiB of memory, a fake cloud configuration
// with the rules a test gives, and disk figures a test sets.
class SceneTest : public testing::Test {
protected:
    void SetUp() override {
        AnimationScale::set(0);
        ::setenv("LANG", "zh_CN.UTF-8", 1);
        // 16777216 kB is 16 GiB, the memory total named above the fixture.
        tree.file("proc/meminfo", "MemTotal:       16777216 kB\n");
        platform::HostStatistics::setCurrent(std::make_shared<platform::HostStatistics>(tree.root(), 4096, 100));
        PLSceneSupport::setCloudConfig(&cloud);
        // The hook captures this and reads total and available on each call, so a test can change
        // them after SetUp.
        PLSceneLowDiskSpace::setDiskForTesting([this] { return std::make_pair(total, available); });
    }
    void TearDown() override {
        PLNotification::hideNotification();
        kxptest::MainQueue::drain();
        PLSceneLowDiskSpace::setDiskForTesting({});
        PLSceneSupport::setCloudConfig(nullptr);
        platform::HostStatistics::setCurrent(nullptr);
    }

    // Builds a rule with fixed thresholds and timing for the given type. The title depends on
    // whether the type is lowDiskSpace.
    static PLBasePopConfig rule(PLBasePopConfig::PopType type, bool enable = true) {
        PLBasePopConfig rule;
        rule.setType(type);
        rule.setEnable(enable);
        rule.setTitle(type == PLBasePopConfig::PopType::lowDiskSpace ? "电脑空间不足" : "深度清理");
        rule.setOvertime(1);
        rule.setPopInterval(1440);
        rule.setPercent(20.0f);
        rule.setMemrate(1.5f);
        rule.setDay(7);
        return rule;
    }
    // Replaces the whole cloud configuration with one main entry carrying these rules and the
    // overall interval.
    void useRules(std::vector<PLBasePopConfig> rules, std::int64_t totalPopInterval = 10) {
        auto config = std::make_shared<PLMainConfig>();
        config->setPopupArray(std::move(rules));
        config->setTotalPopInterval(totalPopInterval);
        cloud.setConfigMap({{PLCloudConfig::ConfigType::main, std::shared_ptr<const PLMainConfig>(config)}});
    }
    // Moves the fake clock, then drains the main queue so work posted there runs before the test
    // checks.
    void advance(double seconds) {
        clock.advanceSeconds(seconds);
        kxptest::MainQueue::drain();
    }

    kxptest::FakeClock clock;
    kxptest::FixtureTree tree{kxptest::TestEnvironment::current().root() / "host"};
    // The request function never calls its completion, so no network answer ever arrives and the
    // rules come only from useRules.
    PLCloudConfig cloud{[](const std::string&, const PLNetworkUtil::Parameters&, PLNetworkUtil::Completion) {},
                        [] { return std::string("mid"); }};
    // These are the disk figures the hook returns until a test sets others.
    std::int64_t total = 500'000'000'000;
    std::int64_t available = 1;
};

}  // namespace menutest
