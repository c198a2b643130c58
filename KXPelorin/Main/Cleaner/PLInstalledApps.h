#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PLFileInterface;

// The installed-application list the junk page names its per-application categories from. The
// uninstaller engine provides the search (setShared); until it does, the list stays absent and the
// categories keep their raw names. Main thread.
class PLInstalledApps {
public:
    using FileList = std::vector<std::shared_ptr<PLFileInterface>>;
    using Completion = std::function<void(std::optional<FileList> results)>;

    virtual ~PLInstalledApps() = default;

    // The list of the last finished search, absent before.
    virtual std::optional<FileList> results() const { return results_; }
    virtual void setResults(std::optional<FileList> results) { results_ = std::move(results); }
    // Searches once; `completion` runs on the main queue with what was found (absent: nothing).
    virtual void startSearch(Completion completion);

    static std::shared_ptr<PLInstalledApps> shared();
    static void setShared(std::shared_ptr<PLInstalledApps> apps);

private:
    std::optional<FileList> results_;
};
