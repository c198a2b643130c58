#pragma once

#include <QString>

// The texts of the first-run page and of its confirmation dialog, from the table
// "PLFirstEntryViewController"; the two link runs are rich-text anchors named by the constants.
class PLFirstEntryText {
public:
    PLFirstEntryText() = delete;

    static const QString userAgreementLink;
    static const QString privacyPolicyLink;

    static QString text(const char* key);
    // "title.0" followed directly by the product's display name.
    static QString pageTitle();
    // "des.0" to "des.4" joined with nothing between them, "des.1" and "des.3" as links.
    static QString pageDescription();
    // "prompt.des.0", a line break, then the two links with "des.2" between them.
    static QString dialogDescription();
};
