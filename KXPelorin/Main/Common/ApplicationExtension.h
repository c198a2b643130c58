#pragma once

#include <functional>

class QWidget;

// Finding a window to present on.
class ApplicationExtension {
public:
    ApplicationExtension() = delete;

    // Hands a window to `completion`, always later on the main queue, never within the call: the
    // key (active) window unless `mainOnly`, else the main window. Without a main window it asks
    // again every 0.2 seconds; `completion` runs exactly once. Callable from any thread.
    static void withKeyOrMainWindow(bool mainOnly, std::function<void(QWidget*)> completion);
    static void withKeyOrMainWindow(std::function<void(QWidget*)> completion) {
        withKeyOrMainWindow(true, std::move(completion));
    }
    static void withMainWindow(std::function<void(QWidget*)> completion);
};
