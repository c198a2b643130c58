#include "PLDupFileText.h"

#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Extension/StringExtension.h"

namespace dupfile {

QString text(const std::string& key) {
    return QString::fromStdString(StringExtension::localized(key, StringExtension::dupFile()));
}

QString sizeText(std::uint64_t bytes) {
    return QString::fromStdString(NSStringExtension::pl_stringFromDiskSize(static_cast<double>(bytes)));
}

}  // namespace dupfile
