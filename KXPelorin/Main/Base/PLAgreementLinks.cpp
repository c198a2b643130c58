/*
 * Opens each agreement page through WebPage::open with a window title, the WEB_URL setting as host
 * and a fixed path.
 */
#include "PLAgreementLinks.h"

#include "KXPelorin/Main/Common/WebPage.h"

void PLAgreementLinks::openUserAgreement() { WebPage::open("User agreement", "WEB_URL", "/mac/macuserprivacy.html"); }

void PLAgreementLinks::openPrivacyPolicy() { WebPage::open("Privacy policy", "WEB_URL", "/mac/macprivacy.html"); }
