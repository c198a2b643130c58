/*
 * Finds a window for a caller on the main queue: the active window when allowed, else the
 * registered main window, else it tries again after 200 ms.
 */
#include "ApplicationExtension.h"

#include <QApplication>
#include <QWidget>

#include "MainWindowRegistry.h"
#include "Platform/Dispatch.h"

namespace {

using namespace std::chrono_literals;

// The completion is shared so each retry copies only a pointer, and every retry passes mainOnly as
// true, so a later attempt never takes the active window.
void lookFor(bool mainOnly, std::shared_ptr<std::function<void(QWidget*)>> completion) {
    if (!mainOnly) {
        if (auto* key = QApplication::activeWindow()) {
            (*completion)(key);
            return;
        }
    }
    if (auto* main = MainWindowRegistry::mainWindow()) {
        (*completion)(main);
        return;
    }
    // Nothing to bring forward yet: the shell registers its window once it has one.
    platform::dispatch::after(200ms, platform::dispatch::mainQueue(),
                              [completion] { lookFor(true, completion); });
}

}  // namespace

void ApplicationExtension::withKeyOrMainWindow(bool mainOnly, std::function<void(QWidget*)> completion) {
    auto shared = std::make_shared<std::function<void(QWidget*)>>(std::move(completion));
    platform::dispatch::mainQueue()->async([mainOnly, shared] { lookFor(mainOnly, shared); });
}

void ApplicationExtension::withMainWindow(std::function<void(QWidget*)> completion) {
    withKeyOrMainWindow(true, std::move(completion));
}
