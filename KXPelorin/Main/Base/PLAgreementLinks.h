#pragma once

// The user agreement and the privacy policy on the maker's website. The host is the setting
// WEB_URL; while it is empty nothing is opened and one line is logged.
class PLAgreementLinks {
public:
    PLAgreementLinks() = delete;

    static void openUserAgreement();
    static void openPrivacyPolicy();
};
