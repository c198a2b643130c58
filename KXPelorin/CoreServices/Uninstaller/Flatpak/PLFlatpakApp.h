#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "Platform/Value.h"

class PLKeyFile;

// A Flatpak application of one installation, read from its files: the bundle is the folder
// <installation>/app/<id>, holding a deploy per installed arch and branch, one of them current.
// It is removed through flatpak only, never by hand.
class PLFlatpakApp : public PLFileObject, public PLAppInterface {
public:
    enum class Installation { user, system };

    struct Ref {
        std::string id;
        std::string arch;
        std::string branch;
        // "app/<id>/<arch>/<branch>"
        std::string full() const { return "app/" + id + "/" + arch + "/" + branch; }
        bool operator==(const Ref&) const = default;
    };

    // The remote the current branch was installed from.
    struct Origin {
        std::string remote;
        std::string url;
        std::string title;  // xa.title, may be empty
        bool noEnumerate = false;
    };

    // Null unless <base>/app/<id> has a current branch with an active deploy. `repoConfig` is the
    // installation's repo/config.
    static std::shared_ptr<PLFlatpakApp> read(const std::filesystem::path& base, Installation installation,
                                              const std::string& id, const PLKeyFile& repoConfig);

    Installation installation() const { return installation_; }
    // The folder of the installation it belongs to (the bundle's grandparent).
    const std::filesystem::path& installationFolder() const { return installationFolder_; }
    const std::string& identifier() const { return currentRef_.id; }
    const Ref& currentRef() const { return currentRef_; }
    // Every installed arch and branch, the current one first.
    const std::vector<Ref>& installedRefs() const { return installedRefs_; }
    // The current branch's active deploy, links resolved.
    const std::filesystem::path& activeDeploy() const { return activeDeploy_; }
    const std::optional<Origin>& origin() const { return origin_; }
    // The remote's title, else its name; empty without an origin.
    std::string originTitle() const;

    // The exported desktop entry's name in the interface language, else the identifier.
    std::string displayName() const override;
    PLFileIcon fileIcon() const override;
    // The active deploy of the current branch only.
    std::uint64_t fileSize() const override;

    std::string bundleID() const override { return identifier(); }
    std::string bundleName() const override { return displayName(); }
    // The newest release of the application's metainfo, "0.0" without one.
    std::string version() const override;
    // Installed from a remote that has an address and lists its applications.
    bool isStoreApp() const override;
    bool isMobileApp() const override { return false; }
    // A live instance of the application runs.
    bool isRunning() const override;

    // ~/.var/app/<id>: the application's data.
    static std::filesystem::path dataFolder(const std::string& id);
    // The newest modification of the data folder's children and grandchildren; none without any.
    static std::optional<platform::Date> lastUseOf(const std::string& id);
    // The version of the newest release of an AppStream document (by date, else the first listed).
    static std::optional<std::string> newestRelease(const std::string& xml);

private:
    PLFlatpakApp(std::filesystem::path bundle, Installation installation, Ref current);

    Installation installation_;
    std::filesystem::path installationFolder_;
    Ref currentRef_;
    std::vector<Ref> installedRefs_;
    std::filesystem::path activeDeploy_;
    std::optional<Origin> origin_;
    std::string name_;         // Name of the exported desktop entry
    std::string chineseName_;  // Name[zh_CN]
    PLFileIcon icon_;
    std::optional<std::string> version_;
    mutable std::uint64_t deploySize_ = 0;
};
