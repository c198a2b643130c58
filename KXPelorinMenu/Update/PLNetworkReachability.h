#pragma once

#include <QNetworkInformation>

#include <optional>

// Whether the internet can be reached, for the check-update window's "no network" state: Qt's
// network information (NetworkManager's or GLib's view) posts the network-status notification
// at once and on every change. Main thread only.
class PLNetworkReachability {
public:
    PLNetworkReachability() = delete;

    // Starts watching, once per process; false when no backend can tell (nothing is posted then).
    static bool monitorNetWorkStatus();
    // Posts the notification for `reachability`.
    static void post(QNetworkInformation::Reachability reachability);
    // Anything but Disconnected: a local or site-only network may still reach the service through
    // a proxy, and a state no backend knows holds no check back on a guess.
    static bool isReachable(QNetworkInformation::Reachability reachability);
    // What the backend watched now says; Unknown without one.
    static QNetworkInformation::Reachability current();
    // Stands in for the backend's answer to current(); nullopt gives it back.
    static void setReachabilityForTesting(std::optional<QNetworkInformation::Reachability> reachability);
};
