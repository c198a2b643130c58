#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanupTask.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkGroup.h"
#include "KXPelorin/Main/Cleaner/PLCleanerTaskState.h"
#include "KXPelorin/Main/Cleaner/PLCleanerViewModel.h"
#include "KXPelorin/Main/Cleaner/PLJunkRemover.h"
#include "Platform/Dispatch.h"
#include "Platform/FileSystemEvents.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

namespace cleanerpage {

inline void useLayout(const char* name) { setenv("KXP_SETTING_LAYOUT", name, 1); }
// The system's preferred language, as the programs read it.
inline void useLanguage(const char* language) { setenv("LANGUAGE", language, 1); }
inline std::filesystem::path home() { return kxptest::TestEnvironment::current().home(); }

// A file of the junk tree whose size the test sets: assigning its path loads nothing.
class FixedSubItem : public PLCategorySubItem {
public:
    void setPath(std::string path) override { PLBaseCategoryItem::setPath(std::move(path)); }
};

inline std::shared_ptr<PLCategorySubItem> file(const std::string& path, std::uint64_t size, bool selected = true,
                                               bool loaded = true) {
    auto item = std::make_shared<FixedSubItem>();
    item->setPath(path);
    item->setName(std::filesystem::path(path).filename().string());
    item->setSize(size);
    item->setSelected(selected);
    if (loaded) item->setSizeLoaded(true);
    return item;
}

inline std::shared_ptr<PLCategoryItem> category(const std::string& name, const PLCategoryItem::SubItemList& files,
                                                const std::string& path = "/category") {
    auto item = std::make_shared<PLCategoryItem>();
    item->setPath(path);
    item->setName(name);
    item->setIsExpand(true);
    item->setConfirmIsExpanded(true);
    item->addSubItems(files);
    return item;
}

// A junk scan that answers at once with the results it was given, on the main queue.
class FakeCleanupTask : public PLCleanupTask {
public:
    Results next;
    int starts = 0;
    std::vector<std::string> pathsAtStart;

    void startTask() override {
        ++starts;
        pathsAtStart.push_back(path());
        setState(PLTaskStatus::ready);
        setState(PLTaskStatus::running);
        auto weak = weak_from_this();
        platform::dispatch::mainQueue()->async([weak] {
            auto self = std::static_pointer_cast<FakeCleanupTask>(weak.lock());
            if (!self) return;
            self->setResults(self->next);
            self->handleAllTasksCompleted();
        });
    }
};

// Removal without touching the disk, unless a path is named in `fail` it "removes" it.
class FakeRemover : public PLJunkRemover {
public:
    using Script = std::function<bool(const std::vector<std::string>&, ScriptCompletion)>;

    platform::Result<void> removeItem(const std::string& path) override {
        if (gate.valid()) gate.wait();
        std::lock_guard lock(mutex);
        removed.push_back(path);
        auto found = fail.find(path);
        if (found != fail.end()) return found->second;
        return {};
    }
    platform::Result<void> removeListedItem(const PLCategorySubItem& item, bool) override { return removeItem(item.path()); }
    bool removeListedWithScript(const std::vector<std::string>& paths,
                                const std::vector<std::optional<platform::ItemIdentity>>&,
                                ScriptCompletion completion) override {
        return removeWithScript(paths, std::move(completion));
    }
    void beginAccess(const std::string&) override {}
    void endAccess(const std::string&) override {}
    bool ownedByAnotherUser(const std::string& path) override {
        std::lock_guard lock(mutex);
        return others.count(path) > 0;
    }
    bool needsElevation(const PLCategorySubItem& item) override {
        std::lock_guard lock(mutex);
        return elevated.count(item.path()) > 0;
    }
    bool removeWithScript(const std::vector<std::string>& paths, ScriptCompletion completion) override {
        Script behaviour;
        {
            std::lock_guard lock(mutex);
            scriptCalls.push_back(paths);
            behaviour = script;
        }
        if (behaviour) return behaviour(paths, std::move(completion));
        completion(Outcomes(paths.size()), std::nullopt);
        return true;
    }
    platform::Result<void> eraseTrashEntry(const PLCategorySubItem& entry) override {
        std::lock_guard lock(mutex);
        erased.push_back(entry.path());
        return {};
    }

    std::mutex mutex;
    // While set and not yet ready, the file-manager method waits for it.
    std::shared_future<void> gate;
    std::map<std::string, platform::Error> fail;
    std::set<std::string> elevated;
    std::set<std::string> others;  // owned by another user
    Script script;
    std::vector<std::string> removed;
    std::vector<std::vector<std::string>> scriptCalls;
    std::vector<std::string> erased;
};

// What the page would hear, in order.
class PageRecorder : public PLCleanerTaskState, public PLCleanerRemoveTaskState, public AuthTaskStatus {
public:
    void taskStart() override { events.push_back("start"); }
    void taskFinished() override { events.push_back("finished"); }
    void taskAuthed(bool authed) override { events.push_back(authed ? "authed" : "refused"); }
    void taskRemoveSuccess(std::uint64_t size) override {
        onMain.push_back(platform::dispatch::isMainThread());
        events.push_back("success " + std::to_string(size));
    }
    void taskRemoveFail(std::int64_t count) override {
        onMain.push_back(platform::dispatch::isMainThread());
        events.push_back("fail " + std::to_string(count));
    }
    bool heardOutcome() const {
        for (const auto& event : events) {
            if (event.rfind("success", 0) == 0 || event.rfind("fail", 0) == 0) return true;
        }
        return false;
    }

    std::vector<std::string> events;
    std::vector<bool> onMain;
};

// A view model with a fake scan and fake removal, listened to by a recorder.
struct Page {
    std::shared_ptr<FakeCleanupTask> task = std::make_shared<FakeCleanupTask>();
    std::shared_ptr<FakeRemover> remover = std::make_shared<FakeRemover>();
    std::shared_ptr<PLCleanerViewModel> model;
    PageRecorder recorder;

    // With `realScan` the page scans the test's home with the real junk scan.
    explicit Page(bool watchTrash = false, std::shared_ptr<PLJunkRemover> realRemover = nullptr,
                  bool realScan = false) {
        PLCleanerViewModel::Dependencies deps;
        auto fake = task;
        if (!realScan) deps.makeCleanTask = [fake] { return fake; };
        deps.remover = realRemover ? std::move(realRemover) : remover;
        deps.watchTrash = watchTrash;
        model = PLCleanerViewModel::make(std::move(deps));
        model->setDelegate(&recorder);
        model->setAuthDelegate(&recorder);
        model->setRemoveDelegate(&recorder);
        model->setPath(home().string());
        model->setFilePathType(PLFilePathType::home);
        // The Trash watch takes hold on its stream's own thread: a move before that goes unseen.
        if (watchTrash) {
            EXPECT_TRUE(platform::FileSystemEventStream::waitUntilWatching());
        }
    }
    ~Page() {
        model->setDelegate(nullptr);
        model->setAuthDelegate(nullptr);
        model->setRemoveDelegate(nullptr);
    }

    // Scans with these results and waits until the page heard the end; the result is then shown.
    void scan(PLCleanupTask::Results results) {
        task->next = std::move(results);
        const int before = task->starts;
        model->startTask();
        EXPECT_EQ(task->starts, before + 1);
        EXPECT_TRUE(kxptest::MainQueue::runUntil([&] {
            return !recorder.events.empty() && recorder.events.back() == "finished";
        }));
        model->setStatus(PLCleanerStatus::scanned);
    }

    // Cleans on a queue of its own, as the page does, and waits for the outcome.
    // `realLimit` only fails a stuck clean; a very large one under a loaded machine needs more.
    void clean(std::chrono::milliseconds realLimit = std::chrono::seconds(20)) {
        auto queue = platform::dispatch::makeSerialQueue("com.removeSelectedFiles.thread");
        auto target = model;
        queue->async([target] { target->removeSelectedFiles(); });
        EXPECT_TRUE(kxptest::MainQueue::runUntil([&] { return recorder.heardOutcome(); }, realLimit));
    }
};

}  // namespace cleanerpage
