#pragma once

#include <memory>

#include "Platform/Dispatch.h"

// The main queue on Qt's event loop. Blocks run in posting order wherever the main thread spins
// Qt's loop, nested ones included (modal dialogs, menus). Construct it on the main thread after
// the application object exists.
class QtMainLoopDriver : public platform::dispatch::MainLoopDriver {
public:
    QtMainLoopDriver();
    ~QtMainLoopDriver() override;

    void post(platform::dispatch::Block block) override;
    void runNested(const std::function<bool()>& done) override;
    void quit() override;
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};
