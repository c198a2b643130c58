#include "PLAgreementLinks.h"

#include <QUrl>

#include <string>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Settings.h"
#include "Platform/Workspace.h"

namespace {

void openPage(const char* path, const char* what) {
    std::string base = platform::Settings::string("WEB_URL");
    if (base.empty()) {
        PLLog::info(std::string(what) + " not opened: WEB_URL is not set");
        return;
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    const QUrl url(QString::fromStdString(base + path), QUrl::StrictMode);
    // An address that does not form a URL is left alone.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return;
    platform::Workspace::openURL(url.toString().toStdString());
}

}  // namespace

void PLAgreementLinks::openUserAgreement() { openPage("/mac/macuserprivacy.html", "User agreement"); }

void PLAgreementLinks::openPrivacyPolicy() { openPage("/mac/macprivacy.html", "Privacy policy"); }
