/*
 * Small text helpers for the cleaner's views: strings from the clean-up table, disk sizes, no-wrap
 * tool tips, and messages for removals or reads that failed.
 */
#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"

#include <QStringList>
#include <QTextDocument>

#include "KXPelorin/Utils/Tools/PLRemovalReason.h"
#include "PLLib/Extension/NSStringExtension.h"

namespace cleanerui {

QString text(const std::string& key) {
    return QString::fromStdString(StringExtension::localized(key, StringExtension::cleanUp()));
}

QString diskSize(std::uint64_t bytes) {
    return QString::fromStdString(NSStringExtension::pl_stringFromDiskSize(static_cast<double>(bytes)));
}

QString plainToolTip(const std::string& text) {
    // Escapes the text and keeps each line unwrapped in the tool tip.
    return Qt::convertFromPlainText(QString::fromStdString(text), Qt::WhiteSpaceNoWrap);
}

QString removeFailText(const platform::Error& error) {
    // Permission errors get a fixed message without the removal reason.
    if (error.isPermissionDenied()) return text("You may not remove this item");
    return format("This item could not be removed: %@", PLRemovalReason::text(error));
}

QString unreadablePlacesText(const PLUnreadablePlaces& places) {
    QStringList lines;
    for (const auto& place : places) {
        const std::string reason = place.error.isPermissionDenied()
                                       ? StringExtension::localized("access denied", StringExtension::cleanUp())
                                       : place.error.domain + " " + std::to_string(place.error.code);
        lines << format("Could not read %@ (%@)", place.path.string(), reason);
    }
    // One line per place; no places gives an empty string.
    return lines.join('\n');
}

}  // namespace cleanerui
