#pragma once

#include <optional>

// The main application's one-bit preferences and done-once markers in its standard user
// defaults, and the first-launch time in the suite it shares with the companion. Every call
// reaches the store afresh; callable from any thread.
class UserDefaultsExtension {
public:
    UserDefaultsExtension() = delete;

    // The user-experience plan. Also written to the shared suite, so the companion obeys it too.
    static bool getHEIPStatus();
    static void setHEIPStatus(bool joined);
    static bool getUserPrivacyStatus();
    static void setUserPrivacyStatus(bool accepted);
    static bool getFirstEnterAPP();
    static void setFirstEnterAPPStatus(bool status);
    // The companion starts at login.
    static bool getAutoLaunchAppStatus();
    static void setAutoLaunchAppStatus(bool status);
    static bool getAutoStartedStatus();
    static void setAutoStarted();  // always true
    static bool getManualAutoStartedStatus();
    static void setManualAutoStarted();  // always true
    static bool getAutoStartTray();
    static void setAutoStartTrayStatus(bool status);

    // True exactly once per user account: the first call stores the marker "1".
    static bool getFirstExitAPP();
    static bool getFirstManualExitAPP();

    // In the current edition's shared suite: whether any value is stored; false when the suite
    // cannot be opened.
    static bool getFirstLaunchAppTimeStatus();
    // Seconds since 1970; nothing happens when the suite cannot be opened.
    static void setFirstLaunchAppTime(double secondsSince1970);
    // The stored first-launch time in seconds since 1970. Nothing when none is stored, when it is
    // not a number, or when it is not finite or so large that a day count from it means nothing.
    static std::optional<double> getFirstLaunchAppTime();
};
