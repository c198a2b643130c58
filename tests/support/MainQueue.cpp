#include "support/MainQueue.h"

#include <memory>

#include "Platform/Dispatch.h"
#include "support/RealTimeWait.h"

namespace kxptest {

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit) {
    return platform::dispatch::mainLoopDriver()->runUntil(done, scaled(realLimit));
}

void MainQueue::drain() {
    auto driver = platform::dispatch::mainLoopDriver();
    if (auto* own = dynamic_cast<platform::dispatch::RunLoopDriver*>(driver.get())) {
        own->drain();
        return;
    }
    // Another loop cannot say what is queued; a marker posted now runs after all of it.
    auto ran = std::make_shared<bool>(false);
    driver->post([ran] { *ran = true; });
    driver->runUntil([ran] { return *ran; }, scaled(std::chrono::seconds(20)));
}

}  // namespace kxptest
