#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/AppleScript/PLAppleScript.h"
#include "KXPelorin/CoreServices/CloudConfig/PLUpdateConfig.h"

// Decides whether an update is offered, keeps the throttles and a pending forced update in the
// standard user defaults, and hands an accepted update to the installer. No state of its own:
// callable from any thread. The manual check and the installation are virtual so that a window
// driving them can be shown with a stand-in.
class PLUpdateManager {
public:
    // (offer it, the configuration examined — null when none was).
    using Completion = std::function<void(bool, std::shared_ptr<const PLUpdateConfig>)>;
    // What a manual check found: a newer version, none, or no answer at all.
    enum class CheckResult { newer, latest, failed };
    // The configuration comes only with `newer`.
    using ManualCompletion = std::function<void(CheckResult, std::shared_ptr<const PLUpdateConfig>)>;
    // True once the installer reports the update installed; false when it was refused, could not
    // start, or the installer reports a failure (a cancelled prompt, a failed download or install);
    // false too when the program ends while the installer goes on alone (it quits the program).
    using UpdateCompletion = std::function<void(bool installed)>;
    // How an accepted update is installed: address, package file name, digest, the programs to
    // quit, and the completion; false when the installation could not start.
    using Installer = std::function<bool(const std::string& url, const std::string& name, const std::string& md5,
                                         const std::vector<std::string>& terminate,
                                         PLAppleScript::CompletionHandler completion)>;

    // The release this program is ("1.0.1080"): what an offered version must exceed.
    static const std::string& runningVersion();
    static constexpr const char* kPackageName = "OrbSolvaneUpdate+h_home.pkg";

    static PLUpdateManager& shareInstance();
    virtual ~PLUpdateManager() = default;

    bool isForceUpdateCloseApp() const;
    void setForceUpdateCloseAppFlag(bool flag);

    // The automatic check: at most one server request per 30 minutes, unless a forced update is
    // pending, which is then offered again from the stored copy. The throttled answer comes at
    // once on the caller's thread, every other on a background queue; a failed request gets none.
    void checkUpdate(Completion completion = {});
    // The manual check: one request. `failed` when the request or its reply fails (no address
    // configured included); `newer` only for a configuration that needs the update. The answer
    // comes on a background queue.
    virtual void manualUpdate(ManualCompletion completion = {});

    bool isUpdateVersionOK(const PLUpdateConfig& config) const;
    bool isManualUpdateVersionOK(const PLUpdateConfig& config) const;

    // Hands the update to the installer, which downloads the package, checks it against the
    // digest and installs it. Refused (logged, nothing started) unless the address is https and
    // the digest is a well-formed MD5. The completion runs once: at once on the caller's thread
    // when nothing started, else on the installer's background queue.
    virtual void startUpdate(const PLUpdateConfig& config, UpdateCompletion completion = {});
    void navigateToWebsite(const PLUpdateConfig& config);

    // Dotted text packed into 64 bits: first part << 47, second << 31, plus the third.
    static std::uint64_t getVersionNumber(const std::string& version);

    // Null restores the real installer (the "upgrade" handler of the maintenance script).
    static void setInstallerForTesting(Installer installer);

protected:
    PLUpdateManager() = default;

private:
    bool checkUpdateConfig(const PLUpdateConfig& config);
};
