/*
 * Builds a browser address from a host taken from the settings and a path, and hands it to the
 * platform to open. Both functions read and trim the host the same way. available() checks the
 * host alone. open() checks host and path together and logs why it refuses.
 */
#include "KXPelorin/Main/Common/WebPage.h"

#include <QString>
#include <QUrl>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Settings.h"
#include "Platform/Workspace.h"

namespace {

std::string hostOf(const std::string& hostSetting) {
    // Trailing slashes are stripped, so a host ending in '/' followed by a path starting with '/'
    // gives one slash, not two.
    std::string host = platform::Settings::string(hostSetting);
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

// A usable address needs both a scheme and a host; a bare word parses with neither.
bool isWebAddress(const QUrl& url) { return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty(); }

}  // namespace

bool WebPage::available(const std::string& hostSetting) {
    const std::string host = hostOf(hostSetting);
    return !host.empty() && isWebAddress(QUrl(QString::fromStdString(host), QUrl::StrictMode));
}

bool WebPage::open(const std::string& what, const std::string& hostSetting, const std::string& path) {
    const std::string host = hostOf(hostSetting);
    if (host.empty()) {
        PLLog::info(what + " not opened: " + hostSetting + " is not set");
        return false;
    }
    // StrictMode makes malformed input invalid instead of correcting it, so the check below
    // rejects it.
    const QUrl url(QString::fromStdString(host + path), QUrl::StrictMode);
    if (!isWebAddress(url)) {
        PLLog::info(what + " not opened: " + hostSetting + " does not form a web address");
        return false;
    }
    // The result is whatever the platform reports for opening the address.
    return platform::Workspace::openURL(url.toString().toStdString());
}
