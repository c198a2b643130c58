/*
 * Reads and follows the desktop's colour-scheme setting through the settings portal over the
 * shared session bus, and watches bus names for owner changes. colorScheme sends an asynchronous
 * Read whose reply lands on the bus's loop and fills a promise that the calling thread waits on
 * for a bounded time. The two watch functions install match rules whose handlers decode each
 * signal on the bus side and post the result to the main queue; the bus keeps their slots. A
 * missing bus or a failing call ends in noPreference or false.
 */
#include "Platform/DesktopSession.h"

#include <chrono>
#include <future>
#include <memory>

#include "Platform/Diagnostics.h"
#include "Platform/Dispatch.h"
#include "Platform/SessionBus.h"

namespace platform {

namespace {

const char* const kPortalService = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
const char* const kSettingsInterface = "org.freedesktop.portal.Settings";
const char* const kAppearanceNamespace = "org.freedesktop.appearance";
const char* const kColorSchemeKey = "color-scheme";
// A missing portal answers at once; a stuck one must not hold up a program's start.
constexpr std::chrono::milliseconds kReadTimeout{1500};

// The portal wraps the value in one variant more in Read than in SettingChanged.
DesktopSession::ColorScheme schemeFrom(sdbus::Variant value) {
    // Peels at most three variant layers, so both the Read shape and the SettingChanged shape
    // reach the inner value; anything nested deeper stays a variant and falls to noPreference
    // below.
    for (int depth = 0; depth < 3 && value.containsValueOfType<sdbus::Variant>(); ++depth)
        value = value.get<sdbus::Variant>();
    if (!value.containsValueOfType<std::uint32_t>()) return DesktopSession::ColorScheme::noPreference;
    // Only a uint32 counts: 1 gives dark, 2 gives light, and 0 or any other number gives
    // noPreference.
    switch (value.get<std::uint32_t>()) {
        case 1: return DesktopSession::ColorScheme::dark;
        case 2: return DesktopSession::ColorScheme::light;
        default: return DesktopSession::ColorScheme::noPreference;
    }
}

}  // namespace

DesktopSession::ColorScheme DesktopSession::colorScheme() {
    SessionBus* bus = SessionBus::shared();
    if (!bus) return ColorScheme::noPreference;
    // The reply comes through the bus's own loop (see SessionBus::call).
    auto replied = std::make_shared<std::promise<ColorScheme>>();
    auto outcome = replied->get_future();
    try {
        auto proxy = sdbus::createProxy(bus->connection(), kPortalService, kPortalPath);
        auto message = proxy->createMethodCall(kSettingsInterface, "Read");
        message << std::string(kAppearanceNamespace) << std::string(kColorSchemeKey);
        // Asynchronous call: the handler runs on the bus's loop with either an error or the reply,
        // and sets the promise once in both cases.
        auto pending = proxy->callMethod(
            message,
            [replied](sdbus::MethodReply& reply, const sdbus::Error* error) {
                ColorScheme scheme = ColorScheme::noPreference;
                if (!error) {
                    try {
                        sdbus::Variant value;
                        // A reply that does not hold a variant throws here and is treated as
                        // noPreference rather than leaving the promise unset.
                        reply >> value;
                        scheme = schemeFrom(value);
                    } catch (const sdbus::Error&) {
                    }
                }
                replied->set_value(scheme);
            },
            kReadTimeout);
        // Waits one second past the D-Bus timeout, so the bus's own timeout error normally reaches
        // the handler first and resolves as noPreference; only a loop that never delivers anything
        // lands in this branch.
        if (outcome.wait_for(kReadTimeout + std::chrono::seconds(1)) != std::future_status::ready) {
            diagnose(DiagnosticLevel::warning, "the settings portal gave no answer");
            return ColorScheme::noPreference;
        }
    } catch (const sdbus::Error& e) {
        // Creating the proxy or sending the call failed; logged at debug level and treated as no
        // preference.
        diagnose(DiagnosticLevel::debug, "no colour scheme from the settings portal: " + std::string(e.what()));
        return ColorScheme::noPreference;
    }
    return outcome.get();
}

bool DesktopSession::watchColorScheme(std::function<void(ColorScheme)> changed) {
    SessionBus* bus = SessionBus::shared();
    if (!bus) return false;
    // The rule matches SettingChanged on the portal path for any setting; the handler filters the
    // appearance group and key itself.
    const std::string rule = std::string("type='signal',interface='") + kSettingsInterface +
                             "',member='SettingChanged',path='" + kPortalPath + "'";
    try {
        auto slot = bus->connection().addMatch(rule, [changed = std::move(changed)](sdbus::Message& message) {
            std::string group;
            std::string key;
            sdbus::Variant value;
            try {
                // A signal whose arguments do not decode as two strings and a variant is ignored.
                message >> group >> key >> value;
            } catch (const sdbus::Error&) {
                return;
            }
            if (group != kAppearanceNamespace || key != kColorSchemeKey) return;
            const ColorScheme scheme = schemeFrom(value);
            // The handler runs on the bus's side; posting to the main queue is what makes
            // `changed` run there.
            dispatch::mainQueue()->async([changed, scheme] { changed(scheme); });
        });
        // keep holds the slot, so the match stays registered after this function returns.
        bus->keep(std::move(slot));
    } catch (const sdbus::Error& e) {
        diagnose(DiagnosticLevel::error, "cannot follow the colour scheme: " + std::string(e.what()));
        return false;
    }
    return true;
}

bool DesktopSession::watchNameOwner(const std::string& name, std::function<void(bool hasOwner)> changed) {
    SessionBus* bus = SessionBus::shared();
    // The name is checked before it goes into the rule text.
    if (!bus || !isValidBusName(name)) return false;
    const std::string rule =
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
        "arg0='" + name + "'";
    try {
        auto slot = bus->connection().addMatch(rule, [name, changed = std::move(changed)](sdbus::Message& message) {
            std::string changedName;
            std::string oldOwner;
            std::string newOwner;
            try {
                message >> changedName >> oldOwner >> newOwner;
            } catch (const sdbus::Error&) {
                return;
            }
            // arg0 in the rule already restricts the signal; this repeats the check on the decoded
            // name.
            if (changedName != name) return;
            // An empty new owner means the name was released; any owner such as ":1.42" gives
            // true.
            const bool hasOwner = !newOwner.empty();
            dispatch::mainQueue()->async([changed, hasOwner] { changed(hasOwner); });
        });
        bus->keep(std::move(slot));
    } catch (const sdbus::Error& e) {
        diagnose(DiagnosticLevel::error, "cannot watch the bus name " + name + ": " + e.what());
        return false;
    }
    return true;
}

bool DesktopSession::nameHasOwner(const std::string& name) {
    SessionBus* bus = SessionBus::shared();
    // False without a bus, without asking anything.
    return bus && bus->nameHasOwner(name);
}

}  // namespace platform
