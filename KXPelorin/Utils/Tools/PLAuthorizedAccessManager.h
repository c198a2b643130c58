#pragma once

#include <functional>

// The gate pages use before reading what needs full disk access. The guide itself is a view of
// the interface layer: it installs the presenter at start-up, and this class decides when to show it.
class PLAuthorizedAccessManager {
public:
    using Callback = std::function<void()>;

    PLAuthorizedAccessManager() = delete;

    // Shows the full-disk-access guide (720 × 560 in the dialog box, its close button dismissing
    // the dialog). Called on the main thread. An empty presenter removes it.
    static void setAuthorizedAlertPresenter(Callback presenter);

    // A fresh probe every call.
    static bool isAuthorized();

    // Main thread. Without an installed presenter nothing is shown and a warning is logged.
    static void showAuthorizedAlert();

    // Runs `authorized` at once in the sandbox (without probing) or when the probe grants access;
    // otherwise shows the guide and never runs `authorized`. Main thread.
    static void shouldAuthorizedInWebsite(const Callback& authorized);
    static void shouldAuthorizedInWebsiteWithAuthorized(const Callback& authorized) {
        shouldAuthorizedInWebsite(authorized);
    }
};
