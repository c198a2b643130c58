/*
 * Reads and writes the install identifiers as string keys of the shared configuration store. The
 * getters return what the store gives, or nothing when the key is missing, unreadable or not valid
 * stored text. setPID is the only writer, and it can set PID, PARTNER and PREPARTNER in one call.
 */
#include "LegacyVersionCompatibility.h"

#include "PLUserConfiguration.h"

namespace {

constexpr const char* kMIDKey = "MID";
constexpr const char* kMID2Key = "MID2";
constexpr const char* kPIDKey = "PID";
constexpr const char* kPartnerKey = "PARTNER";
constexpr const char* kPrePartnerKey = "PREPARTNER";

}  // namespace

void LegacyVersionCompatibility::setPID(const std::optional<std::string>& pid) {
    // An absent or empty PID writes nothing, not even PARTNER or PREPARTNER.
    if (!pid || pid->empty()) return;
    auto& store = PLUserConfiguration::sharedInstance();

    // The old PID is read before it is overwritten, because PREPARTNER is built from it.
    const auto previousPID = store.stringValueForKey(kPIDKey);
    store.setStringValue(pid, kPIDKey);

    const auto partner = store.stringValueForKey(kPartnerKey);
    // PARTNER is written only while missing or empty, so it keeps the first channel ever recorded.
    if (!partner || partner->empty()) store.setStringValue(pid, kPartnerKey);

    if (!previousPID) return;
    // For example, a previous PID "A" and a new PID "B" give "B_InstalledA". A missing or empty
    // previous PID leaves PREPARTNER unchanged.
    if (!previousPID->empty()) store.setStringValue(*pid + "_Installed" + *previousPID, kPrePartnerKey);
}

std::optional<std::string> LegacyVersionCompatibility::getMID() {
    return PLUserConfiguration::sharedInstance().stringValueForKey(kMIDKey);
}

std::optional<std::string> LegacyVersionCompatibility::getMID2() {
    return PLUserConfiguration::sharedInstance().stringValueForKey(kMID2Key);
}

std::optional<std::string> LegacyVersionCompatibility::getPID() {
    return PLUserConfiguration::sharedInstance().stringValueForKey(kPIDKey);
}

std::optional<std::string> LegacyVersionCompatibility::getPartner() {
    return PLUserConfiguration::sharedInstance().stringValueForKey(kPartnerKey);
}

std::optional<std::string> LegacyVersionCompatibility::getPrePartner() {
    return PLUserConfiguration::sharedInstance().stringValueForKey(kPrePartnerKey);
}
