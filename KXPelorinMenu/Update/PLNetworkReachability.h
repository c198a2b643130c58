#pragma once

#include <QNetworkInformation>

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
    // Online only; a state no backend knows counts as reachable, so no check is held back on a guess.
    static bool isReachable(QNetworkInformation::Reachability reachability);
};
