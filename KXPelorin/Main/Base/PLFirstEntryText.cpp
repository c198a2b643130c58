/*
 * Assembles the first-run texts as rich text. Plain runs are HTML-escaped, and the two link runs
 * become green, undecorated anchors whose href is the link constant.
 */
#include "PLFirstEntryText.h"

#include "PLLib/Extension/StringExtension.h"

namespace {

const char* const table = "PLFirstEntryViewController";

// For example, link(userAgreementLink, "des.1") wraps the escaped "des.1" text in an anchor with
// href "user-agreement".
QString link(const QString& anchor, const char* key) {
    return QStringLiteral("<a href=\"%1\" style=\"color:#0EC24B; text-decoration:none;\">%2</a>")
        .arg(anchor, PLFirstEntryText::text(key).toHtmlEscaped());
}

QString plain(const char* key) { return PLFirstEntryText::text(key).toHtmlEscaped(); }

}  // namespace

const QString PLFirstEntryText::userAgreementLink = QStringLiteral("user-agreement");
const QString PLFirstEntryText::privacyPolicyLink = QStringLiteral("privacy-policy");

QString PLFirstEntryText::text(const char* key) {
    return QString::fromStdString(StringExtension::localized(key, table));
}

QString PLFirstEntryText::pageTitle() {
    // The display name comes from the InfoPlist table, not this page's table, and is not escaped.
    return text("title.0") + QString::fromStdString(StringExtension::localized("CFBundleDisplayName_M", "InfoPlist"));
}

QString PLFirstEntryText::pageDescription() {
    return plain("des.0") + link(userAgreementLink, "des.1") + plain("des.2") + link(privacyPolicyLink, "des.3") +
           plain("des.4");
}

QString PLFirstEntryText::dialogDescription() {
    // Non-breaking spaces pad the line break and the separators around "des.2".
    return plain("prompt.des.0") + QStringLiteral("&nbsp;<br>&nbsp;") + link(userAgreementLink, "des.1") +
           QStringLiteral("&nbsp;&nbsp;") + plain("des.2") + QStringLiteral("&nbsp;&nbsp;") +
           link(privacyPolicyLink, "des.3");
}
