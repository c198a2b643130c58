#pragma once

#include <optional>
#include <string>

// The install identifiers in the configuration store: the installer records the channel of each
// installation, event reports read all five.
class LegacyVersionCompatibility {
public:
    LegacyVersionCompatibility() = delete;

    // Records a new installation's channel: "PID" always, "PARTNER" only for the first one, and
    // "<new>_Installed<previous>" as "PREPARTNER" when it replaces an earlier installation.
    // Failed writes are not reported back; the earlier identifiers then stay as they were.
    static void setPID(const std::optional<std::string>& pid);

    static std::optional<std::string> getMID();
    static std::optional<std::string> getMID2();
    static std::optional<std::string> getPID();
    static std::optional<std::string> getPartner();
    static std::optional<std::string> getPrePartner();
};
