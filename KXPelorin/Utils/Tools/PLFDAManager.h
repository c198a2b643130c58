#pragma once

#include <optional>
#include <string>

// Probes whether the program may read the user's Trash, the folder that needs full disk access
// when the program runs outside the sandbox. Every call probes afresh: nothing is cached.
class PLFDAManager {
public:
    enum class PLFDAuthorationStatus : int {
        denied = 0,        // the Trash could not be listed
        undetermined = 1,  // never produced by the probe
        authorized = 2,    // the Trash could be listed
    };

    // No case for any other raw value.
    static std::optional<PLFDAuthorationStatus> statusFromRawValue(int rawValue);
    static int rawValue(PLFDAuthorationStatus status) { return static_cast<int>(status); }

    // Lists the Trash folder's names and nothing else; a failed listing is logged and counts as denied.
    static PLFDAuthorationStatus fdaAuthorationStatus();
    // Where the user learns to grant the access: the Full Disk Access list of the privacy
    // settings in the macos layout; the HELP_URL setting in the linux layout, which has no such
    // pane (empty when the setting is).
    static std::string fdaPreferenceAddress();
    // Asks the workspace to open that address; the outcome of the request is ignored. Without an
    // address nothing opens and a line is logged.
    static void openFDAPreference();
};
