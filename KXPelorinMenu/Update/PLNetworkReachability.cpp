/*
 * Wraps Qt's QNetworkInformation. monitorNetWorkStatus loads a reachability backend once, then
 * relays the state at start and each change as the network-status notification, with isReachable
 * set to 1 or 0. current() reads the state directly, or a test override when one is set.
 */
#include "KXPelorinMenu/Update/PLNetworkReachability.h"

#include <QObject>

#include <cstdint>

#include "KXPelorinMenu/Update/PLCheckUpdateController.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/NotificationCenter.h"

namespace {

// When set, current() returns this instead of asking the backend.
std::optional<QNetworkInformation::Reachability> testReachability;

}  // namespace

bool PLNetworkReachability::isReachable(QNetworkInformation::Reachability reachability) {
    // Unknown, Local, Site and Online all count as reachable.
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

QNetworkInformation::Reachability PLNetworkReachability::current() {
    if (testReachability) return *testReachability;
    const QNetworkInformation* information = QNetworkInformation::instance();
    // With no backend loaded the answer is Unknown, which isReachable treats as reachable.
    return information ? information->reachability() : QNetworkInformation::Reachability::Unknown;
}

void PLNetworkReachability::setReachabilityForTesting(std::optional<QNetworkInformation::Reachability> reachability) {
    testReachability = reachability;
}

void PLNetworkReachability::post(QNetworkInformation::Reachability reachability) {
    const std::int64_t reachable = isReachable(reachability) ? 1 : 0;
    platform::NotificationCenter::defaultCenter().post(PLCheckUpdateController::kNetworkStatusChangedNotification,
                                                       nullptr, {{"isReachable", reachable}});
}

bool PLNetworkReachability::monitorNetWorkStatus() {
    static bool started = false;
    // started is set only after a backend loads, so a failed start can be tried again by a later
    // call.
    if (started) return true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        PLLog::info("network reachability: no backend can tell");
        return false;
    }
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information) return false;
    started = true;
    // The information object is also the context, so the connection lasts as long as it does.
    QObject::connect(information, &QNetworkInformation::reachabilityChanged, information,
                     [](QNetworkInformation::Reachability reachability) { post(reachability); });
    PLLog::info("network reachability: watched through " + information->backendName().toStdString());
    // Posts the current state once, so listeners do not wait for the first change.
    post(information->reachability());
    return true;
}
