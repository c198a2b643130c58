#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLJunkScanner.h"
#include "KXPelorin/Main/Common/View/ViewKit.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/Error.h"

// Small pieces every view of the junk page uses. Main thread.
namespace cleanerui {

using viewkit::fill;
using viewkit::imageButton;
using viewkit::imageIcon;
using viewkit::itemIcon;
using viewkit::reveal;
using viewkit::setImage;
using viewkit::white;

// A text of the "CleanUp" table.
QString text(const std::string& key);
template <class... Args>
QString format(const std::string& key, Args&&... arguments) {
    return QString::fromStdString(StringExtension::localizedFormat(
        key, std::vector<PLFormatArgument>{PLFormatArgument(std::forward<Args>(arguments))...},
        StringExtension::cleanUp()));
}
// "1.23 MB": decimal units, two decimals.
QString diskSize(std::uint64_t bytes);


// A tooltip that shows `text` exactly as written, markup included.
QString plainToolTip(const std::string& text);

// Why a removal failed, in the interface language, with the error's domain and code.
QString removeFailText(const platform::Error& error);
// Each place a scanner could not read with why, one a line; empty without any.
QString unreadablePlacesText(const PLUnreadablePlaces& places);

}  // namespace cleanerui
