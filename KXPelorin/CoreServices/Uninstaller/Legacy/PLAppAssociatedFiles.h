#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class PLAppFileAttr;
class PLAppFileGroup;
class PLAppInfo;

// The older engine's related-file search for one record: names only, a fixed depth per folder,
// keywords as whole words, and vendor folders whose entries begin with a keyword.
class PLAppAssociatedFiles {
public:
    using FileList = std::vector<std::shared_ptr<PLAppFileAttr>>;
    using GroupList = std::vector<std::shared_ptr<PLAppFileGroup>>;
    using FoundSet = std::set<std::filesystem::path>;

    explicit PLAppAssociatedFiles(std::weak_ptr<PLAppInfo> appinfo) : appinfo_(std::move(appinfo)) {}

    std::shared_ptr<PLAppInfo> appinfo() const { return appinfo_.lock(); }

    // The non-empty groups: preferences, support files, logs, others.
    GroupList searchAssociateFiles();
    std::vector<std::string> associateFilesSearchKeyWords();

    std::shared_ptr<PLAppFileGroup> searchPreferences();
    std::shared_ptr<PLAppFileGroup> searchApplicationSupport();
    std::shared_ptr<PLAppFileGroup> searchLogs();
    std::shared_ptr<PLAppFileGroup> searchOthers();

    // Xcode's developer folders, taken whole, for its identifier only.
    static FileList generateSpecificFilesArrayWithAppBundleId(const std::string& bundleId);
    static FileList generateFilesArray(const std::vector<std::filesystem::path>& folders,
                                       const std::vector<std::string>& keywords, std::int32_t depth);
    // Nothing for empty keywords, an empty path or a negative depth.
    static std::optional<FoundSet> searchFile(const std::filesystem::path& folder,
                                              const std::vector<std::string>& keywords, std::int64_t depth);
    static FoundSet searchAppSpecificDirectoryFile(const std::filesystem::path& path,
                                                   const std::vector<std::string>& keywords);
    static bool compareFile(const std::filesystem::path& path, const std::vector<std::string>& keywords);

    // The keywords of a record with these names, by the older engine's rule.
    static std::vector<std::string> keywordsFor(const std::string& bundleID, const std::string& bundleName,
                                                const std::string& bundlePath);

private:
    std::shared_ptr<PLAppFileGroup> groupOf(std::uint64_t type, const FileList& files) const;

    std::weak_ptr<PLAppInfo> appinfo_;
};
