/*
 * Switches the companion's autostart through PLAppHandleUtil, passing its identifier and quit
 * notification name, unless a test handler takes that call.
 */
#include "PLCompanionLoginItem.h"

#include "PLLib/Utility/PLAppHandleUtil.h"
#include "PLLib/Utility/PLMacroDefines.h"

namespace {

// A function-local static made on first use; it stays empty until a test sets it.
PLCompanionLoginItem::Handler& handler() {
    static PLCompanionLoginItem::Handler h;
    return h;
}

}  // namespace

bool PLCompanionLoginItem::set(bool on) {
    const std::string identifier = PLMacroDefines::trayBundleIdentifer();
    const std::string notifyName = PLMacroDefines::IPCKey().QuitTray();
    if (handler()) return handler()(on, identifier, notifyName);
    return PLAppHandleUtil::setAutoStart(on, identifier, notifyName);
}

void PLCompanionLoginItem::setHandlerForTesting(Handler h) { handler() = std::move(h); }
