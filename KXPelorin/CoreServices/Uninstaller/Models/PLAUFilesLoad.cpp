#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFilesLoad.h"

#include <thread>
#include <utility>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/CoreServices/DataTrack/PLEvent.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLFolderListings.h"
#include "PLLib/Logs/PLLog.h"

namespace dispatch = platform::dispatch;

namespace {

void completed(PLAUFilesLoad::State& load) {
    if (++load.completed != load.total) return;
    load.listings.reset();  // every search is done with them
    if (load.cancelled) {
        PLLog::debug("uninstaller: related-file load cancelled");
        return;
    }
    PLLog::debug("uninstaller: related files of all applications loaded");
    load.postEvent(PLEvent::rawValue(PLEvent::Uninstall::filesLoaded));
}

}  // namespace

PLAUFilesLoad::PLAUFilesLoad(std::vector<std::shared_ptr<PLAUModel>> apps, EventPoster postEvent, Loader loader)
    : apps_(std::move(apps)), state_(std::make_shared<State>()) {
    state_->postEvent = postEvent ? std::move(postEvent) : [](int event) { PLAppEventTrack::postEvent(event); };
    state_->loader = std::move(loader);
}

PLAUFilesLoad::~PLAUFilesLoad() {
    if (!queue_) return;
    // Operations that have not started end at once without loading.
    state_->cancelled = true;
    // The operations hold the state, and the state now holds the queue: the last of them releases
    // it on a worker, with nothing left to wait for. With none left it goes here, just as quickly.
    state_->orphan = std::move(queue_);
}

int PLAUFilesLoad::maxconcurrentOperationCount(dispatch::QoS prioity) {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    switch (prioity) {
        case dispatch::QoS::utility:
        default: return static_cast<int>(processors);
    }
}

dispatch::OperationQueue& PLAUFilesLoad::queue() {
    if (!queue_)
        queue_ = std::make_shared<dispatch::OperationQueue>(maxconcurrentOperationCount(dispatch::QoS::utility));
    return *queue_;
}

void PLAUFilesLoad::start() {
    // A fresh counter: a cancelled earlier start cannot count into this one.
    auto fresh = std::make_shared<State>();
    fresh->postEvent = state_->postEvent;
    fresh->loader = state_->loader;
    fresh->total = apps_.size();
    fresh->listings = std::make_shared<PLFolderListings>();
    state_ = fresh;
    if (apps_.empty()) return;
    for (const auto& app : apps_) queue().addOperation(std::make_shared<PLAUFilesLoadOperation>(app, state_));
}

void PLAUFilesLoad::cancelTask() {
    state_->cancelled = true;
    queue();
}

PLAUFilesLoadOperation::PLAUFilesLoadOperation(std::shared_ptr<PLAUModel> app, std::shared_ptr<PLAUFilesLoad::State> load)
    : app_(std::move(app)), load_(std::move(load)) {}

void PLAUFilesLoadOperation::main() {
    if (!load_->cancelled) {
        if (load_->loader)
            load_->loader(*app_, load_->listings);
        else
            app_->getRelatedFiles(load_->listings);
    }
    completed(*load_);
}
