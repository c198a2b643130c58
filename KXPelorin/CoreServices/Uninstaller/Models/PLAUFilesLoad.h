#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Dispatch.h"

class PLAUModel;
class PLFolderListings;

// Loads the related files of a scan's applications in parallel: one operation per application
// on a utility queue as wide as the processor count. When the last operation has ended it posts
// usage event 21, unless the load was cancelled.
class PLAUFilesLoad {
public:
    using EventPoster = std::function<void(int event)>;
    // One application's search (a matched folder's size can take minutes).
    using Loader = std::function<void(PLAUModel& app, std::shared_ptr<PLFolderListings> listings)>;

    // Null poster: the usage-event reporter; null loader: the application's related-file search.
    explicit PLAUFilesLoad(std::vector<std::shared_ptr<PLAUModel>> apps, EventPoster postEvent = nullptr,
                           Loader loader = nullptr);
    // Never waits (it may run on the main thread): the load is cancelled, and searches still
    // running end on their own threads, which release the queue after the last of them.
    ~PLAUFilesLoad();
    PLAUFilesLoad(const PLAUFilesLoad&) = delete;
    PLAUFilesLoad& operator=(const PLAUFilesLoad&) = delete;

    const std::vector<std::shared_ptr<PLAUModel>>& apps() const { return apps_; }
    bool isCancelled() const { return state_->cancelled.load(); }

    // Once per loader, on the main thread.
    void start();
    // Operations that have not started end without loading; every operation still completes.
    void cancelTask();

    static int maxconcurrentOperationCount(platform::dispatch::QoS prioity);

    struct State {
        std::atomic<bool> cancelled{false};
        std::atomic<std::size_t> completed{0};
        std::size_t total = 0;
        EventPoster postEvent;
        Loader loader;
        // Every model of a load looks in the same folders: each is read once.
        std::shared_ptr<PLFolderListings> listings;
        // A dropped load's queue, kept until its last operation ends.
        std::shared_ptr<platform::dispatch::OperationQueue> orphan;
    };

private:
    platform::dispatch::OperationQueue& queue();

    std::vector<std::shared_ptr<PLAUModel>> apps_;
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::dispatch::OperationQueue> queue_;
};

// One application's load.
class PLAUFilesLoadOperation : public platform::dispatch::Operation {
public:
    PLAUFilesLoadOperation(std::shared_ptr<PLAUModel> app, std::shared_ptr<PLAUFilesLoad::State> load);
    void main() override;

    const std::shared_ptr<PLAUModel>& app() const { return app_; }

private:
    std::shared_ptr<PLAUModel> app_;
    std::shared_ptr<PLAUFilesLoad::State> load_;
};
