#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/MetadataQuery.h"

class PLAppFileBatchOperation;
class PLAppInfo;

// The older engine's application list: ".app" bundles in the home folder and in the applications
// folder, filtered, merged by identifier and sorted by pinyin. Lists are handed to the main queue.
class PLAppInfoLoadTask : public std::enable_shared_from_this<PLAppInfoLoadTask> {
public:
    using AppList = std::vector<std::shared_ptr<PLAppInfo>>;
    using ListCompletion = std::function<void(AppList)>;
    // Keep or drop one found bundle.
    using Filter = std::function<bool(const platform::MetadataItem& item, PLAppInfo& app)>;

    PLAppInfoLoadTask() = default;
    ~PLAppInfoLoadTask();

    platform::dispatch::OperationQueue& queryQueue();

    // "com"/"net" identifiers lose their first component; others have no key.
    static std::optional<std::string> bundleIdKeyWord(const std::string& bundleId);

    AppList loadAppListFromUserHomeDir();
    AppList loadAppListFromApplicationsDir();
    void loadAppListFromUserHomeDir(ListCompletion completion);
    void loadAppListFromApplicationsDir(ListCompletion completion);
    // Both places, merged or not, sorted. `done` runs once on the main queue, also with an empty
    // list; a refused applications folder calls only `permissionCancel`.
    void loadAppListShouldMergeSameApp(bool merge, std::function<void()> permissionCancel, ListCompletion done);

    void loadAppRelatedFiles(const AppList& apps);
    void cancelTask();
    std::shared_ptr<PLAppFileBatchOperation> appsAssociateOperation() const;

    AppList loadAppListForSearchScopes(const std::vector<platform::MetadataSearchScope>& scopes, const Filter& filter);
    static bool filteredQueryResultsForItem(const std::string& identifier, const std::string& path);
    // The records sorted stably by display name through pinyin, numbers by value.
    static void sortByDisplayName(AppList& apps);

private:
    AppList loadInScope(const std::filesystem::path& folder, bool home);
    void loadAsync(bool home, ListCompletion completion);

    mutable std::mutex mutex_;
    std::shared_ptr<platform::dispatch::OperationQueue> queryQueue_;
    std::shared_ptr<PLAppFileBatchOperation> appsAssociateOperation_;
};
