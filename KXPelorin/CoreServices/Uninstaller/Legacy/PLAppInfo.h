#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KXPelorin/CoreServices/Observable.h"
#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "Platform/Value.h"

class PLAppAssociatedFiles;
class PLAppFileAttr;
class PLAppFileGroup;

// One application bundle as the older uninstaller engine records it: derived names read lazily
// from its Info.plist, at most five file groups, and a tri-state selection that follows them.
// "isLoaded" is announced when the related files and the total are known.
class PLAppInfo : public Observable, public std::enable_shared_from_this<PLAppInfo> {
public:
    using GroupList = std::vector<std::shared_ptr<PLAppFileGroup>>;
    using ProcessProbe = std::function<std::vector<pid_t>(const std::filesystem::path& bundle)>;
    static constexpr const char* kIsLoaded = "isLoaded";

    static std::shared_ptr<PLAppInfo> initWithPath(const std::string& bundlePath);
    explicit PLAppInfo(std::string bundlePath);
    ~PLAppInfo() override;

    const std::string& bundlePath() const { return bundlePath_; }
    const platform::Dict& infoDict() const { return infoDict_; }

    // Lazy: worked out on the first read that finds nothing; a value set from outside stays.
    std::string bundleID();
    std::string bundleName();
    std::string executableName();
    std::string displayName();
    void setDisplayName(std::string name);
    std::string version();
    std::optional<PLFileIcon> icon();
    void setIcon(std::optional<PLFileIcon> icon);

    std::optional<std::uint64_t> totalSize() const;
    std::optional<std::uint64_t> bundleSize() const;
    void setBundleSize(std::optional<std::uint64_t> size);
    std::optional<platform::Date> lastUsedDate() const;
    void setLastUsedDate(std::optional<platform::Date> date);
    std::optional<platform::Date> installDate() const;
    void setInstallDate(std::optional<platform::Date> date);
    bool isLoaded() const { return isLoaded_; }
    bool isHlight() const { return isHlight_; }
    void setIsHlight(bool value) { isHlight_ = value; }

    bool isStoreApp();
    bool isMobileApp();
    // A process runs from inside the bundle.
    bool isRunning() const;
    // Replaces the process lookup (null: the real one).
    static void setProcessProbeForTesting(ProcessProbe probe);

    // The record's related-file search, made on first read.
    std::shared_ptr<PLAppAssociatedFiles> associatedFiles();
    // Adds the related groups on the caller's thread, then the total on the main queue.
    void searchAssociateFiles();
    void calculateAppTotalSize();

    GroupList fileGroups() const;
    void addGroups(const GroupList& groups);
    void addGroup(const std::shared_ptr<PLAppFileGroup>& group);
    void removeGroup(const std::shared_ptr<PLAppFileGroup>& group);
    // Into the first group of type 0 (made when missing), unless it holds that path already.
    void addBinaryFile(const std::shared_ptr<PLAppFileAttr>& file);

    std::int64_t selectFlag() const { return selectFlag_; }
    void setSelectFlag(std::int64_t flag);
    void updateAppSelectedStatus();
    void setSelectFlagChanged(std::function<void(std::int64_t)> callback) { selectFlagChanged_ = std::move(callback); }

    void consoleLog();

    // The version of two version texts (either may be absent) by the older engine's rule.
    static std::string chooseVersion(const std::optional<std::string>& shortVersion,
                                     const std::optional<std::string>& bundleVersion);

private:
    std::filesystem::path infoBundlePath() const;
    std::string infoText(const platform::Dict& dict, const char* key) const;
    std::string fileBaseName() const;

    bool activeTrigger_ = false;
    bool isHlight_ = false;
    std::atomic<bool> isLoaded_{false};
    const std::string bundlePath_;
    mutable std::mutex mutex_;
    std::string bundleID_, bundleName_, executableName_, version_, displayName_;
    std::optional<PLFileIcon> icon_;
    std::optional<std::uint64_t> totalSize_;
    std::optional<std::uint64_t> bundleSize_;
    std::optional<platform::Date> lastUsedDate_;
    std::optional<platform::Date> installDate_;
    std::int64_t selectFlag_ = 0;
    std::function<void(std::int64_t)> selectFlagChanged_;
    bool isStoreAppValue_ = false;
    bool isMobileAppValue_ = false;
    platform::Dict infoDict_;
    std::shared_ptr<PLAppAssociatedFiles> associatedFiles_;
    // Each group with the token of the record's observation of it.
    std::vector<std::pair<std::shared_ptr<PLAppFileGroup>, Observable::Token>> groups_;
};
