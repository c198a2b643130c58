#include <gtest/gtest.h>

#include <memory>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "Platform/Dispatch.h"

namespace {

// The windows run their main queue on Qt's loop, as the applications do. Installed once the
// application object exists (the test main makes it before running the tests), on the main thread.
class QtDriverEnvironment : public testing::Environment {
public:
    void SetUp() override {
        platform::dispatch::setMainLoopDriver(std::make_shared<QtMainLoopDriver>());
        // What a user would see at the end of an animation, at once.
        AnimationScale::set(0);
    }
    // The driver's receiver must go before the application object does.
    void TearDown() override {
        platform::dispatch::setMainLoopDriver(std::make_shared<platform::dispatch::RunLoopDriver>());
    }
};

[[maybe_unused]] testing::Environment* const installed =
    testing::AddGlobalTestEnvironment(new QtDriverEnvironment);

}  // namespace
