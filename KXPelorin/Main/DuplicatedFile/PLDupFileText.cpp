/*
 * Turns localization keys, byte counts and file dates into the display strings of the duplicate
 * page. Text keys are looked up in the page's own table, sizes go through the shared disk-size
 * formatter, and dates use a pattern looked up in the large-files table.
 */
#include "PLDupFileText.h"

#include <QDateTime>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Extension/StringExtension.h"

namespace dupfile {

QString text(const std::string& key) {
    return QString::fromStdString(StringExtension::localized(key, StringExtension::dupFile()));
}

QString sizeText(std::uint64_t bytes) {
    return QString::fromStdString(NSStringExtension::pl_stringFromDiskSize(static_cast<double>(bytes)));
}

QString datePattern() {
    return QString::fromStdString(StringExtension::localized("yyyy-MM-dd", StringExtension::largeFiles()));
}

QString dateText(const PLFileObject& file) { return dateText(file, datePattern()); }

// Linux keeps no last-opened date: the engine dates copies by their modification time.
QString dateText(const PLFileObject& file, const QString& pattern) {
    auto date = file.lastUsedDate();
    if (!date) date = file.modificationDate();
    if (!date) return QStringLiteral("--");
    // The seconds are cut to a whole number. fromSecsSinceEpoch gives local time, so the text is
    // in the user's time zone.
    const auto seconds = static_cast<qint64>(date->secondsSince1970);
    return QDateTime::fromSecsSinceEpoch(seconds).toString(pattern);
}

}  // namespace dupfile
