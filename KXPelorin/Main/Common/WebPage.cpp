#include "KXPelorin/Main/Common/WebPage.h"

#include <QString>
#include <QUrl>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Settings.h"
#include "Platform/Workspace.h"

bool WebPage::open(const std::string& what, const std::string& hostSetting, const std::string& path) {
    std::string host = platform::Settings::string(hostSetting);
    while (!host.empty() && host.back() == '/') host.pop_back();
    if (host.empty()) {
        PLLog::info(what + " not opened: " + hostSetting + " is not set");
        return false;
    }
    const QUrl url(QString::fromStdString(host + path), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        PLLog::info(what + " not opened: " + hostSetting + " does not form a web address");
        return false;
    }
    return platform::Workspace::openURL(url.toString().toStdString());
}
