#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <algorithm>
#include <atomic>
#include <future>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkScanner.h"
#include "Platform/Bundle.h"
#include "Platform/MetadataQuery.h"
#include "Platform/NotificationCenter.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

namespace cleanertest {

// Holds a metadata query's gathering at its start notice until release(): its notices are posted
// one after another, so the one that it finished (which would complete a scan) waits too. The walk
// itself goes on.
class HeldGathering {
public:
    explicit HeldGathering(platform::MetadataQuery& query)
        : released_(release_.get_future().share()),
          holding_(platform::NotificationCenter::defaultCenter(),
                   platform::NotificationCenter::defaultCenter().addObserver(
                       platform::MetadataQuery::didStartGatheringNotification,
                       [this, released = released_](const platform::Notification&) {
                           if (!held_.exchange(true)) released.wait();
                       },
                       &query)) {}
    ~HeldGathering() { release(); }

    bool held() const { return held_.load(); }
    void release() {
        if (!releasedOnce_.exchange(true)) release_.set_value();
    }

private:
    std::promise<void> release_;
    std::shared_future<void> released_;
    std::atomic<bool> held_{false};
    std::atomic<bool> releasedOnce_{false};
    platform::ObserverToken holding_;
};

inline void useLayout(const char* name) { setenv("KXP_SETTING_LAYOUT", name, 1); }

inline std::filesystem::path home() { return kxptest::TestEnvironment::current().home(); }

// A main bundle of the test's own whose Rules/PLCleanerRule.json holds `json`; with no text the
// bundle has no rule file at all.
inline std::filesystem::path useRuleFile(const std::string* json) {
    const auto bundle = kxptest::TestEnvironment::current().root() / "RuleFixture.app";
    const auto rules = bundle / "Contents/Resources/Rules";
    std::filesystem::create_directories(rules);
    std::filesystem::remove(rules / "PLCleanerRule.json");
    if (json) std::ofstream(rules / "PLCleanerRule.json") << *json;
    platform::Bundle::setMainForTesting(bundle);
    return rules / "PLCleanerRule.json";
}

inline std::filesystem::path useRuleFile(const std::string& json) { return useRuleFile(&json); }
inline void useNoRuleFile() { useRuleFile(nullptr); }

// A loose sub-item with no path.
inline std::shared_ptr<PLCategorySubItem> subItem(bool selected, std::uint64_t size = 0) {
    auto item = std::make_shared<PLCategorySubItem>();
    item->setSelected(selected);
    item->setSize(size);
    return item;
}

inline std::shared_ptr<PLCategoryItem> asCategory(const std::shared_ptr<PLBaseCategoryItem>& item) {
    return std::dynamic_pointer_cast<PLCategoryItem>(item);
}

inline std::shared_ptr<PLCategorySubItem> asSubItem(const std::shared_ptr<PLBaseCategoryItem>& item) {
    return std::dynamic_pointer_cast<PLCategorySubItem>(item);
}

// The names at the top of a list.
inline std::set<std::string> namesOf(const PLJunkItemList& items) {
    std::set<std::string> names;
    for (const auto& item : items) names.insert(item->name());
    return names;
}

inline std::set<std::string> namesOf(const PLCategoryItem::SubItemList& items) {
    std::set<std::string> names;
    for (const auto& item : items) names.insert(item->name());
    return names;
}

// The names at the top of a list, in its order.
inline std::vector<std::string> namesInOrder(const PLJunkItemList& items) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item->name());
    return names;
}

// Every sub-item's path, categories opened.
inline std::set<std::string> allPaths(const PLJunkItemList& items) {
    std::set<std::string> paths;
    for (const auto& item : items) {
        if (auto category = asCategory(item)) {
            for (const auto& sub : category->subItems()) paths.insert(sub->path());
        } else {
            paths.insert(item->path());
        }
    }
    return paths;
}

inline std::shared_ptr<PLBaseCategoryItem> named(const PLJunkItemList& items, const std::string& name) {
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item->name() == name; });
    return it == items.end() ? nullptr : *it;
}

// Waits (draining the main queue) until every sub-item has its size.
inline bool waitForSizes(const PLJunkItemList& items) {
    return kxptest::MainQueue::runUntil([&] {
        for (const auto& item : items) {
            if (auto category = asCategory(item)) {
                for (const auto& sub : category->subItems()) {
                    if (!sub->sizeLoaded()) return false;
                }
            } else if (!item->sizeLoaded()) {
                return false;
            }
        }
        return true;
    });
}

// What a scan started by `start` answers, and the places it could not read; the scanners answer
// once, on the calling thread, before returning.
inline PLJunkItemList answerOf(const std::function<void(const PLJunkScanCompletion&)>& start,
                               PLUnreadablePlaces* unreadable = nullptr) {
    PLJunkItemList result;
    int calls = 0;
    start([&](PLJunkItemList items, PLUnreadablePlaces places) {
        result = std::move(items);
        if (unreadable) *unreadable = std::move(places);
        ++calls;
    });
    EXPECT_EQ(calls, 1);  // synchronously, once
    return result;
}

// A scan of the test's home folder, every size loaded.
template <class Scanner>
PLJunkItemList scanHome(Scanner& scanner, PLUnreadablePlaces* unreadable = nullptr) {
    PLJunkItemList result = answerOf(
        [&](const PLJunkScanCompletion& done) { scanner.startWith(home().string(), done); }, unreadable);
    EXPECT_TRUE(waitForSizes(result));
    return result;
}

}  // namespace cleanertest
