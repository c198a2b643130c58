#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Permission/PLTaskAuth.h"
#include "KXPelorin/CoreServices/Tasks/PLBaseTask.h"

class PLFileInterface;
namespace platform {
class MetadataQuery;
namespace dispatch {
class OperationQueue;
}
}  // namespace platform

// Finds the installed applications: ".app" bundles in the home folder and in the applications
// folder (found by a metadata query, never entered), then, in the linux layout, the Flatpak
// applications of the user's and the system's installation. It starts on the main thread (a start
// from elsewhere is moved there), searches as one operation on the query's queue and finishes on
// the main queue, so its listeners always hear of it on the main thread; there is no cancel.
class PLAppBundleTask : public PLBaseTask, public PLTaskAuth, public std::enable_shared_from_this<PLAppBundleTask> {
public:
    using FileList = std::vector<std::shared_ptr<PLFileInterface>>;

    // The installed-application list of the whole program, made on first use.
    static std::shared_ptr<PLAppBundleTask> task();

    PLAppBundleTask();
    ~PLAppBundleTask() override;

    // Absent until a search finished; others may replace it (on the main thread).
    std::optional<FileList> results() const;
    void setResults(std::optional<FileList> results);

    // PLTaskAuth: the home folder (optional), then the applications folder (required).
    std::vector<std::shared_ptr<PLAuthScopeObjct>> authDirPaths() override;
    bool shouldAuthDirByUser(const std::filesystem::path& url) override;
    void authDirCancelByUser(const std::shared_ptr<PLAuthScopeObjct>& scope) override;
    void authDirSucess(const std::shared_ptr<PLAuthScopeObjct>& scope) override;

    void startTask() override;

    // Whether a bundle with this identifier at this path is listed.
    static bool filterQueryResults(const std::string& identifier, const std::string& path);

private:
    void searchAppBundleInScopes(std::vector<std::filesystem::path> scopes, std::function<void(FileList)> completion);
    platform::dispatch::OperationQueue& queryQueue();
    platform::MetadataQuery& metadataQuery();

    mutable std::mutex mutex_;
    std::optional<FileList> results_;
    std::unique_ptr<platform::MetadataQuery> metadataQuery_;
    std::shared_ptr<platform::dispatch::OperationQueue> queryQueue_;
    std::uint64_t finishObserver_ = 0;
};
